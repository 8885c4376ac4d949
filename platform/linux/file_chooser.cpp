// zenity and kdialog are started with an argument list, never a shell, and
// their answer is read from a pipe: one path and a line end, or nothing and
// status 1 when the user cancels. Their standard error goes to a memory
// file: Gtk and dconf warn on every run, which tells the user something only
// when the chooser failed, so only then is it shown.
#include "platform/linux/file_chooser.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/printable_text.h"

namespace {

// Far beyond any path we take; the rest is read and dropped.
constexpr size_t kMaxAnswer = 65536;

int IsSet(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Only absolute PATH entries: an empty or relative one would run whatever
// "zenity" sits in the current directory.
int FindOnPath(const char* name, std::string* found) {
  const char* path = getenv("PATH");
  std::string entries = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string dir = entries.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = dir + "/" + name;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      *found = candidate;
      return 1;
    }
  }
  return 0;
}

int IsKdialog(const std::string& program) {
  size_t slash = program.rfind('/');
  return program.compare(slash + 1, std::string::npos, "kdialog") == 0;
}

// The choosers use '|' (and kdialog a line end) to separate their fields.
std::string Sanitized(const std::string& text, char separator) {
  std::string result = text;
  for (char& c : result) {
    if (c == '|' || c == '\n') c = '/';
    if (c == ';') c = separator;
  }
  return result;
}

std::vector<std::string> ChooserArguments(
    const std::string& program, const std::vector<FileFilter>& filters,
    size_t selected, const char* title) {
  std::vector<const FileFilter*> ordered;
  if (selected < filters.size()) ordered.push_back(&filters[selected]);
  for (size_t i = 0; i < filters.size(); ++i) {
    if (i != selected) ordered.push_back(&filters[i]);
  }

  std::vector<std::string> args;
  if (IsKdialog(program)) {
    char* cwd = getcwd(nullptr, 0);
    std::string joined;
    for (const FileFilter* filter : ordered) {
      if (!joined.empty()) joined += "\n";
      joined += Sanitized(filter->patterns, ' ') + "|" +
                Sanitized(filter->description, ';');
    }
    args = {"kdialog", "--getopenfilename", cwd != nullptr ? cwd : "."};
    free(cwd);
    if (!joined.empty()) args.push_back(joined);
    args.push_back("--title");
    args.push_back(title);
    return args;
  }
  args = {"zenity", "--file-selection", std::string("--title=") + title};
  for (const FileFilter* filter : ordered) {
    args.push_back("--file-filter=" + Sanitized(filter->description, ';') +
                   " | " + Sanitized(filter->patterns, ' '));
  }
  return args;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t room = kMaxAnswer - text.size();
    text.append(buffer, static_cast<size_t>(got) < room ? got : room);
  }
  return text;
}

// A memory file rather than a pipe: it cannot fill up while we read the
// answer, and a helper the chooser leaves running cannot hold it open.
int OpenErrorFile() { return memfd_create("chooser-stderr", MFD_CLOEXEC); }

std::string ReadErrorFile(int fd) {
  if (fd < 0) return "";
  std::string text;
  if (lseek(fd, 0, SEEK_SET) == 0) text = ReadAll(fd);
  close(fd);
  return text;
}

// The chooser's own lines, each control character as '?'.
void ShowErrors(const std::string& errors) {
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    if (end == std::string::npos) end = errors.size();
    std::string shown(end - start + 1, '\0');
    shown.resize(CopyPrintableText(errors.data() + start, end - start,
                                   shown.data(), shown.size()));
    fprintf(stderr, "%s\n", shown.c_str());
    start = end + 1;
  }
}

// Gtk ends a zenity that cannot open the display with status 1, as for a
// cancel, after its warning "cannot open display: ...".
int FailedToStart(const std::string& program, int status,
                  const std::string& errors) {
  return !IsKdialog(program) && WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
         errors.find("cannot open display") != std::string::npos;
}

void ReportFailure(const std::string& program, int status,
                   const std::string& errors) {
  ShowErrors(errors);
  const char* name = IsKdialog(program) ? "kdialog" : "zenity";
  if (WIFEXITED(status)) {
    fprintf(stderr, "エラー：%s が終了コード %d で終わりました.\n", name,
            WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    fprintf(stderr, "エラー：%s がシグナル %d で終わりました.\n", name,
            WTERMSIG(status));
  }
}

}  // namespace

std::vector<FileFilter> ParseFileFilter(const char* filter) {
  std::vector<FileFilter> filters;
  if (filter == nullptr) return filters;
  const char* next = filter;
  while (*next != '\0') {
    FileFilter pair;
    pair.description = next;
    next += pair.description.size() + 1;
    if (*next == '\0') break;  // a description without its pattern
    pair.patterns = next;
    next += pair.patterns.size() + 1;
    filters.push_back(pair);
  }
  return filters;
}

int FindFileChooser(std::string* program) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return 0;
  return FindOnPath("zenity", program) || FindOnPath("kdialog", program);
}

int RunFileChooser(const std::string& program,
                   const std::vector<FileFilter>& filters, size_t selected,
                   const char* title, std::string* path) {
  std::vector<std::string> args =
      ChooserArguments(program, filters, selected, title);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return kChooserUnavailable;
  // Without a memory file the warnings pass through, as they would anyway.
  int errorFile = OpenErrorFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  if (errorFile >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
  }
  pid_t child;
  int failed = posix_spawn(&child, program.c_str(), &actions, nullptr,
                           argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(answer[1]);
  if (failed) {
    close(answer[0]);
    ReadErrorFile(errorFile);
    return kChooserUnavailable;
  }
  std::string text = ReadAll(answer[0]);
  close(answer[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  std::string errors = ReadErrorFile(errorFile);
  // Without the status (SIGCHLD ignored) the answer alone decides.
  if (waited == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    if (FailedToStart(program, status, errors)) {
      ShowErrors(errors);
      return kChooserUnavailable;
    }
    // Both choosers answer a cancel with status 1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      return kChooserCancelled;
    }
    ReportFailure(program, status, errors);
    return kChooserFailed;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) return kChooserCancelled;
  *path = text;
  return kChooserChosen;
}
