#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/linux/console/console_keyboard.h"
#include "platform/platform.h"
#include "pty_fixture.h"

namespace {

constexpr int kTimeoutMs = 5000;

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Polls as the program's wait loop does; -2 when no key came in time.
int WaitForKey() {
  long deadline = NowMs() + kTimeoutMs;
  while (!_kbhit()) {
    if (NowMs() > deadline) return -2;
    usleep(1000);
  }
  return _getch();
}

void Report(int fd, const std::string& text) { WriteAll(fd, text); }

std::string KeyList(const std::vector<int>& keys) {
  std::string text;
  for (int key : keys) text += std::to_string(key) + " ";
  return text;
}

tcflag_t LocalModes(int fd) {
  struct termios mode;
  if (tcgetattr(fd, &mode) != 0) return 0;
  return mode.c_lflag & (ICANON | ECHO);
}

struct KeyCase {
  const char* name;
  std::string typed;
  std::string typedLater;  // after a pause longer than a sequence takes
  std::vector<int> keys;
};

void PrintTo(const KeyCase& test, std::ostream* out) { *out << test.name; }

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

// Each press gives one _getch, however many bytes the terminal sends for
// it, and leaves nothing behind that would count as another key.
TEST_P(TerminalKeys, OneKeyPerPress) {
  const KeyCase& key = GetParam();
  ChildProcess child;
  ASSERT_TRUE(StartChild(&child, true, kInputInherited, [&](int report) {
    int before = ConsoleKeyWaitFd();
    int waiting = _kbhit();  // nothing typed yet: must say so at once
    Report(report, "ready\n");
    struct pollfd ready = {ConsoleKeyWaitFd(), POLLIN, 0};
    int woke = poll(&ready, 1, kTimeoutMs);
    std::vector<int> keys;
    for (size_t i = 0; i < key.keys.size(); ++i) keys.push_back(WaitForKey());
    usleep(150 * 1000);
    Report(report, "before=" + std::to_string(before) +
                       " waiting=" + std::to_string(waiting) + " woke=" +
                       std::to_string(woke) + " keys=" + KeyList(keys) +
                       "left=" + std::to_string(_kbhit()) + "\n");
    return 0;
  }));
  ASSERT_NE(ReadReport(&child, "ready\n", kTimeoutMs).find("ready"),
            std::string::npos);
  WriteAll(child.master, key.typed);
  if (!key.typedLater.empty()) {
    usleep(200 * 1000);
    WriteAll(child.master, key.typedLater);
  }
  std::string report = ReadReport(&child, "", kTimeoutMs);
  EXPECT_EQ(FinishChild(&child, kTimeoutMs), 0);
  EXPECT_EQ(report, "before=-1 waiting=0 woke=1 keys=" + KeyList(key.keys) +
                        "left=0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeys,
    testing::Values(KeyCase{"Letter", "a", "", {'a'}},
                    // The terminal's usual ICRNL turns Enter's CR into NL.
                    KeyCase{"Enter", "\r", "", {'\n'}},
                    KeyCase{"ArrowUp", "\x1b[A", "", {27}},
                    KeyCase{"F1", "\x1bOP", "", {27}},
                    KeyCase{"F5", "\x1b[15~", "", {27}},
                    KeyCase{"CtrlRight", "\x1b[1;5C", "", {27}},
                    KeyCase{"LinuxConsoleF1", "\x1b[[A", "", {27}},
                    KeyCase{"AltX", "\x1bx", "", {27}},
                    KeyCase{"Utf8Letter", "\xc3\xa9", "", {0xC3}},
                    KeyCase{"LoneEscThenLetter", "\x1b", "q", {27, 'q'}},
                    KeyCase{"TypedAhead",
                            "a\x1b[Bx\x1bOQ\xe3\x81\x82\r",
                            "",
                            {'a', 27, 'x', 27, 0xE3, '\n'}}),
    [](const testing::TestParamInfo<KeyCase>& info) {
      return std::string(info.param.name);
    });

struct WayOut {
  const char* name;
  int signalNumber;  // 0: a key, then a normal exit
};

void PrintTo(const WayOut& test, std::ostream* out) { *out << test.name; }

class TerminalRestored : public testing::TestWithParam<WayOut> {};

// The shell must get its line editing and echo back however we end. The
// child stands in for the shell, the session leader, and runs the program
// as its own child: a session leader's exit would hang the terminal up.
TEST_P(TerminalRestored, AfterEveryWayOut) {
  const WayOut& way = GetParam();
  ChildProcess child;
  ASSERT_TRUE(StartChild(&child, true, kInputInherited, [&](int report) {
    pid_t program = fork();
    if (program == 0) {
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      tcflag_t before = LocalModes(child.slave);
      _kbhit();
      tcflag_t during = LocalModes(child.slave);
      Report(report, "pid=" + std::to_string(getpid()) +
                         " before=" + std::to_string(before) +
                         " during=" + std::to_string(during) + "\n");
      _getch();  // blocks until the key or the signal
      exit(0);
    }
    int status = -1;
    waitpid(program, &status, 0);
    Report(report, "status=" + std::to_string(status) + " after=" +
                       std::to_string(LocalModes(child.slave)) + "\n");
    return 0;
  }));
  std::string started = ReadReport(&child, "\n", kTimeoutMs);
  pid_t program = atoi(started.c_str() + started.find('=') + 1);
  ASSERT_GT(program, 0) << started;
  EXPECT_EQ(started.substr(started.find(' ')),
            " before=" + std::to_string(ICANON | ECHO) + " during=0\n");
  if (way.signalNumber == 0) {
    WriteAll(child.master, "x");
  } else {
    kill(program, way.signalNumber);
  }
  std::string ended = ReadReport(&child, "", kTimeoutMs);
  EXPECT_EQ(FinishChild(&child, kTimeoutMs), 0);
  int status = atoi(ended.c_str() + ended.find('=') + 1);
  if (way.signalNumber == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ended;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signalNumber)
        << ended;
  }
  EXPECT_EQ(ended.substr(ended.find(' ')),
            " after=" + std::to_string(ICANON | ECHO) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalRestored,
                         testing::Values(WayOut{"Exit", 0},
                                         WayOut{"Sigterm", SIGTERM},
                                         WayOut{"Sigint", SIGINT},
                                         WayOut{"Sighup", SIGHUP}),
                         [](const testing::TestParamInfo<WayOut>& info) {
                           return std::string(info.param.name);
                         });

struct NoTerminalCase {
  const char* name;
  ChildInput input;
  std::string fed;
  std::vector<int> keys;  // the last is always -1, the end
};

void PrintTo(const NoTerminalCase& test, std::ostream* out) {
  *out << test.name;
}

class NoTerminal : public testing::TestWithParam<NoTerminalCase> {};

// Without a controlling terminal the keys come from standard input, and its
// end ends the wait: _kbhit reports it once, as one key, and _getch returns
// -1 without blocking, as often as it is asked.
TEST_P(NoTerminal, ReadsStandardInputUntilItsEnd) {
  const NoTerminalCase& test = GetParam();
  ChildProcess child;
  ASSERT_TRUE(StartChild(&child, false, test.input, [&](int report) {
    std::vector<int> keys;
    for (size_t i = 0; i < test.keys.size(); ++i) keys.push_back(WaitForKey());
    Report(report, "keys=" + KeyList(keys) +
                       "again=" + std::to_string(_kbhit()) + "," +
                       std::to_string(_getch()) +
                       " fd=" + std::to_string(ConsoleKeyWaitFd()) + "\n");
    return 0;
  }));
  if (test.input == kInputPipe) {
    WriteAll(child.input, test.fed);
    close(child.input);
    child.input = -1;
  }
  std::string report = ReadReport(&child, "", kTimeoutMs);
  EXPECT_EQ(FinishChild(&child, kTimeoutMs), 0);
  EXPECT_EQ(report, "keys=" + KeyList(test.keys) + "again=0,-1 fd=-1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NoTerminal,
    testing::Values(
        NoTerminalCase{"KeyThenEnd", kInputPipe, "x", {'x', -1}},
        NoTerminalCase{"SequenceThenKey", kInputPipe, "\x1b[Aq", {27, 'q', -1}},
        NoTerminalCase{"EmptyInput", kInputPipe, "", {-1}},
        NoTerminalCase{"ClosedInput", kInputClosed, "", {-1}}),
    [](const testing::TestParamInfo<NoTerminalCase>& info) {
      return std::string(info.param.name);
    });

// Keys typed before the window is made were meant for no one: the terminal
// drops them, and a key pressed after that ends the wait as before. A pipe
// standing in for the keyboard holds data, which stays.
TEST(TypeAhead, DroppedFromTheTerminalKeptInAPipe) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    ChildProcess child;
    ASSERT_TRUE(
        StartChild(&child, terminal, terminal ? kInputInherited : kInputPipe,
                   [&](int report) {
                     // Until the typed line has arrived where the keys are
                     // read.
                     int fd = terminal ? child.slave : STDIN_FILENO;
                     struct pollfd typed = {fd, POLLIN, 0};
                     poll(&typed, 1, kTimeoutMs);
                     DiscardTypeAhead();
                     int left = _kbhit();
                     Report(report, "discarded\n");
                     int key = WaitForKey();
                     Report(report, "left=" + std::to_string(left) +
                                        " key=" + std::to_string(key) + "\n");
                     return 0;
                   }));
    WriteAll(terminal ? child.master : child.input, "x\n");
    std::string report = ReadReport(&child, "discarded\n", kTimeoutMs);
    ASSERT_NE(report.find("discarded\n"), std::string::npos);
    if (terminal) WriteAll(child.master, "y");
    report += ReadReport(&child, "", kTimeoutMs);
    EXPECT_EQ(FinishChild(&child, kTimeoutMs), 0);
    EXPECT_EQ(report, terminal ? "discarded\nleft=0 key=121\n"
                               : "discarded\nleft=1 key=120\n");
  }
}

}  // namespace
