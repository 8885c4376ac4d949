/*
 * Trims blanks and then one matching pair of quotes from a std::string, and puts the given home in
 * place of a leading '~'; HomeDirectory looks that home up.
 */
#include "platform/linux/typed_path.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

int ReadTypedPath(const std::string& typed, const std::string& home,
                  std::string* path) {
  size_t first = typed.find_first_not_of(" \t");
  if (first == std::string::npos) return 0;
  size_t last = typed.find_last_not_of(" \t");
  std::string text = typed.substr(first, last - first + 1);
  if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') &&
      text.back() == text[0]) {
    text = text.substr(1, text.size() - 2);
  }
  if (text.compare(0, 2, "~/") == 0 && !home.empty()) {
    // A home of slashes alone gives npos, so the '~' is just removed and "~/a" becomes "/a".
    size_t end = home.find_last_not_of('/');
    // A home of "/" keeps its slash.
    text.replace(0, 1, end == std::string::npos ? "" : home.substr(0, end + 1));
  }
  // Empty quotes leave nothing to name; in both cases path keeps its old value.
  if (text.empty() || text == typed) return 0;
  *path = text;
  return 1;
}

std::string HomeDirectory() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd* account = getpwuid(getuid());
  if (account != nullptr && account->pw_dir != nullptr) return account->pw_dir;
  return "";
}
