#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "pty_fixture.h"

namespace {

constexpr int kTimeoutMs = 10000;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The dialog exactly as the program fills it in.
struct ProgramDialog {
  char name[256];
  OPENFILENAMEA ofn;
};

void FillAsProgram(ProgramDialog* dialog) {
  static const char filter[] = "BMPファイル(*.bmp)\0*.bmp\0\0";
  memset(dialog, 0, sizeof *dialog);
  dialog->ofn.lStructSize = kOpenFileNameSize;
  dialog->ofn.lpstrFilter = filter;
  dialog->ofn.nFilterIndex = 1;
  dialog->ofn.lpstrFile = dialog->name;
  dialog->ofn.nMaxFile = sizeof dialog->name;
  dialog->ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
}

// Runs in a scratch directory with standard input fed from a pipe and
// standard error caught in a file, as in `printf '%s\n' a.bmp | avgblend`.
class PipedDialog : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/avgblend-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    WriteFile(dir_ + "/a.bmp", "BM");
    WriteFile(dir_ + "/b.bmp", "BM");
    savedStdin_ = dup(STDIN_FILENO);
    savedStderr_ = dup(STDERR_FILENO);
    int errors =
        open((dir_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errors, STDERR_FILENO);
    close(errors);
  }

  void TearDown() override {
    dup2(savedStdin_, STDIN_FILENO);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStdin_);
    close(savedStderr_);
    std::filesystem::current_path(oldCwd_);
    std::filesystem::remove_all(dir_);
  }

  // Small inputs fit the pipe, so the writer can close before the read.
  void Feed(const std::string& input) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    WriteAll(fds[1], input);
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
  }

  int Choose(ProgramDialog* dialog) {
    FillAsProgram(dialog);
    return GetOpenFileNameA(&dialog->ofn);
  }

  std::string Errors() { return ReadFile(dir_ + "/.stderr"); }

  std::string Leftover() {
    std::string text;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) text += c;
    return text;
  }

  std::string dir_;
  std::filesystem::path oldCwd_;
  int savedStdin_ = -1;
  int savedStderr_ = -1;
};

TEST_F(PipedDialog, TakesOnePathPerLineAndNothingMore) {
  Feed("a.bmp\n" + dir_ + "/b.bmp\r\nrest");
  ProgramDialog first, second;
  ASSERT_EQ(Choose(&first), TRUE);
  EXPECT_EQ(std::string(first.name), dir_ + "/a.bmp");
  EXPECT_EQ(first.ofn.nFileOffset, dir_.size() + 1);
  EXPECT_EQ(first.ofn.nFileExtension, dir_.size() + 3);
  ASSERT_EQ(Choose(&second), TRUE);
  EXPECT_EQ(std::string(second.name), dir_ + "/b.bmp");
  // What follows the line is left for the console keyboard.
  EXPECT_EQ(Leftover(), "rest");
  EXPECT_EQ(Errors(), "");
}

TEST_F(PipedDialog, EmptyLineOrEndOfInputCancelsSilently) {
  for (const char* input : {"\nb.bmp\n", "", "\r\n"}) {
    Feed(input);
    ProgramDialog dialog;
    EXPECT_EQ(Choose(&dialog), FALSE) << input;
    EXPECT_EQ(dialog.name[0], '\0');
  }
  EXPECT_EQ(Leftover(), "");
  EXPECT_EQ(Errors(), "");
}

// Like a Windows dialog with OFN_FILEMUSTEXIST: refuse, say why, ask again.
TEST_F(PipedDialog, RefusesWhatIsNoFileAndAsksAgain) {
  std::filesystem::create_directory(dir_ + "/folder.bmp");
  std::filesystem::create_symlink("loop.bmp", dir_ + "/loop.bmp");
  // A NUL would cut the path short and name another file.
  Feed(std::string("missing.bmp\nfolder.bmp\nbad\x1b[31m.bmp\n") +
       std::string("a.bmp\0.x\n", 9) + "loop.bmp\na.bmp\n");
  ProgramDialog dialog;
  ASSERT_EQ(Choose(&dialog), TRUE);
  EXPECT_EQ(std::string(dialog.name), dir_ + "/a.bmp");
  EXPECT_EQ(Errors(),
            "エラー：ファイルが見つかりません [" + dir_ + "/missing.bmp].\n" +
                "エラー：通常のファイルではありません [" + dir_ +
                "/folder.bmp].\n" + "エラー：ファイルが見つかりません [" +
                dir_ + "/bad?[31m.bmp].\n" +
                "エラー：パスに NUL 文字が含まれています [" + dir_ +
                "/a.bmp?.x].\n" + "エラー：ファイルを調べられません [" + dir_ +
                "/loop.bmp]: " + strerror(ELOOP) + ".\n");
}

