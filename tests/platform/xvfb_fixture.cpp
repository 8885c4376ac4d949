/*
 * Gives each test a private Xvfb server and a window procedure that records what it receives.
 * SetUp closes the window system, clears the log, starts the server, points DISPLAY at it and
 * opens the observer's own connection; TearDown lets go of the connections before it stops the
 * server. RecordingWindowProc and PumpMessagesUntil meet in g_windowLog: the procedure adds
 * messages and paint results, the pump counts quits, and conditions such as HasPainted read the
 * log to end the pump. Further helpers capture stderr and count shared memory through /proc.
 */
#include "xvfb_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/linux/window/x11_window.h"

// POSIX leaves this declaration to the program; it is passed on so that the server inherits our
// environment.
extern char** environ;

WindowLog g_windowLog;

// Polls because waitpid has no timeout. True means the child has been reaped, so its pid may be
// reused and must not be signalled again.
static bool WaitForExit(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (waitpid(pid, NULL, WNOHANG) == pid) return true;
    usleep(10 * 1000);
  }
  return false;
}

// Reads the display number Xvfb writes once it listens, with a deadline.
static int ReadDisplayNumber(int fd, int timeoutMs, int* number) {
  char text[16];
  size_t used = 0;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Reads single bytes up to the newline, with one deadline for the whole number instead of one
  // per byte. End of file, meaning the server died before it wrote, fails at once.
  while (used + 1 < sizeof text) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, (int)left.count()) <= 0) return 0;
    ssize_t got = read(fd, text + used, 1);
    if (got <= 0) return 0;
    if (text[used] == '\n') break;
    ++used;
  }
  text[used] = '\0';
  // An empty line is a failure; atoi would otherwise turn it into display 0.
  if (used == 0) return 0;
  *number = atoi(text);
  return 1;
}

// Returns 1 with pid and name filled in, or 0 with pid zero, so StopXvfb may be called either way.
int StartXvfbVariant(int depth, XvfbVariant variant, XvfbServer* server) {
  memset(server, 0, sizeof *server);
  int fds[2];
  // Both ends start as close-on-exec, which keeps the read end out of the server.
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  // The write end goes to the server as -displayfd: it must survive exec.
  fcntl(fds[1], F_SETFD, 0);
  char fdText[16];
  char screen[32];
  snprintf(fdText, sizeof fdText, "%d", fds[1]);
  snprintf(screen, sizeof screen, "1024x768x%d", depth);
  // Holds pointers into fdText and screen, so both buffers must live until the spawn.
  std::vector<const char*> argv;
  if (variant == kXvfbOwnIpc) {
    // unshare execs Xvfb in place, so the pid is the server's.
    argv = {"unshare", "--user", "--map-root-user", "--ipc"};
  }
  // -terminate: the server ends with its last client, so a test process
  // that dies takes its server along.
  for (const char* arg : {"Xvfb", "-displayfd", (const char*)fdText, "-screen",
                          "0", (const char*)screen, "-terminate"}) {
    argv.push_back(arg);
  }
  if (variant == kXvfbTcpOnly) {
    for (const char* arg : {"-listen", "tcp", "-nolisten", "unix", "-ac"}) {
      argv.push_back(arg);
    }
  } else {
    argv.push_back("-nolisten");
    argv.push_back("tcp");
  }
  if (variant == kXvfbNoShm) {
    argv.push_back("-extension");
    argv.push_back("MIT-SHM");
  }
  argv.push_back(NULL);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, NULL,
                             (char* const*)argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end has to go, or the read would not see end of file when the server
  // dies and would wait out the full ten seconds.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return 0;
  }
  int number = 0;
  int ready = ReadDisplayNumber(fds[0], 10000, &number);
  close(fds[0]);
  // Stored before the readiness check, so that StopXvfb can end a server that started but never
  // reported.
  server->pid = pid;
  if (!ready) {
    StopXvfb(server);
    return 0;
  }
  // Display number 5 becomes ":5", or "localhost:5" for the variant without a Unix socket.
  snprintf(server->name, sizeof server->name,
           variant == kXvfbTcpOnly ? "localhost:%d" : ":%d", number);
  return 1;
}

