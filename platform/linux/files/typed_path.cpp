/*
 * Narrows the typed line with two indexes, first past the blanks and then past one pair of quotes,
 * and builds the result in a local PathText that is copied out only when it differs from the
 * input. The home comes from the caller; HomeDirectory can supply it, and its "" leaves a leading
 * "~/" unexpanded.
 */
#include "platform/linux/files/typed_path.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int IsBlank(char c) { return c == ' ' || c == '\t'; }

int ReadTypedPath(const PathText* typed, const char* home, PathText* path) {
  if (typed->length > typed->kept) return 0;
  const char* text = typed->text;
  size_t first = 0;
  size_t end = typed->kept;
  while (first < end && IsBlank(text[first])) ++first;
  // Blanks alone end here, so the backward scan below needs no bound: it stops at text[first] at
  // the latest.
  if (first == end) return 0;
  while (IsBlank(text[end - 1])) --end;
  if (end - first >= 2 && (text[first] == '\'' || text[first] == '"') &&
      text[end - 1] == text[first]) {
    ++first;
    --end;
  }
  PathText reading;
  ClearPathText(&reading);
  if (end - first >= 2 && text[first] == '~' && text[first + 1] == '/' &&
      home[0] != '\0') {
    // A home of "/" keeps its slash: the one after the '~'.
    size_t homeLength = strlen(home);
    while (homeLength > 0 && home[homeLength - 1] == '/') --homeLength;
    AppendPathText(&reading, home, homeLength);
    // Only the '~' is skipped, its slash joins the two parts: home "/home/me/" and "~/a.bmp" give
    // "/home/me/a.bmp".
    ++first;
  }
  AppendPathText(&reading, text + first, end - first);
  if (reading.length == 0) return 0;
  if (reading.length == typed->length &&
      memcmp(reading.text, typed->text, typed->length) == 0) {
    return 0;
  }
  *path = reading;
  return 1;
}

const char* HomeDirectory(void) {
  const char* home = getenv("HOME");
  if (home != NULL && home[0] != '\0') return home;
  struct passwd* account = getpwuid(getuid());
  if (account != NULL && account->pw_dir != NULL) return account->pw_dir;
  return "";
}
