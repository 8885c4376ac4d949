// zenity and kdialog are started with an argument list, never a shell, and
// their answer is read from a pipe: one path and a line end, or nothing and
// status 1 when the user cancels. Their standard error goes to a memory
// file: Gtk and dconf warn on every run, which tells the user something only
// when the chooser failed, so only then is it shown.
//
// Both take their arguments, and give their answer, in the character set of
// the locale they start in: under the POSIX locale zenity refuses a title it
// cannot convert and ends with 255. When the user's locale is not UTF-8, the
// chooser is started under C.UTF-8, and without it not at all.
#include "platform/linux/files/file_chooser.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/printable_text.h"

// Far beyond any warning a chooser gives; the rest is read and dropped.
enum { kMaxErrorText = 65536 };
// The texts of the arguments together: the directory, the title and the
// filters. A chooser that would need more is not started.
enum { kMaxArgumentText = 16384 };
enum { kMaxArguments = kMaxFileFilters + 8 };

// What the chooser is started with when the user's locale is not UTF-8
// (glibc comes with it); an environment's strings are not const.
static char g_utf8Setting[] = "LC_ALL=C.UTF-8";
enum { kLcAllLength = 7 };  // "LC_ALL="

// The argument list: each one a NUL-terminated text in one buffer; full
// when a text did not fit.
struct ChooserArguments {
  char* argv[kMaxArguments];
  int count;
  char text[kMaxArgumentText];
  size_t used;
  int full;
};

static int IsSet(const char* name) {
  const char* value = getenv(name);
  return value != NULL && value[0] != '\0';
}

// Only absolute PATH entries: an empty or relative one would run whatever
// "zenity" sits in the current directory. found holds PATH_MAX bytes, and
// a longer path names no file.
static int FindOnPath(const char* name, char* found) {
  const char* entry = getenv("PATH");
  if (entry == NULL) entry = "/usr/bin:/bin";
  size_t nameLength = strlen(name);
  for (;;) {
    const char* end = strchr(entry, ':');
    if (end == NULL) end = entry + strlen(entry);
    size_t length = (size_t)(end - entry);
    if (length > 0 && entry[0] == '/' && length + 1 + nameLength < PATH_MAX) {
      memcpy(found, entry, length);
      found[length] = '/';
      memcpy(found + length + 1, name, nameLength + 1);
      struct stat info;
      if (stat(found, &info) == 0 && S_ISREG(info.st_mode) &&
          access(found, X_OK) == 0) {
        return 1;
      }
    }
    if (*end == '\0') return 0;
    entry = end + 1;
  }
}

static int IsKdialog(const char* program) {
  const char* slash = strrchr(program, '/');
  return strcmp(slash != NULL ? slash + 1 : program, "kdialog") == 0;
}

static void StartArgument(ChooserArguments* args) {
  args->argv[args->count++] = args->text + args->used;
}

static void AppendBytes(ChooserArguments* args, const char* bytes,
                        size_t length) {
  if (length > sizeof args->text - args->used) {
    args->full = 1;
    return;
  }
  memcpy(args->text + args->used, bytes, length);
  args->used += length;
}

static void AppendText(ChooserArguments* args, const char* text) {
  AppendBytes(args, text, strlen(text));
}

// The choosers use '|' (and kdialog a line end) to separate their fields.
static void AppendSanitized(ChooserArguments* args, const char* text,
                            char separator) {
  for (const char* c = text; *c != '\0'; ++c) {
    char byte = *c;
    if (byte == '|' || byte == '\n') byte = '/';
    if (byte == ';') byte = separator;
    AppendBytes(args, &byte, 1);
  }
}

static void EndArgument(ChooserArguments* args) { AppendBytes(args, "", 1); }

static void AddArgument(ChooserArguments* args, const char* text) {
  StartArgument(args);
  AppendText(args, text);
  EndArgument(args);
}