// Without a current directory a relative path names nothing: the choice
// ends, as a cancel does, after saying why.
TEST_F(PipedDialog, RelativePathWithTheCurrentDirectoryGoneEndsTheChoice) {
  std::filesystem::create_directory(dir_ + "/gone");
  std::filesystem::current_path(dir_ + "/gone");
  std::filesystem::remove(dir_ + "/gone");
  Feed("a.bmp\n");
  ProgramDialog dialog;
  EXPECT_EQ(Choose(&dialog), FALSE);
  EXPECT_EQ(Errors(), "エラー：カレントディレクトリを取得できません.\n");
}

TEST_F(PipedDialog, RefusalThenEndOfInputIsACancel) {
  Feed("missing.bmp\n");
  ProgramDialog dialog;
  EXPECT_EQ(Choose(&dialog), FALSE);
  EXPECT_NE(Errors().find("missing.bmp"), std::string::npos);
}

// Relative paths are made full against the current directory, symlinks
// kept as given; odd names are taken as they are.
TEST_F(PipedDialog, MakesRelativePathsFullAsGiven) {
  std::filesystem::create_directory(dir_ + "/sub dir");
  const std::string odd = "sub dir/-x ü ファイル.bmp";
  WriteFile(dir_ + "/" + odd, "BM");
  std::filesystem::create_symlink("a.bmp", dir_ + "/link.bmp");
  Feed(odd + "\nlink.bmp\n./a.bmp\n");
  ProgramDialog dialog;
  ASSERT_EQ(Choose(&dialog), TRUE);
  EXPECT_EQ(std::string(dialog.name), dir_ + "/" + odd);
  ASSERT_EQ(Choose(&dialog), TRUE);
  EXPECT_EQ(std::string(dialog.name), dir_ + "/link.bmp");
  ASSERT_EQ(Choose(&dialog), TRUE);
  EXPECT_EQ(std::string(dialog.name), dir_ + "/./a.bmp");
  EXPECT_EQ(Errors(), "");
}

struct LengthCase {
  size_t fullLength;
  DWORD maxFile;
  bool taken;
};

// A full path must fit 255 bytes and the caller's buffer with its NUL.
TEST_F(PipedDialog, RefusesPathsTooLongForTheBuffer) {
  const LengthCase cases[] = {
      {255, 256, true},  {256, 256, false}, {255, 400, true},
      {256, 400, false}, {60, 61, true},    {60, 60, false},
  };
  for (const LengthCase& test : cases) {
    std::string name(test.fullLength - dir_.size() - 1, 'n');
    WriteFile(dir_ + "/" + name, "BM");
    Feed(name + "\n");
    char buffer[400];
    ProgramDialog dialog;
    FillAsProgram(&dialog);
    dialog.ofn.lpstrFile = buffer;
    dialog.ofn.nMaxFile = test.maxFile;
    EXPECT_EQ(GetOpenFileNameA(&dialog.ofn), test.taken ? TRUE : FALSE)
        << test.fullLength << " in " << test.maxFile;
    if (test.taken) {
      EXPECT_EQ(std::string(buffer), dir_ + "/" + name);
    }
    std::filesystem::remove(dir_ + "/" + name);
  }
  std::string errors = Errors();
  EXPECT_NE(
      errors.find("エラー：パスが長すぎます (256 バイト, 上限 255 バイト)"),
      std::string::npos);
  EXPECT_NE(errors.find("(60 バイト, 上限 59 バイト)"), std::string::npos);
}

TEST_F(PipedDialog, RefusesALineLongerThanAnyPath) {
  Feed(std::string(10000, 'x') + "\na.bmp\n");
  ProgramDialog dialog;
  ASSERT_EQ(Choose(&dialog), TRUE);
  EXPECT_EQ(std::string(dialog.name), dir_ + "/a.bmp");
  EXPECT_NE(Errors().find("エラー：パスが長すぎます"), std::string::npos);
}

