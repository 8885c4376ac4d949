// Text from outside the program (a file name, a path, a display name) goes to
// the terminal inside messages. A control character in it would act on the
// terminal instead of being shown: an escape sequence can retitle or clear
// it, a carriage return overwrite the line. The bidirectional embedding,
// override and isolate controls reorder what follows them on the line, so a
// name could seem to be another. So each one is shown as '?'.
#pragma once

#include <cstddef>
#include <cstring>

// The length of the well-formed UTF-8 character at text[i] (no overlong
// form, no surrogate, nothing past U+10FFFF), or 0 when there is none.
static inline size_t Utf8CharacterLength(const unsigned char* text,
                                         size_t length, size_t i) {
  unsigned char c = text[i];
  size_t n;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length - i < n || text[i + 1] < low || text[i + 1] > high) return 0;
  for (size_t k = 2; k < n; k++)
    if ((text[i + k] & 0xC0) != 0x80) return 0;
  return n;
}

// Whether the character at text[i] is a control character (a bidirectional
// one included); *width gets its length in bytes.
static inline int IsControlCharacter(const unsigned char* text, size_t length,
                                     size_t i, size_t* width) {
  *width = 1;
  unsigned char c = text[i];
  if (c < 0x20 || c == 0x7F) return 1;
  // Names are UTF-8, where C2 80 to C2 9F are the C1 controls U+0080 to
  // U+009F, which terminals obey like escape sequences; a byte 0x80 to 0x9F
  // outside a character is the same control to a terminal in an 8-bit mode.
  size_t n = Utf8CharacterLength(text, length, i);
  if (n == 0) return c >= 0x80 && c <= 0x9F;
  *width = n;
  if (c == 0xC2) return text[i + 1] <= 0x9F;
  // U+202A to U+202E (E2 80 AA to AE) and U+2066 to U+2069 (E2 81 A6 to A9).
  if (c == 0xE2 && text[i + 1] == 0x80)
    return text[i + 2] >= 0xAA && text[i + 2] <= 0xAE;
  if (c == 0xE2 && text[i + 1] == 0x81)
    return text[i + 2] >= 0xA6 && text[i + 2] <= 0xA9;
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
  while (i < length) {
    size_t width;
    int control = IsControlCharacter(in, length, i, &width);
    size_t shown = control ? 1 : width;
    if (written + shown >= size) break;
    if (control) {
      out[written] = '?';
    } else {
      memcpy(out + written, in + i, width);
    }
    written += shown;
    i += width;
  }
  out[written] = '\0';
  return written;
}
