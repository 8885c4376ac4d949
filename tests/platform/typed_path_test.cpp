/*
 * Checks how a typed path is turned into another reading of it, using a table of inputs, and where
 * the home directory comes from when HOME is set, unset or empty. The second test changes the
 * environment of the whole process and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/linux/files/typed_path.h"

namespace {

PathText MakePathText(const char* text) {
  PathText path;
  ClearPathText(&path);
  AppendPathText(&path, text, strlen(text));
  return path;
}

struct TypedCase {
  const char* typed;
  const char* home;
  const char* want;  // null: no other reading
};

TEST(TypedPathTest, ReadsQuotesSpacesAndHomeAsAShellWould) {
  const TypedCase cases[] = {
      // As terminals paste a dropped file.
      {"'/home/me/my pics/a.bmp' ", "/home/me", "/home/me/my pics/a.bmp"},
      {"  \"/tmp/b.bmp\"\t", "/home/me", "/tmp/b.bmp"},
      {" a.bmp ", "/home/me", "a.bmp"},
      {"~/a.bmp", "/home/me", "/home/me/a.bmp"},
      {"~/a.bmp", "/home/me/", "/home/me/a.bmp"},
      {"~/a.bmp", "/", "/a.bmp"},
      {"'~/my pics/a.bmp' ", "/home/me", "/home/me/my pics/a.bmp"},
      // Quotes that do not pair up, or sit inside, stay.
      {"'a.bmp\" ", "/home/me", "'a.bmp\""},
      {"it's.bmp ", "/home/me", "it's.bmp"},
      {"'a'b.bmp'", "/home/me", "a'b.bmp"},
      // Nothing else to read.
      {"a.bmp", "/home/me", nullptr},
      {"/tmp/a b.bmp", "/home/me", nullptr},
      {"'", "/home/me", nullptr},
      {"''", "/home/me", nullptr},
      {"   ", "/home/me", nullptr},
      {"~/a.bmp", "", nullptr},  // no home known
      {"~me/a.bmp", "/home/me", nullptr},
      {"~", "/home/me", nullptr},
      {"a~/b.bmp", "/home/me", nullptr},
  };
  for (const TypedCase& test : cases) {
    PathText typed = MakePathText(test.typed);
    // The output starts with a known text, so a return of 0 must also leave it untouched. For
    // "'~/my pics/a.bmp' " the trailing space and the quotes go first, then ~ becomes /home/me,
    // giving /home/me/my pics/a.bmp.
    PathText path = MakePathText("unchanged");
    int other = ReadTypedPath(&typed, test.home, &path);
    EXPECT_EQ(other, test.want != nullptr ? 1 : 0) << "[" << test.typed << "]";
    EXPECT_EQ(std::string(path.text, path.kept),
              test.want != nullptr ? test.want : "unchanged")
        << "[" << test.typed << "]";
  }
}

TEST(TypedPathTest, HomeIsHomeOrTheAccountsDirectory) {
  const char* saved = getenv("HOME");
  // Copied because the setenv and unsetenv calls below can invalidate the pointer from getenv;
  // afterwards saved only tells whether HOME existed.
  std::string kept = saved != nullptr ? saved : "";
  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(std::string(HomeDirectory()), "/somewhere/else");
  unsetenv("HOME");
  std::string account = HomeDirectory();
  // An empty HOME must give the same answer as a missing one.
  setenv("HOME", "", 1);
  EXPECT_EQ(std::string(HomeDirectory()), account);
  struct passwd* entry = getpwuid(getuid());
  // A user without an account entry is expected to get an empty string.
  EXPECT_EQ(account, entry != nullptr ? entry->pw_dir : "");
  if (saved != nullptr) {
    setenv("HOME", kept.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