TEST_F(PipedDialog, RefusesABadStructureWithoutReading) {
  Feed("a.bmp\n");
  ProgramDialog dialog;
  FillAsProgram(&dialog);
  dialog.ofn.lStructSize = 88;
  EXPECT_EQ(GetOpenFileNameA(&dialog.ofn), FALSE);
  FillAsProgram(&dialog);
  dialog.ofn.lpstrFile = nullptr;
  EXPECT_EQ(GetOpenFileNameA(&dialog.ofn), FALSE);
  EXPECT_EQ(GetOpenFileNameA(nullptr), FALSE);
  EXPECT_EQ(Leftover(), "a.bmp\n");
}

TEST_F(PipedDialog, ReportsOffsetsAndTitleAsWindowsDoes) {
  WriteFile(dir_ + "/photo.old.bmp", "BM");
  WriteFile(dir_ + "/.hidden", "BM");
  WriteFile(dir_ + "/trailing.", "BM");
  Feed("photo.old.bmp\n.hidden\ntrailing.\n");
  ProgramDialog dialog;
  char title[64];
  FillAsProgram(&dialog);
  dialog.ofn.lpstrFileTitle = title;
  dialog.ofn.nMaxFileTitle = sizeof title;
  ASSERT_EQ(GetOpenFileNameA(&dialog.ofn), TRUE);
  size_t base = dir_.size() + 1;
  EXPECT_EQ(dialog.ofn.nFileOffset, base);
  EXPECT_EQ(dialog.ofn.nFileExtension, base + 10);
  EXPECT_EQ(std::string(title), "photo.old.bmp");
  ASSERT_EQ(GetOpenFileNameA(&dialog.ofn), TRUE);
  EXPECT_EQ(dialog.ofn.nFileExtension, base + 7);  // no extension: the NUL
  ASSERT_EQ(GetOpenFileNameA(&dialog.ofn), TRUE);
  EXPECT_EQ(dialog.ofn.nFileExtension, 0);  // a final dot
}

// A child on a terminal of its own, with a fake chooser program that logs
// its arguments and answers from a script of "status path" lines (status
// "term": killed by SIGTERM). Like zenity it warns on standard error on
// every run, and adds the file "errors" when there is one.
class TerminalDialog : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/avgblend-chooser-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/bin");
    std::filesystem::create_directory(dir_ + "/empty");
    WriteFile(dir_ + "/a b.bmp", "BM");
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  void InstallFake(const std::string& name, const std::string& answers) {
    std::string script = dir_ + "/bin/" + name;
    WriteFile(script,
              "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "dir=$(dirname \"$0\")\n"
              "n=$(($(cat \"$dir/calls\" 2>/dev/null || echo 0) + 1))\n"
              "echo $n > \"$dir/calls\"\n"
              "echo '#call' >> \"$dir/args\"\n"
              "echo \"${LC_ALL-unset}\" >> \"$dir/locales\"\n"
              "printf '%s\\n' \"$@\" >> \"$dir/args\"\n"
              "line=$(sed -n \"${n}p\" \"$dir/answers\")\n"
              "answer=${line#* }\n"
              "echo '(zenity): dconf-WARNING **: failed to commit' >&2\n"
              "[ -f \"$dir/errors\" ] && cat \"$dir/errors\" >&2\n"
              "[ -n \"$answer\" ] && printf '%s\\n' \"$answer\"\n"
              "status=${line%% *}\n"
              "[ \"$status\" = term ] && kill -TERM $$\n"
              "exit $status\n");
    chmod(script.c_str(), 0755);
    WriteFile(dir_ + "/bin/answers", answers);
  }

  // Runs the dialog as the program does, in dir_, with the environment
  // given (a null value unsets); types `typed` at the terminal. Returns
  // "result path".
  std::string RunOnTerminal(
      const char* display, const std::string& path, const std::string& typed,
      const std::vector<std::pair<const char*, const char*>>& locale = {}) {
    ChildProcess child;
    bool started = StartChild(&child, true, kInputTerminal, [&](int report) {
      if (chdir(dir_.c_str()) != 0) return 1;
      unsetenv("WAYLAND_DISPLAY");
      if (display != nullptr) {
        setenv("DISPLAY", display, 1);
      } else {
        unsetenv("DISPLAY");
      }
      setenv("PATH", path.c_str(), 1);
      setenv("HOME", (dir_ + "/home").c_str(), 1);
      for (const auto& [name, value] : locale) {
        if (value != nullptr) {
          setenv(name, value, 1);
        } else {
          unsetenv(name);
        }
      }
      int errors =
          open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, STDERR_FILENO);
      ProgramDialog dialog;
      FillAsProgram(&dialog);
      int result = GetOpenFileNameA(&dialog.ofn);
      WriteAll(report, std::to_string(result) + " " + dialog.name);
      return 0;
    });
    if (!started) return "not started";
    WriteAll(child.master, typed);
    std::string report = ReadReport(&child, "", kTimeoutMs);
    int status = FinishChild(&child, kTimeoutMs);
    if (status != 0) return "child status " + std::to_string(status);
    return report;
  }

  std::string Args() { return ReadFile(dir_ + "/bin/args"); }
  std::string Errors() { return ReadFile(dir_ + "/stderr"); }

  std::string dir_;
};

