// A path typed or pasted at the terminal prompt, read as a person means it.
#pragma once

#include "platform/linux/files/path_text.h"

// Another reading of typed, as a shell would take it: the spaces around it
// dropped, then a pair of matching single or double quotes around it (a
// terminal pastes a dropped file as '/home/me/my pics/a.bmp' and a space),
// then a leading "~/" as home. 1 with that reading in *path when it differs
// from typed and is not empty, else 0 with *path untouched. A typed text
// that was cut has no other reading.
int ReadTypedPath(const PathText* typed, const char* home, PathText* path);

// $HOME, or the account's home directory when it is unset or empty; "" when
// neither is known. Valid until the environment or the account database is
// read again.
const char* HomeDirectory(void);
