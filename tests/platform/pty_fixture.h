// Child processes for tests that need a terminal of their own, or none at
// all: the code under test reads /dev/tty, the controlling terminal, which
// only a session leader can choose. The parent plays the user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

enum ChildInput {
  kInputInherited,
  kInputTerminal,  // standard input is the pseudo-terminal too
  kInputPipe,      // fed by the parent through `input`
  kInputClosed,
};

struct ChildProcess {
  pid_t pid = -1;
  int master = -1;  // the user's side of the terminal
  int slave = -1;   // kept open by the parent to read the terminal's mode
  int report = -1;  // what the child writes to the descriptor it is given
  int input = -1;   // with kInputPipe
};

// Starts body in a new session, with a fresh pseudo-terminal as its
// controlling terminal when withTerminal is set, else with no terminal at
// all. body gets the report descriptor; it returns the exit status.
bool StartChild(ChildProcess* child, bool withTerminal, ChildInput input,
                const std::function<int(int report)>& body);

// Reads the child's report until `marker` has arrived (empty: until the
// child closes it) or timeoutMs have passed.
std::string ReadReport(ChildProcess* child, const std::string& marker,
                       int timeoutMs);

// Waits for the child to end, killing it after timeoutMs; closes the
// descriptors. Returns the wait status, -1 if the child had to be killed.
int FinishChild(ChildProcess* child, int timeoutMs);

// Writes all of text, for the child to read.
void WriteAll(int fd, const std::string& text);
