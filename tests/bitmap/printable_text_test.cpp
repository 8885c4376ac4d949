#include <gtest/gtest.h>

#include <string>

#include "platform/printable_text.h"

namespace {

std::string Shown(const std::string& text, size_t size = 256) {
  std::string out(size, 'x');
  size_t length = CopyPrintableText(text.data(), text.size(), out.data(), size);
  EXPECT_EQ(out[length], '\0');
  return out.substr(0, length);
}

struct PrintableCase {
  const char* label;
  std::string text;
  std::string shown;
};

// What every platform shows in place of the control bytes of a name.
TEST(PrintableText, ShowsControlBytesAsQuestionMarks) {
  const PrintableCase cases[] = {
      {"plain", "photo.old.bmp", "photo.old.bmp"},
      {"title change", "\x1b]0;owned\x07x.bmp", "?]0;owned?x.bmp"},
      {"screen clear", "\x1b[2J\x1b[Ha.bmp", "?[2J?[Ha.bmp"},
      {"carriage return", "evil\rgood.bmp", "evil?good.bmp"},
      {"line feed and tab", "a\nb\tc.bmp", "a?b?c.bmp"},
      {"delete", "a\x7f.bmp", "a?.bmp"},
      {"0x1F is the last control, 0x20 none", "a\x1f b.bmp", "a? b.bmp"},
      {"NUL inside", std::string("a\0b", 3), "a?b"},
      {"space and tilde stay", " ~x~ ", " ~x~ "},
      {"empty", "", ""},
      // Bidirectional controls, which reorder the rest of the line; UTF-8
      // on every platform, so spelt as bytes.
      {"right-to-left override U+202E", "evil\xe2\x80\xaegnp.bmp",
       "evil?gnp.bmp"},
      {"embedding U+202A", "\xe2\x80\xaax", "?x"},
      {"isolates U+2066 and U+2069", "\xe2\x81\xa6x\xe2\x81\xa9", "?x?"},
      // Their neighbours are ordinary characters.
      {"U+2029 and U+202F stay", "\xe2\x80\xa9\xe2\x80\xaf",
       "\xe2\x80\xa9\xe2\x80\xaf"},
      {"U+2065 and U+206A stay", "\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const PrintableCase& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.label;
  }
}

TEST(PrintableText, StopsAtTheBufferSize) {
  EXPECT_EQ(Shown("abcdef", 4), "abc");
  EXPECT_EQ(Shown("\x1b\x1b\x1b\x1b", 3), "??");
  EXPECT_EQ(Shown("abc", 1), "");
  char untouched = 'x';
  EXPECT_EQ(CopyPrintableText("abc", 3, &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
