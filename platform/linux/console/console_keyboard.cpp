// _kbhit and _getch over the controlling terminal. The Windows console reads
// keys even when standard input is redirected, so we read /dev/tty, switched
// to non-canonical mode without echo while the program waits for a key, and
// put back on every way out. Without a terminal, standard input stands in
// and its end ends the wait, since no key can come any more.
#include "platform/linux/console/console_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/platform.h"

// The bytes of an escape sequence come together; a lone Esc is followed by
// silence. Slow remote links may split a sequence, hence some slack: a
// sequence cut in two would leave its tail to the shell after we exit.
enum { kSequenceWaitMs = 30 };
// No real key sends more; stops an endless stream of parameter bytes.
enum { kMaxSequenceBytes = 32 };

enum {
  kNoByte = -1,  // nothing arrived in time
  kEnd = -2,     // end of input, hang-up or a bad descriptor
};

// SIGQUIT too: Ctrl-\ at the waiting terminal must not leave it without
// echo.
static const int kCaughtSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
static const int kCaughtSignalCount =
    sizeof kCaughtSignals / sizeof kCaughtSignals[0];

static int g_started = 0;
static int g_onTerminal = 0;
static int g_ended = 0;
// The end counts as one key: once taken, no key is waiting any more.
static int g_endTaken = 0;
// A byte read past the end of a key: the next key's first.
static int g_pending = -1;
// Read by the signal handlers.
static volatile sig_atomic_t g_fd = -1;
static volatile sig_atomic_t g_modeChanged = 0;
static struct termios g_savedMode;

// Only the foreground job may read the terminal or change its mode; anyone
// else is stopped by SIGTTIN or SIGTTOU for trying.
static int InForeground(void) { return tcgetpgrp(g_fd) == getpgrp(); }

// Holds off SIGTTOU, so that a change to the terminal never stops the
// program, even when it has lost the terminal; *old gets the mask to put
// back. Safe in a signal handler.
static void HoldTerminalStop(sigset_t* old) {
  sigset_t hold;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, old);
}

// Safe in a signal handler.
static void RestoreTerminal(void) {
  if (!g_modeChanged) return;
  sigset_t old;
  HoldTerminalStop(&old);
  tcsetattr(g_fd, TCSANOW, &g_savedMode);
  sigprocmask(SIG_SETMASK, &old, NULL);
  g_modeChanged = 0;
}

// Keys one at a time without echo, as long as the program is in the
// foreground. The mode to put back is read each time: while the program was
// stopped the shell may have set another one. Safe in a signal handler.
static void ApplyKeyMode(void) {
  if (g_modeChanged || !InForeground()) return;
  struct termios mode;
  if (tcgetattr(g_fd, &mode) != 0) return;
  g_savedMode = mode;
  mode.c_lflag &= ~(ICANON | ECHO);
  // Reads return what is there without waiting; poll does the waiting.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  // Set first: a signal right after the change must still undo it.
  g_modeChanged = 1;
  tcsetattr(g_fd, TCSANOW, &mode);
}

// Only async-signal-safe calls: tcsetattr, signal, raise. The signal stays
// blocked until we return, then the default action ends the process with
// the status its parent expects.
static void RestoreAndRaise(int signalNumber) {
  int savedErrno = errno;
  RestoreTerminal();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  errno = savedErrno;
}

static void CatchSignal(int signalNumber, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kCaughtSignalCount; ++i) {
    sigaddset(&action.sa_mask, kCaughtSignals[i]);
  }
  sigaddset(&action.sa_mask, SIGTSTP);
  struct sigaction old;
  if (sigaction(signalNumber, NULL, &old) != 0) return;
  // An ignored signal (nohup, a shell without job control) stays ignored, a
  // handler of someone else's stays theirs.
  if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
  sigaction(signalNumber, &action, NULL);
}

// Ctrl-Z: give the shell its terminal back and stop, as the default action
// would; once continued, take the terminal again if the program is back in
// the foreground (fg), and not if it goes on in the background (bg).
static void StopAndResume(int signalNumber) {
  int savedErrno = errno;
  RestoreTerminal();
  signal(signalNumber, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stop, NULL);
  raise(signalNumber);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop, NULL);
  CatchSignal(signalNumber, StopAndResume);
  ApplyKeyMode();
  errno = savedErrno;
}

// Holds off the caught signals, so that a handler never sees the saved mode
// half written; *old gets the mask to put back.
static void HoldSignals(sigset_t* old) {
  sigset_t hold;
  sigemptyset(&hold);
  for (int i = 0; i < kCaughtSignalCount; ++i) {
    sigaddset(&hold, kCaughtSignals[i]);
  }
  sigaddset(&hold, SIGTSTP);
  sigprocmask(SIG_BLOCK, &hold, old);
}

// The prompt has no line end; once the wait is over the shell's prompt must
// not run on from it on the terminal. Output to a pipe or a file keeps its
// bytes.
static void EndPromptLine(void) { fputc('\n', stdout); }