// It opens in the current directory.
std::string ZenityCall(const std::string& dir) {
  return "#call\n--file-selection\n--filename=" + dir +
         "/\n--title=開く\n--file-filter=BMPファイル(*.bmp) | *.bmp\n";
}

TEST_F(TerminalDialog, ZenityPicksTheFile) {
  InstallFake("zenity", "0 " + dir_ + "/a b.bmp\n");
  EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", ""),
            "1 " + dir_ + "/a b.bmp");
  EXPECT_EQ(Args(), ZenityCall(dir_));
  EXPECT_EQ(Errors(), "");
}

// The chooser takes our UTF-8 texts only in a UTF-8 locale: outside one it
// is started under C.UTF-8 (which glibc builds in, so the terminal's prompt
// in its place cannot be shown here).
TEST_F(TerminalDialog, ZenityRunsInAUtf8Locale) {
  const char* unset = nullptr;
  struct {
    const char* label;
    std::vector<std::pair<const char*, const char*>> locale;
    const char* seen;  // LC_ALL as the chooser saw it
  } cases[] = {
      {"UTF-8 locale kept",
       {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", "C.UTF-8"}},
       "unset"},
      {"POSIX locale",
       {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", unset}},
       "C.UTF-8"},
      {"LC_ALL=C over a UTF-8 LANG",
       {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
       "C.UTF-8"},
      {"a locale not installed",
       {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", "xx_YY.UTF-8"}},
       "C.UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir_ + "/bin/calls");
    std::filesystem::remove(dir_ + "/bin/locales");
    InstallFake("zenity", "0 " + dir_ + "/a b.bmp\n");
    EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", "", c.locale),
              "1 " + dir_ + "/a b.bmp");
    EXPECT_EQ(ReadFile(dir_ + "/bin/locales"), std::string(c.seen) + "\n");
    EXPECT_EQ(Errors(), "");
  }
}

TEST_F(TerminalDialog, ZenityCancelledOrSilentIsACancel) {
  for (const char* answers : {"1 \n", "0 \n"}) {
    InstallFake("zenity", answers);
    std::filesystem::remove(dir_ + "/bin/calls");
    EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", ""), "0 ")
        << answers;
  }
  EXPECT_EQ(Errors(), "");
}

// What the chooser says on standard error is shown only when it fails, each
// control character as '?', with how it ended.
TEST_F(TerminalDialog, ZenityFailureShowsWhatItSaid) {
  const char kWarning[] = "(zenity): dconf-WARNING **: failed to commit\n";
  struct {
    const char* answers;
    const char* ended;
  } cases[] = {
      {"255 \n", "エラー：zenity が終了コード 255 で終わりました.\n"},
      {"5 \n", "エラー：zenity が終了コード 5 で終わりました.\n"},
      {"term \n", "エラー：zenity がシグナル 15 で終わりました.\n"},
  };
  for (const auto& test : cases) {
    InstallFake("zenity", test.answers);
    WriteFile(dir_ + "/bin/errors", "This option is not \x1b[1mavailable\n");
    std::filesystem::remove(dir_ + "/bin/calls");
    EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", ""), "0 ")
        << test.answers;
    EXPECT_EQ(Errors(), std::string(kWarning) +
                            "This option is not ?[1mavailable\n" + test.ended)
        << test.answers;
  }
}

// Gtk's zenity ends with status 1, like a cancel, when it cannot open the
// display: it could not start, so the terminal asks instead.
TEST_F(TerminalDialog, ZenityThatCannotOpenTheDisplayLeavesItToThePrompt) {
  InstallFake("zenity", "1 \n");
  WriteFile(dir_ + "/bin/errors",
            "(zenity): Gtk-WARNING **: cannot open display: :99\n");
  EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", "a b.bmp\n"),
            "1 " + dir_ + "/a b.bmp");
  EXPECT_EQ(Errors(),
            "(zenity): dconf-WARNING **: failed to commit\n"
            "(zenity): Gtk-WARNING **: cannot open display: :99\n"
            "BMPファイル(*.bmp)のパスを入力してください: ");
}

TEST_F(TerminalDialog, ZenityAnswerThatIsNoFileIsAskedAgain) {
  InstallFake("zenity", "0 " + dir_ + "/gone.bmp\n0 " + dir_ + "/a b.bmp\n");
  EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin:/usr/bin:/bin", ""),
            "1 " + dir_ + "/a b.bmp");
  EXPECT_EQ(Args(), ZenityCall(dir_) + ZenityCall(dir_));
  EXPECT_EQ(Errors(),
            "エラー：ファイルが見つかりません [" + dir_ + "/gone.bmp].\n");
}

TEST_F(TerminalDialog, KdialogWhenThereIsNoZenity) {
  InstallFake("kdialog", "0 " + dir_ + "/a b.bmp\n");
  EXPECT_EQ(RunOnTerminal(":99", dir_ + "/bin", ""), "1 " + dir_ + "/a b.bmp");
  EXPECT_EQ(Args(), "#call\n--getopenfilename\n" + dir_ +
                        "\n*.bmp|BMPファイル(*.bmp)\n--title\n開く\n");
}

// Without a graphical session, or without a chooser, the terminal asks.
TEST_F(TerminalDialog, PromptsOnTheTerminalOtherwise) {
  InstallFake("zenity", "0 " + dir_ + "/a b.bmp\n");
  const std::string prompt = "BMPファイル(*.bmp)のパスを入力してください: ";
  struct {
    const char* display;
    std::string path;
  } setups[] = {{nullptr, dir_ + "/bin"}, {":99", dir_ + "/empty"}};
  for (const auto& setup : setups) {
    EXPECT_EQ(RunOnTerminal(setup.display, setup.path, "gone.bmp\na b.bmp\n"),
              "1 " + dir_ + "/a b.bmp");
    EXPECT_EQ(Errors(), prompt + "エラー：ファイルが見つかりません [" + dir_ +
                            "/gone.bmp].\n" + prompt);
  }
  EXPECT_EQ(Args(), "");  // the fake was never run
}

// Only when the text as typed names no file is it read as a shell would:
// quotes and spaces of a pasted path dropped, "~/" as home.
TEST_F(TerminalDialog, PromptTakesAPastedPathAndHome) {
  std::filesystem::create_directory(dir_ + "/home");
  WriteFile(dir_ + "/home/c.bmp", "BM");
  WriteFile(dir_ + "/'q.bmp' ", "BM");
  const std::string prompt = "BMPファイル(*.bmp)のパスを入力してください: ";
  struct {
    std::string typed;
    std::string chosen;
    std::string refused;  // the path the refusal names, or none
  } cases[] = {
      {"'" + dir_ + "/a b.bmp' \n", dir_ + "/a b.bmp", ""},
      {" \"a b.bmp\"\n", dir_ + "/a b.bmp", ""},
      {"~/c.bmp\n", dir_ + "/home/c.bmp", ""},
      {"'~/c.bmp'\n", dir_ + "/home/c.bmp", ""},
      // A name that really has them is taken as it is.
      {"'q.bmp' \n", dir_ + "/'q.bmp' ", ""},
      // A refusal names the path as read.
      {"'" + dir_ + "/gone.bmp' \na b.bmp\n", dir_ + "/a b.bmp",
       dir_ + "/gone.bmp"},
      {"~/gone.bmp\na b.bmp\n", dir_ + "/a b.bmp", dir_ + "/home/gone.bmp"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(RunOnTerminal(nullptr, dir_ + "/empty", test.typed),
              "1 " + test.chosen)
        << test.typed;
    std::string refusal;
    if (!test.refused.empty()) {
      refusal =
          "エラー：ファイルが見つかりません [" + test.refused + "].\n" + prompt;
    }
    EXPECT_EQ(Errors(), prompt + refusal) << test.typed;
  }
}

TEST_F(TerminalDialog, PromptCancelledByEmptyLineOrEndOfInput) {
  for (const char* typed : {"\n", "\x04"}) {
    EXPECT_EQ(RunOnTerminal(nullptr, dir_ + "/empty", typed), "0 ")
        << static_cast<int>(typed[0]);
  }
}

}  // namespace
