// The console around the program's run, beyond its lines and its keys.
#pragma once

// Drops the keys typed so far, so that only a key pressed from now on ends
// the wait: one typed while a dialog was open was meant for no one.
void DiscardTypeAhead(void);

// After a failure: when the program was started on a console of its own (a
// double click), which closes with it, keeps its message on screen until a
// key. A console someone else also uses (cmd, a script) keeps the message
// anyway, and a terminal always does.
#ifdef _WIN32
void KeepErrorOnScreen(void);
#else
inline void KeepErrorOnScreen(void) {}
#endif
