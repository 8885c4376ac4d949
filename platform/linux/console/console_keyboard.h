// The console keyboard behind _kbhit and _getch, as the window layer sees it.
#pragma once

// The descriptor a key arrives on, for a wait that should wake on a key; -1
// until the first _kbhit or _getch has set the keyboard up, and again once
// the input has ended (then _kbhit reports at once and there is nothing to
// wait for). A byte read ahead past a key is not on the descriptor, but the
// wait loop asks _kbhit on every pass anyway.
int ConsoleKeyWaitFd(void);
