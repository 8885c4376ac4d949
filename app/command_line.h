#pragma once

// 1 when the command line asked for the usage or the version, which has been
// printed; other arguments are ignored. The same on Linux and Windows, where
// someone typing avgblend.exe --help in a console should not get a dialog.
int AnswerCommandLine(int argc, char** argv);
