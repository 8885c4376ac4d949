// Text from outside the program (a file name, a path, a display name) goes to
// the terminal inside messages. A control character in it would act on the
// terminal instead of being shown: an escape sequence can retitle or clear
// it, a carriage return overwrite the line. So each one is shown as '?'.
#pragma once

#include <cstddef>

// Whether the character at text[i] is a control character; *width gets its
// length in bytes.
static inline int IsControlCharacter(const unsigned char* text, size_t length,
                                     size_t i, size_t* width) {
  *width = 1;
  unsigned char c = text[i];
  if (c < 0x20 || c == 0x7F) return 1;
#ifndef _WIN32
  // Names are UTF-8 here, where C2 80 to C2 9F are the C1 controls U+0080 to
  // U+009F, which terminals obey like escape sequences. In a Shift_JIS name
  // on Windows bytes 0x80 to 0x9F begin ordinary characters.
  if (c == 0xC2 && i + 1 < length && text[i + 1] >= 0x80 &&
      text[i + 1] <= 0x9F) {
    *width = 2;
    return 1;
  }
#else
  (void)length;
#endif
  return 0;
}

// Copies length bytes of text (NUL bytes included) into out, of size bytes
// with its NUL, each control character as one '?'. When out is too small the
// copy ends before the first character that does not fit whole. Returns the
// number of bytes before the NUL.
static inline size_t CopyPrintableText(const char* text, size_t length,
                                       char* out, size_t size) {
  if (size == 0) return 0;
  const unsigned char* in = (const unsigned char*)text;
  size_t written = 0;
  size_t i = 0;
  while (i < length && written + 1 < size) {
    size_t width;
    if (IsControlCharacter(in, length, i, &width)) {
      out[written++] = '?';
    } else {
      out[written++] = (char)in[i];
    }
    i += width;
  }
#ifndef _WIN32
  // Cut inside a UTF-8 sequence: drop the part of it that was copied.
  if (i < length && (in[i] & 0xC0) == 0x80) {
    while (written > 0 && ((unsigned char)out[written - 1] & 0xC0) == 0x80) {
      --written;
    }
    if (written > 0 && (unsigned char)out[written - 1] >= 0xC0) --written;
  }
#endif
  out[written] = '\0';
  return written;
}