static void BuildArguments(ChooserArguments* args, const char* program,
                           const FileFilter* filters, size_t count,
                           size_t selected, const char* title) {
  args->count = 0;
  args->used = 0;
  args->full = 0;
  if (count > kMaxFileFilters) count = kMaxFileFilters;
  const FileFilter* ordered[kMaxFileFilters];
  size_t orderedCount = 0;
  if (selected < count) ordered[orderedCount++] = &filters[selected];
  for (size_t i = 0; i < count; ++i) {
    if (i != selected) ordered[orderedCount++] = &filters[i];
  }

  if (IsKdialog(program)) {
    char* cwd = getcwd(NULL, 0);
    AddArgument(args, "kdialog");
    AddArgument(args, "--getopenfilename");
    AddArgument(args, cwd != NULL ? cwd : ".");
    free(cwd);
    if (orderedCount > 0) {
      StartArgument(args);
      for (size_t i = 0; i < orderedCount; ++i) {
        if (i > 0) AppendText(args, "\n");
        AppendSanitized(args, ordered[i]->patterns, ' ');
        AppendText(args, "|");
        AppendSanitized(args, ordered[i]->description, ';');
      }
      EndArgument(args);
    }
    AddArgument(args, "--title");
    AddArgument(args, title);
  } else {
    AddArgument(args, "zenity");
    AddArgument(args, "--file-selection");
    // Without it zenity opens on its list of recent files; a directory
    // named with its final slash is opened.
    char* cwd = getcwd(NULL, 0);
    if (cwd != NULL) {
      StartArgument(args);
      AppendText(args, "--filename=");
      AppendText(args, cwd);
      AppendText(args, "/");
      EndArgument(args);
      free(cwd);
    }
    StartArgument(args);
    AppendText(args, "--title=");
    AppendText(args, title);
    EndArgument(args);
    for (size_t i = 0; i < orderedCount; ++i) {
      StartArgument(args);
      AppendText(args, "--file-filter=");
      AppendSanitized(args, ordered[i]->description, ';');
      AppendText(args, " | ");
      AppendSanitized(args, ordered[i]->patterns, ' ');
      EndArgument(args);
    }
  }
  args->argv[args->count] = NULL;
}

// Whether the locale the environment names is one with UTF-8 text. A locale
// that is not installed leaves a program in the POSIX one.
static int UserLocaleIsUtf8(void) {
  locale_t user = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
  if (user == (locale_t)0) return 0;
  int utf8 = strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
  freelocale(user);
  return utf8;
}

static int LocaleExists(const char* name) {
  locale_t found = newlocale(LC_ALL_MASK, name, (locale_t)0);
  if (found == (locale_t)0) return 0;
  freelocale(found);
  return 1;
}

// The environment the chooser starts with: ours, or ours under the UTF-8
// locale (in *made, to be freed). 0 when there is none to give it.
static char** ChooserEnvironment(char*** made) {
  *made = NULL;
  if (UserLocaleIsUtf8()) return environ;
  if (!LocaleExists(g_utf8Setting + kLcAllLength)) return NULL;
  size_t count = 0;
  while (environ[count] != NULL) ++count;
  char** env = (char**)malloc((count + 2) * sizeof *env);
  if (env == NULL) return NULL;
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(environ[i], g_utf8Setting, kLcAllLength) != 0) {
      env[kept++] = environ[i];
    }
  }
  env[kept++] = g_utf8Setting;
  env[kept] = NULL;
  *made = env;
  return env;
}

// Up to size bytes; 0 at the end.
static ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t got = read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// Reads fd to its end and keeps the first size bytes; returns how many.
static size_t ReadAll(int fd, char* text, size_t size) {
  size_t kept = 0;
  char buffer[4096];
  ssize_t got;
  while ((got = ReadSome(fd, buffer, sizeof buffer)) > 0) {
    size_t taken = (size_t)got < size - kept ? (size_t)got : size - kept;
    memcpy(text + kept, buffer, taken);
    kept += taken;
  }
  return kept;
}

// The answer without its line end (and a carriage return before that).
static void ReadAnswer(int fd, PathText* answer) {
  ClearPathText(answer);
  char buffer[4096];
  char last[2] = {0, 0};  // the answer's final two bytes
  ssize_t got;
  while ((got = ReadSome(fd, buffer, sizeof buffer)) > 0) {
    AppendPathText(answer, buffer, (size_t)got);
    last[0] = got >= 2 ? buffer[got - 2] : last[1];
    last[1] = buffer[got - 1];
  }
  size_t length = answer->length;
  int lineEnd = length > 0 && last[1] == '\n';
  if (lineEnd) --length;
  if (length > 0 && (lineEnd ? last[0] : last[1]) == '\r') --length;
  ShortenPathText(answer, length);
}

