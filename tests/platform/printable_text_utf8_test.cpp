#include <gtest/gtest.h>

#include <string>

#include "platform/printable_text.h"

namespace {

std::string Shown(const std::string& text, size_t size = 256) {
  std::string out(size, 'x');
  out.resize(CopyPrintableText(text.data(), text.size(), out.data(), size));
  return out;
}

// Names are UTF-8 on Linux, where the C1 controls are two bytes each, and
// a byte of their range outside a character is one as well.
TEST(PrintableTextUtf8, ShowsC1ControlsAsOneQuestionMark) {
  const struct {
    const char* label;
    const char* text;
    const char* shown;
  } cases[] = {
      {"CSI (U+009B)",
       "a\xc2\x9b"
       "2Jb",
       "a?2Jb"},
      {"U+0080", "\xc2\x80x", "?x"},
      {"U+009F", "x\xc2\x9f", "x?"},
      {"no-break space U+00A0 stays",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"Japanese stays", "日本語の画像.bmp", "日本語の画像.bmp"},
      {"four-byte character stays", "a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
      {"lone CSI byte 0x9B",
       "a\x9b"
       "2Jb",
       "a?2Jb"},
      {"lone 0x80 and 0x9F", "\x80x\x9f", "?x?"},
      {"a character cut short", "\xe6\x97", "\xe6?"},
      {"C1 byte after an overlong lead", "\xc0\x9b", "\xc0?"},
      {"C1 byte after a surrogate's lead", "\xed\xa0\x80", "\xed\xa0?"},
      {"Latin-1 byte 0xE9 stays", "caf\xe9", "caf\xe9"},
      {"lone C2 at the end stays", "a\xc2", "a\xc2"},
      {"C2 then ASCII stays",
       "\xc2"
       "A",
       "\xc2"
       "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.text), c.shown) << c.label;
  }
}

// A cut never leaves half a character for the terminal to garble.
TEST(PrintableTextUtf8, CutsBeforeACharacterThatDoesNotFit) {
  EXPECT_EQ(Shown("ab日本", 4), "ab");  // 日 is 3 bytes, 2 fit
  EXPECT_EQ(Shown("ab日本", 6), "ab日");
  EXPECT_EQ(Shown("a\xc2\x9b"
                  "b",
                  3),
            "a?");
}

}  // namespace