int StartXvfb(int depth, XvfbServer* server) {
  return StartXvfbVariant(depth, kXvfbPlain, server);
}

// Does nothing for a pid of zero, which makes a second call harmless; kill with 0 would signal our
// own process group. A server that has already ended stays a zombie until it is reaped here.
void StopXvfb(XvfbServer* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  if (!WaitForExit(server->pid, 5000)) {
    kill(server->pid, SIGKILL);
    waitpid(server->pid, NULL, 0);
  }
  server->pid = 0;
}

// Matches the fifth column, the creator's pid, so a segment counts even while nobody has it
// attached. Returns -1 if the list cannot be opened.
int CountSystemVSegmentsOf(pid_t pid) {
  FILE* list = fopen("/proc/sysvipc/shm", "r");
  if (list == NULL) return -1;
  char line[512];
  int count = 0;
  fgets(line, sizeof line, list);  // the column names
  while (fgets(line, sizeof line, list) != NULL) {
    long key, id, mode, size, creator;
    if (sscanf(line, "%ld %ld %lo %ld %ld", &key, &id, &mode, &size,
               &creator) == 5 &&
        creator == (long)pid) {
      ++count;
    }
  }
  fclose(list);
  return count;
}

// Counts one per line of the process's memory map. A map that cannot be opened gives 0, so a
// server that has exited counts as holding nothing.
int CountMemoryFileMappings(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
  FILE* maps = fopen(path, "r");
  if (maps == NULL) return 0;
  char line[1024];
  int count = 0;
  while (fgets(line, sizeof line, maps) != NULL) {
    count += strstr(line, "/memfd:avgblend-shm") != NULL;
  }
  fclose(maps);
  return count;
}

int CountOwnShmSegments(void) {
  return CountSystemVSegmentsOf(getpid()) + CountMemoryFileMappings(getpid());
}

bool WaitForServerToLetGo(const XvfbServer* server, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (CountMemoryFileMappings(server->pid) == 0) return true;
    usleep(10 * 1000);
  }
  // One more look after the last sleep, so a release during that final interval still counts.
  return CountMemoryFileMappings(server->pid) == 0;
}

// Redirects the descriptor itself, which also catches output that bypasses stdio. The flush first
// sends earlier buffered text to the real stderr.
void BeginStderrCapture(StderrCapture* capture) {
  fflush(stderr);
  capture->file = tmpfile();
  capture->saved = dup(2);
  dup2(fileno(capture->file), 2);
}

// Flushes before restoring descriptor 2, so that text still buffered lands in the capture file.
std::string EndStderrCapture(StderrCapture* capture) {
  fflush(stderr);
  dup2(capture->saved, 2);
  close(capture->saved);
  std::string text;
  // The duplicated descriptor shares its file offset with this stream, which therefore stands at
  // the end of what was written.
  rewind(capture->file);
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, capture->file)) > 0) {
    text.append(buffer, got);
  }
  fclose(capture->file);
  return text;
}

int CountLogged(UINT message) {
  int count = 0;
  for (UINT seen : g_windowLog.messages) count += seen == message;
  return count;
}

// The log is not cleared by reading, so this stays true after the first WM_PAINT until the log is
// reset.
bool HasPainted(void) { return CountLogged(WM_PAINT) >= 1; }

bool HasKeptPicture(void) {
  return g_window.handle != NULL && g_window.keptWhole;
}