// A memory file rather than a pipe: it cannot fill up while we read the
// answer, and a helper the chooser leaves running cannot hold it open.
static int OpenErrorFile(void) {
  return memfd_create("chooser-stderr", MFD_CLOEXEC);
}

// What the chooser wrote there, up to size bytes; closes the file.
static size_t ReadErrorFile(int fd, char* errors, size_t size) {
  if (fd < 0) return 0;
  size_t length = 0;
  if (lseek(fd, 0, SEEK_SET) == 0) length = ReadAll(fd, errors, size);
  close(fd);
  return length;
}

// The chooser's own lines, each control character as '?'.
static void ShowErrors(const char* errors, size_t length) {
  char shown[kMaxErrorText + 1];
  size_t start = 0;
  while (start < length) {
    const char* lineEnd =
        (const char*)memchr(errors + start, '\n', length - start);
    size_t end = lineEnd != NULL ? (size_t)(lineEnd - errors) : length;
    CopyPrintableText(errors + start, end - start, shown, sizeof shown);
    fprintf(stderr, "%s\n", shown);
    start = end + 1;
  }
}

// Gtk ends a zenity that cannot open the display with status 1, as for a
// cancel, after its warning "cannot open display: ...".
static int FailedToStart(const char* program, int status, const char* errors,
                         size_t length) {
  static const char kNoDisplay[] = "cannot open display";
  return !IsKdialog(program) && WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
         memmem(errors, length, kNoDisplay, sizeof kNoDisplay - 1) != NULL;
}

static void ReportFailure(const char* program, int status, const char* errors,
                          size_t length) {
  ShowErrors(errors, length);
  const char* name = IsKdialog(program) ? "kdialog" : "zenity";
  if (WIFEXITED(status)) {
    fprintf(stderr, "エラー：%s が終了コード %d で終わりました.\n", name,
            WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    fprintf(stderr, "エラー：%s がシグナル %d で終わりました.\n", name,
            WTERMSIG(status));
  }
}

size_t ParseFileFilter(const char* filter, FileFilter* filters) {
  size_t count = 0;
  if (filter == NULL) return 0;
  const char* next = filter;
  while (*next != '\0' && count < kMaxFileFilters) {
    const char* description = next;
    next += strlen(description) + 1;
    if (*next == '\0') break;  // a description without its pattern
    filters[count].description = description;
    filters[count].patterns = next;
    next += strlen(next) + 1;
    ++count;
  }
  return count;
}

int FindFileChooser(char* program) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return 0;
  return FindOnPath("zenity", program) || FindOnPath("kdialog", program);
}

int RunFileChooser(const char* program, const FileFilter* filters, size_t count,
                   size_t selected, const char* title, PathText* path) {
  ChooserArguments args;
  BuildArguments(&args, program, filters, count, selected, title);
  if (args.full) return kChooserUnavailable;

  char** made;
  char** env = ChooserEnvironment(&made);
  if (env == NULL) return kChooserUnavailable;
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    free(made);
    return kChooserUnavailable;
  }
  // Without a memory file the warnings pass through, as they would anyway.
  int errorFile = OpenErrorFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, answer[1], STDOUT_FILENO);
  if (errorFile >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorFile, STDERR_FILENO);
  }
  pid_t child;
  int failed = posix_spawn(&child, program, &actions, NULL, args.argv, env);
  posix_spawn_file_actions_destroy(&actions);
  free(made);
  close(answer[1]);
  if (failed) {
    close(answer[0]);
    if (errorFile >= 0) close(errorFile);
    return kChooserUnavailable;
  }
  ReadAnswer(answer[0], path);
  close(answer[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  char errors[kMaxErrorText];
  size_t errorLength = ReadErrorFile(errorFile, errors, sizeof errors);
  // Without the status (SIGCHLD ignored) the answer alone decides.
  if (waited == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    if (FailedToStart(program, status, errors, errorLength)) {
      ShowErrors(errors, errorLength);
      return kChooserUnavailable;
    }
    // Both choosers answer a cancel with status 1.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
      return kChooserCancelled;
    }
    ReportFailure(program, status, errors, errorLength);
    return kChooserFailed;
  }
  if (path->length == 0) return kChooserCancelled;
  return kChooserChosen;
}
