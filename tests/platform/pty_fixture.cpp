/*
 * Runs a test body in a forked child with a session of its own and talks to it through pipes and
 * an optional pseudo-terminal. StartChild fills in the descriptors of a ChildProcess, ReadReport
 * and WriteAll serve while the child runs, and FinishChild comes last because it reaps the child
 * and closes them.
 */
#include "pty_fixture.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

bool StartChild(ChildProcess* child, bool withTerminal, ChildInput input,
                const std::function<int(int report)>& body) {
  if (withTerminal &&
      openpty(&child->master, &child->slave, nullptr, nullptr, nullptr) != 0) {
    return false;
  }
  int report[2];
  int feed[2] = {-1, -1};
  if (pipe(report) != 0) return false;
  if (input == kInputPipe && pipe(feed) != 0) return false;
  // Output still buffered in stdio would be copied by the fork and could then be written twice.
  fflush(nullptr);
  child->pid = fork();
  if (child->pid < 0) return false;
  if (child->pid == 0) {
    close(report[0]);
    if (child->master >= 0) close(child->master);
    // The new session starts without a controlling terminal; TIOCSCTTY needs a session leader, so
    // it has to follow.
    if (setsid() < 0) _exit(120);
    if (withTerminal && ioctl(child->slave, TIOCSCTTY, 0) != 0) _exit(121);
    if (input == kInputTerminal) dup2(child->slave, STDIN_FILENO);
    if (input == kInputPipe) {
      dup2(feed[0], STDIN_FILENO);
      close(feed[0]);
      close(feed[1]);
    }
    if (input == kInputClosed) close(STDIN_FILENO);
    // Leaves without running the exit handlers inherited from the test program.
    _exit(body(report[1]));
  }
  // While the parent held this write end, reading the report would never reach end of file.
  close(report[1]);
  child->report = report[0];
  if (input == kInputPipe) {
    close(feed[0]);
    child->input = feed[1];
  }
  return true;
}

std::string ReadReport(ChildProcess* child, const std::string& marker,
                       int timeoutMs) {
  std::string text;
  long deadline = NowMs() + timeoutMs;
  while (marker.empty() || text.find(marker) == std::string::npos) {
    long left = deadline - NowMs();
    if (left <= 0) break;
    struct pollfd ready = {child->report, POLLIN, 0};
    int count = poll(&ready, 1, static_cast<int>(left));
    // The time left is worked out again after a signal, so interruptions don't extend the
    // deadline.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    char buffer[256];
    ssize_t got = read(child->report, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, got);
  }
  return text;
}

int FinishChild(ChildProcess* child, int timeoutMs) {
  int status = -1;
  long deadline = NowMs() + timeoutMs;
  for (;;) {
    pid_t done = waitpid(child->pid, &status, WNOHANG);
    if (done == child->pid) break;
    if (done < 0 || NowMs() > deadline) {
      kill(child->pid, SIGKILL);
      waitpid(child->pid, nullptr, 0);
      status = -1;
      break;
    }
    usleep(2000);
  }
  // Closing the master hangs up the terminal, which could signal a live child, so the child is
  // reaped first.
  CloseIfOpen(&child->master);
  CloseIfOpen(&child->slave);
  CloseIfOpen(&child->report);
  CloseIfOpen(&child->input);
  return status;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += wrote;
  }
}
