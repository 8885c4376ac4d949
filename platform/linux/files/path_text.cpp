#include "platform/linux/files/path_text.h"

#include <string.h>

void ClearPathText(PathText* path) {
  path->text[0] = '\0';
  path->kept = 0;
  path->length = 0;
}

void AppendPathText(PathText* path, const char* bytes, size_t length) {
  size_t taken = 0;
  // Once cut, the rest is only counted: what is kept stays the text's start.
  if (path->length == path->kept) {
    size_t room = sizeof path->text - 1 - path->kept;
    taken = length < room ? length : room;
  }
  memcpy(path->text + path->kept, bytes, taken);
  path->kept += taken;
  path->text[path->kept] = '\0';
  path->length += length;
}

void ShortenPathText(PathText* path, size_t length) {
  path->length = length;
  if (path->kept > length) path->kept = length;
  path->text[path->kept] = '\0';
}
