// What the console writer knows that the rest of the console layer needs.
#pragma once

// Whether an error line has been shown on a console (standard error is one).
int ErrorShownOnConsole(void);
