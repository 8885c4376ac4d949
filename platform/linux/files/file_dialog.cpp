// GetOpenFileNameA on Linux. The path comes from the desktop's file chooser
// when there is one, from a prompt on the terminal otherwise, and line by
// line from standard input when that is not a terminal, so that a run can be
// scripted. As with OFN_FILEMUSTEXIST, a path naming no existing file is
// refused and the user is asked again.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/files/file_chooser.h"
#include "platform/linux/files/path_text.h"
#include "platform/linux/files/typed_path.h"
#include "platform/platform.h"
#include "platform/printable_text.h"

// The program's path buffers take 255 bytes and the NUL.
enum { kMaxPathLength = 255 };
// What Windows calls the dialog when the caller gives no title.
static const char kDefaultTitle[] = "開く";

enum PathSource { kFromLines, kFromChooser, kFromPrompt };

// Reads one line a byte at a time, so that nothing after it is consumed:
// the console keyboard reads the same descriptor later. Bytes past
// kMaxLineKept are counted but not kept. 0 at end of input before any byte.
static int ReadLine(int fd, PathText* line) {
  ClearPathText(line);
  int gotAny = 0;
  for (;;) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      struct pollfd ready = {fd, POLLIN, 0};
      poll(&ready, 1, -1);
      continue;
    }
    if (got <= 0) break;
    gotAny = 1;
    if (c == '\n') break;
    if (line->kept < kMaxLineKept) {
      AppendPathText(line, &c, 1);
    } else {
      ++line->length;
    }
  }
  if (line->length == line->kept && line->kept > 0 &&
      line->text[line->kept - 1] == '\r') {
    ShortenPathText(line, line->kept - 1);
  }
  return gotAny;
}

// Without symlinks resolved: the path stays the one the user gave.
static int MakeFullPath(PathText* line) {
  if (line->text[0] == '/') return 1;
  char* cwd = getcwd(NULL, 0);
  if (cwd == NULL) {
    fprintf(stderr, "エラー：カレントディレクトリを取得できません.\n");
    return 0;
  }
  PathText full;
  ClearPathText(&full);
  AppendPathText(&full, cwd, strlen(cwd));
  AppendPathText(&full, "/", 1);
  free(cwd);
  AppendPathText(&full, line->text, line->kept);
  full.length += line->length - line->kept;  // and what was not kept
  *line = full;
  return 1;
}

// Control characters in a path would act on the terminal the message goes
// to; a cut path ends in "...".
static int AcceptPath(const PathText* line, size_t maxLength) {
  char shown[kPathTextSize];
  CopyPrintableText(line->text, line->kept, shown, sizeof shown);
  const char* more = line->length > line->kept ? "..." : "";
  if (line->length > maxLength) {
    fprintf(stderr,
            "エラー：パスが長すぎます (%zu バイト, 上限 %zu バイト) [%s%s].\n",
            line->length, maxLength, shown, more);
    return 0;
  }
  if (memchr(line->text, '\0', line->kept) != NULL) {
    fprintf(stderr, "エラー：パスに NUL 文字が含まれています [%s].\n", shown);
    return 0;
  }
  struct stat info;
  if (stat(line->text, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      fprintf(stderr, "エラー：ファイルが見つかりません [%s].\n", shown);
    } else {
      fprintf(stderr, "エラー：ファイルを調べられません [%s]: %s.\n", shown,
              strerror(errno));
    }
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr, "エラー：通常のファイルではありません [%s].\n", shown);
    return 0;
  }
  return 1;
}

// Offsets as Windows gives them: the extension's is that of the byte after
// the dot, that of the NUL when there is no extension, 0 for a final dot.
// path is a full path that fits the caller's buffer.
static void FillResult(OPENFILENAMEA* ofn, const char* path) {
  size_t length = strlen(path);
  memcpy(ofn->lpstrFile, path, length + 1);
  size_t nameStart = (size_t)(strrchr(path, '/') - path) + 1;
  size_t firstNonDot = nameStart;
  while (path[firstNonDot] == '.') ++firstNonDot;
  const char* dot = strrchr(path + firstNonDot, '.');
  size_t extension = length;
  if (dot != NULL && dot > path + firstNonDot) {
    size_t afterDot = (size_t)(dot - path) + 1;
    extension = afterDot == length ? 0 : afterDot;
  }
  ofn->nFileOffset = (WORD)nameStart;
  ofn->nFileExtension = (WORD)extension;
  size_t nameLength = length - nameStart;
  if (ofn->lpstrFileTitle != NULL && ofn->nMaxFileTitle > nameLength) {
    memcpy(ofn->lpstrFileTitle, path + nameStart, nameLength + 1);
  }
}

// What was typed names no file: take it as a shell would (quotes and spaces
// of a pasted path dropped, "~/" expanded). Only then, since a name may
// really have quotes or spaces at its ends or begin with "~".
static void ReadAsMeant(PathText* line) {
  PathText meant;
  if (!ReadTypedPath(line, HomeDirectory(), &meant)) return;
  struct stat info;
  if (stat(line->text, &info) == 0) return;
  *line = meant;
}

static int ReadPromptedLine(const FileFilter* filters, size_t count,
                            size_t selected, PathText* line) {
  // Progress lines written before must show above the prompt.
  fflush(stdout);
  if (selected < count) {
    fprintf(stderr,
            "%sのパスを入力してください: ", filters[selected].description);
  } else {
    fprintf(stderr, "ファイルのパスを入力してください: ");
  }
  return ReadLine(STDIN_FILENO, line);
}

BOOL WINAPI GetOpenFileNameA(OPENFILENAMEA* ofn) {
  if (ofn == NULL) return FALSE;
  if (ofn->lStructSize != kOpenFileNameSize &&
      ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    return FALSE;
  }
  if (ofn->lpstrFile == NULL || ofn->nMaxFile < 2) return FALSE;
  size_t maxLength = ofn->nMaxFile - 1;
  if (maxLength > kMaxPathLength) maxLength = kMaxPathLength;

  FileFilter filters[kMaxFileFilters];
  size_t count = ParseFileFilter(ofn->lpstrFilter, filters);
  size_t selected = ofn->nFilterIndex >= 1 ? ofn->nFilterIndex - 1 : 0;
  if (selected >= count) selected = 0;
  const char* title = ofn->lpstrTitle != NULL ? ofn->lpstrTitle : kDefaultTitle;

  char chooser[PATH_MAX];
  PathSource source = kFromLines;
  if (isatty(STDIN_FILENO)) {
    source = FindFileChooser(chooser) ? kFromChooser : kFromPrompt;
  }
  for (;;) {
    PathText line;
    int got = 0;
    if (source == kFromLines) {
      got = ReadLine(STDIN_FILENO, &line);
    } else if (source == kFromPrompt) {
      got = ReadPromptedLine(filters, count, selected, &line);
    } else {
      int result =
          RunFileChooser(chooser, filters, count, selected, title, &line);
      if (result == kChooserUnavailable) {
        source = kFromPrompt;
        continue;
      }
      got = result == kChooserChosen;
    }
    // A cancel, silent; a chooser's failure has been shown.
    if (!got || line.kept == 0) return FALSE;
    if (source == kFromPrompt) ReadAsMeant(&line);
    if (!MakeFullPath(&line)) return FALSE;
    if (AcceptPath(&line, maxLength)) {
      FillResult(ofn, line.text);
      return TRUE;
    }
  }
}