// Done at the first call, not at start-up, so that the file prompts before
// the wait still see a normal terminal.
static void StartKeyboard(void) {
  if (g_started) return;
  g_started = 1;
  if (isatty(STDOUT_FILENO)) atexit(EndPromptLine);
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  g_fd = fd >= 0 ? fd : STDIN_FILENO;

  struct termios mode;
  if (tcgetattr(g_fd, &mode) != 0) return;  // a pipe, a file or closed
  g_onTerminal = 1;
  atexit(RestoreTerminal);
  for (int i = 0; i < kCaughtSignalCount; ++i) {
    CatchSignal(kCaughtSignals[i], RestoreAndRaise);
  }
  CatchSignal(SIGTSTP, StopAndResume);
}

// On a terminal, whether keys can be read now: started in the background
// (avgblend < list &), the program waits for fg without touching the
// terminal.
static int KeysReachUs(void) {
  if (!g_onTerminal) return 1;
  if (!g_modeChanged) {
    sigset_t old;
    HoldSignals(&old);
    ApplyKeyMode();
    sigprocmask(SIG_SETMASK, &old, NULL);
  }
  return g_modeChanged && InForeground();
}

// One byte within timeoutMs (-1: as long as it takes), kNoByte or kEnd.
static int ReadByte(int timeoutMs) {
  if (g_pending >= 0) {
    int byte = g_pending;
    g_pending = -1;
    return byte;
  }
  for (;;) {
    struct pollfd ready = {g_fd, POLLIN, 0};
    int count = poll(&ready, 1, timeoutMs);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) return kNoByte;
    unsigned char byte;
    ssize_t got = count > 0 ? read(g_fd, &byte, 1) : -1;
    if (got == 1) return byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // With VMIN 0 a terminal reads nothing when someone else took the byte;
    // only a hang-up ends it.
    if (got == 0 && g_onTerminal &&
        !(ready.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      continue;
    }
    g_ended = 1;
    return kEnd;
  }
}

static void PutBack(int byte) { g_pending = byte; }

// The rest of a CSI (Esc [) or SS3 (Esc O) sequence: parameter and
// intermediate bytes, then one final byte. The Linux console's F1 to F5
// (Esc [ [ A) have a second '['.
static void TakeControlSequence(void) {
  for (int count = 0; count < kMaxSequenceBytes; ++count) {
    int byte = ReadByte(kSequenceWaitMs);
    if (byte < 0) return;
    if (byte >= 0x20 && byte <= 0x3F) continue;
    if (byte == '[' && count == 0) continue;
    if (byte >= 0x40 && byte <= 0x7E) return;
    PutBack(byte);  // not part of a sequence: the next key begins
    return;
  }
}

// A UTF-8 character is one key: take its continuation bytes.
static void TakeUtf8Tail(int lead) {
  int count = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    int byte = ReadByte(kSequenceWaitMs);
    if (byte < 0) return;
    if ((byte & 0xC0) != 0x80) {
      PutBack(byte);
      return;
    }
  }
}

// What follows an Esc within a few milliseconds belongs to the same key: an
// arrow or function key's sequence, or Alt with a key (Esc and that key;
// some terminals send Alt with an arrow as Esc and the arrow's sequence).
static void TakeEscapeTail(void) {
  int byte = ReadByte(kSequenceWaitMs);
  if (byte == 0x1B) {
    byte = ReadByte(kSequenceWaitMs);
    if (byte < 0) return;
    if (byte != '[' && byte != 'O') {
      PutBack(byte);
      return;
    }
  }
  if (byte < 0) return;
  if (byte == '[' || byte == 'O') {
    TakeControlSequence();
  } else if (byte >= 0xC0) {
    TakeUtf8Tail(byte);
  }
}

int _kbhit(void) {
  StartKeyboard();
  if (g_pending >= 0) return 1;
  if (g_ended) return !g_endTaken;
  if (!KeysReachUs()) return 0;
  struct pollfd ready = {g_fd, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return 0;
  // A hang-up, the end of a pipe or a closed descriptor counts too: _getch
  // then reports the end instead of waiting for ever.
  return ready.revents != 0;
}

int _getch(void) {
  StartKeyboard();
  if (g_ended && g_pending < 0) {
    g_endTaken = 1;
    return -1;
  }
  // A key is there to be read only once the program is in the foreground.
  while (g_pending < 0 && !KeysReachUs()) poll(NULL, 0, 10);
  int first = ReadByte(-1);
  if (first < 0) {
    g_endTaken = 1;
    return -1;
  }
  if (first == 0x1B) {
    TakeEscapeTail();
  } else if (first >= 0xC0) {
    TakeUtf8Tail(first);
  }
  return first;
}

// What the terminal holds is dropped; a pipe standing in for the keyboard
// holds data, which stays. In the background the input is not ours.
void DiscardTypeAhead(void) {
  StartKeyboard();
  if (!g_onTerminal || !InForeground()) return;
  sigset_t old;
  HoldTerminalStop(&old);
  tcflush(g_fd, TCIFLUSH);
  sigprocmask(SIG_SETMASK, &old, NULL);
  g_pending = -1;
}

// In the background the terminal is not ours to wait on: input there is
// the shell's.
int ConsoleKeyWaitFd(void) {
  if (!g_started || g_ended) return -1;
  if (g_onTerminal && !(g_modeChanged && InForeground())) return -1;
  return g_fd;
}
