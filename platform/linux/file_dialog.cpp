// GetOpenFileNameA on Linux. The path comes from the desktop's file chooser
// when there is one, from a prompt on the terminal otherwise, and line by
// line from standard input when that is not a terminal, so that a run can be
// scripted. As with OFN_FILEMUSTEXIST, a path naming no existing file is
// refused and the user is asked again.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/linux/file_chooser.h"
#include "platform/linux/typed_path.h"
#include "platform/platform.h"
#include "platform/printable_text.h"

namespace {

// The program's path buffers take 255 bytes and the NUL.
constexpr size_t kMaxPathLength = 255;
// Bytes past this are counted but not kept: no line that long is taken.
constexpr size_t kMaxLineKept = 4096;
// What Windows calls the dialog when the caller gives no title.
constexpr const char* kDefaultTitle = "開く";

enum PathSource { kFromLines, kFromChooser, kFromPrompt };

// A line of input; length counts the bytes beyond those kept.
struct InputLine {
  std::string text;
  size_t length;
};

// Reads one line a byte at a time, so that nothing after it is consumed:
// the console keyboard reads the same descriptor later. 0 at end of input
// before any byte.
int ReadLine(int fd, InputLine* line) {
  line->text.clear();
  line->length = 0;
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
    if (line->text.size() < kMaxLineKept) line->text.push_back(c);
    ++line->length;
  }
  if (line->length == line->text.size() && !line->text.empty() &&
      line->text.back() == '\r') {
    line->text.pop_back();
    --line->length;
  }
  return gotAny;
}

// Control characters in a path would act on the terminal the message goes
// to.
std::string Printable(const std::string& path) {
  std::string shown(path.size() + 1, '\0');
  shown.resize(
      CopyPrintableText(path.data(), path.size(), shown.data(), shown.size()));
  return shown;
}

// Without symlinks resolved: the path stays the one the user gave.
int MakeFullPath(InputLine* line) {
  if (line->text[0] == '/') return 1;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    fprintf(stderr, "エラー：カレントディレクトリを取得できません.\n");
    return 0;
  }
  std::string prefix = std::string(cwd) + "/";
  free(cwd);
  line->text.insert(0, prefix);
  line->length += prefix.size();
  return 1;
}

int AcceptPath(const InputLine& line, size_t maxLength) {
  std::string shown = Printable(line.text);
  if (line.length > line.text.size()) shown += "...";
  if (line.length > maxLength) {
    fprintf(stderr,
            "エラー：パスが長すぎます (%zu バイト, 上限 %zu バイト) [%s].\n",
            line.length, maxLength, shown.c_str());
    return 0;
  }
  if (line.text.find('\0') != std::string::npos) {
    fprintf(stderr, "エラー：パスに NUL 文字が含まれています [%s].\n",
            shown.c_str());
    return 0;
  }
  struct stat info;
  if (stat(line.text.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      fprintf(stderr, "エラー：ファイルが見つかりません [%s].\n",
              shown.c_str());
    } else {
      fprintf(stderr, "エラー：ファイルを調べられません [%s]: %s.\n",
              shown.c_str(), strerror(errno));
    }
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr, "エラー：通常のファイルではありません [%s].\n",
            shown.c_str());
    return 0;
  }
  return 1;
}

// Offsets as Windows gives them: the extension's is that of the byte after
// the dot, that of the NUL when there is no extension, 0 for a final dot.
void FillResult(OPENFILENAMEA* ofn, const std::string& path) {
  memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  size_t nameStart = path.rfind('/') + 1;
  size_t firstNonDot = path.find_first_not_of('.', nameStart);
  size_t dot = path.rfind('.');
  size_t extension = path.size();
  if (firstNonDot != std::string::npos && dot != std::string::npos &&
      dot > firstNonDot) {
    extension = dot + 1 == path.size() ? 0 : dot + 1;
  }
  ofn->nFileOffset = static_cast<WORD>(nameStart);
  ofn->nFileExtension = static_cast<WORD>(extension);
  size_t nameLength = path.size() - nameStart;
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > nameLength) {
    memcpy(ofn->lpstrFileTitle, path.c_str() + nameStart, nameLength + 1);
  }
}

// What was typed names no file: take it as a shell would (quotes and spaces
// of a pasted path dropped, "~/" expanded). Only then, since a name may
// really have quotes or spaces at its ends or begin with "~".
void ReadAsMeant(InputLine* line) {
  if (line->length > line->text.size()) return;  // too long in any reading
  std::string meant;
  if (!ReadTypedPath(line->text, HomeDirectory(), &meant)) return;
  struct stat info;
  if (stat(line->text.c_str(), &info) == 0) return;
  line->text = meant;
  line->length = meant.size();
}

int ReadPromptedLine(const std::vector<FileFilter>& filters, size_t selected,
                     InputLine* line) {
  // Progress lines written before must show above the prompt.
  fflush(stdout);
  if (selected < filters.size()) {
    fprintf(stderr, "%sのパスを入力してください: ",
            filters[selected].description.c_str());
  } else {
    fprintf(stderr, "ファイルのパスを入力してください: ");
  }
  return ReadLine(STDIN_FILENO, line);
}

}  // namespace

BOOL WINAPI GetOpenFileNameA(OPENFILENAMEA* ofn) {
  if (ofn == nullptr) return FALSE;
  if (ofn->lStructSize != kOpenFileNameSize &&
      ofn->lStructSize != sizeof(OPENFILENAMEA)) {
    return FALSE;
  }
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile < 2) return FALSE;
  size_t maxLength = ofn->nMaxFile - 1;
  if (maxLength > kMaxPathLength) maxLength = kMaxPathLength;

  std::vector<FileFilter> filters = ParseFileFilter(ofn->lpstrFilter);
  size_t selected = ofn->nFilterIndex >= 1 ? ofn->nFilterIndex - 1 : 0;
  if (selected >= filters.size()) selected = 0;
  const char* title =
      ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : kDefaultTitle;

  std::string chooser;
  PathSource source = kFromLines;
  if (isatty(STDIN_FILENO)) {
    source = FindFileChooser(&chooser) ? kFromChooser : kFromPrompt;
  }
  for (;;) {
    InputLine line;
    int got = 0;
    if (source == kFromLines) {
      got = ReadLine(STDIN_FILENO, &line);
    } else if (source == kFromPrompt) {
      got = ReadPromptedLine(filters, selected, &line);
    } else {
      int result =
          RunFileChooser(chooser, filters, selected, title, &line.text);
      if (result == kChooserUnavailable) {
        source = kFromPrompt;
        continue;
      }
      got = result == kChooserChosen;
      line.length = line.text.size();
    }
    // A cancel, silent; a chooser's failure has been shown.
    if (!got || line.text.empty()) return FALSE;
    if (source == kFromPrompt) ReadAsMeant(&line);
    if (!MakeFullPath(&line)) return FALSE;
    if (AcceptPath(line, maxLength)) {
      FillResult(ofn, line.text);
      return TRUE;
    }
  }
}