// Logs each message before handling it, so one sent from within the default handling, such as
// WM_DESTROY during WM_CLOSE, is listed after its cause.
LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
  g_windowLog.messages.push_back(message);
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      const BITMAPINFO* info = g_windowLog.paintInfo;
      if (info != NULL) {
        // A negative height marks a top-down bitmap, so -2 and 2 both mean two rows.
        LONG height = info->bmiHeader.biHeight;
        DWORD rows = (DWORD)(height < 0 ? -height : height);
        g_windowLog.paintResult = SetDIBitsToDevice(
            dc, 0, 0, (DWORD)info->bmiHeader.biWidth, rows, 0, 0, 0, rows,
            g_windowLog.paintBits, info, DIB_RGB_COLORS);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case 0x0400:  // WM_USER: answers with a mark of its arguments
      return (LRESULT)(wParam * 100 + (WPARAM)lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int RegisterTestClass(void) {
  // Kept across calls so the class is registered once per process; a failed attempt leaves 0 and
  // the next call tries again.
  static ATOM atom;
  if (atom != 0) return 1;
  WNDCLASSEXA wc;
  memset(&wc, 0, sizeof wc);
  wc.cbSize = kWndClassExSize;
  wc.lpfnWndProc = RecordingWindowProc;
  wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
  wc.lpszClassName = "TEST";
  atom = RegisterClassExA(&wc);
  return atom != 0;
}

HWND CreateTestWindow(int width, int height, DWORD style) {
  if (!RegisterTestClass()) return NULL;
  return CreateWindowExA(0, "TEST", "表示ウィンドウ", style, CW_USEDEFAULT,
                         CW_USEDEFAULT, width, height, NULL, NULL, NULL, NULL);
}

// Tests the condition before the deadline, so one met by the last message still succeeds. WM_QUIT
// is counted but does not stop the loop.
bool PumpMessagesUntil(bool (*done)(void), int timeoutMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ++g_windowLog.quitCount;
        g_windowLog.quitCode = msg.wParam;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      // A short wait keeps the loop from spinning and still lets it check the deadline when no
      // message comes.
      MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

// Messages are dropped without reaching the window procedure. The limit ends the loop if one keeps
// coming back, as WM_PAINT does on Windows until it is painted.
void DrainMessages(void) {
  MSG msg;
  for (int i = 0; i < 100000 && PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE);
       ++i) {
  }
}

Window XidOf(HWND window) {
  X11Window* record = FindX11Window(window);
  return record != NULL ? record->frame : None;
}

// Returning is all it has to do: Xlib's default exit handler calls exit.
static void KeepObserverAfterLoss(Display* display, void* data) {
  (void)display;
  (void)data;
}

// Leftovers go first: a WM_QUIT still queued from an earlier test would otherwise be counted in
// this one.
void XvfbTest::SetUp() {
  CloseWindowSystem();
  DrainMessages();
  g_windowLog = WindowLog();
  StartServer(depth_);
}

void XvfbTest::StartServer(int depth) {
  ASSERT_EQ(StartXvfbVariant(depth, variant_, &server_), 1)
      << "Xvfb did not start"
      << (variant_ == kXvfbOwnIpc
              ? " in namespaces of its own (unshare needs unprivileged user "
                "namespaces)"
              : "");
  // Set before the code under test first connects, since this variable tells it which server to
  // use.
  setenv("DISPLAY", server_.name, 1);
  observer_ = XOpenDisplay(server_.name);
  ASSERT_NE(observer_, nullptr);
  // A test may take the server away; closing the watcher's connection then
  // must not end the process.
  XSetIOErrorExitHandler(observer_, KeepObserverAfterLoss, NULL);
}

void XvfbTest::TearDown() {
  // Let go of the server before it goes, or its end would look like a lost
  // connection to the next test.
  CloseWindowSystem();
  DrainMessages();
  // Null if the server never started or the connection failed; TearDown runs after a failed SetUp
  // as well.
  if (observer_ != nullptr) XCloseDisplay(observer_);
  observer_ = nullptr;
  StopXvfb(&server_);
}
