#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/printable_text.h"

namespace {

// What is shown of the first length bytes of text (all of them by default).
std::string Shown(const std::string& text, size_t size = 256,
                  size_t length = SIZE_MAX) {
  std::string out(size, 'x');
  size_t given = length < text.size() ? length : text.size();
  size_t written = CopyPrintableText(text.data(), given, out.data(), size);
  EXPECT_EQ(out[written], '\0');
  return out.substr(0, written);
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

// Names are UTF-8 on both systems. A byte is part of a character only where
// it makes a well-formed one; any other byte of 0x80 to 0x9F is a C1 control
// to a terminal in an 8-bit mode, and the other bytes stay as they are. The
// bytes are spelt as escapes: the Windows build's literals are Shift_JIS.
TEST(PrintableText, ShowsEachByteOfAMalformedCharacterOnItsOwn) {
  const struct {
    const char* label;
    std::string text;
    std::string shown;
    size_t length = SIZE_MAX;  // bytes given, the rest lying past the end
  } cases[] = {
      // The first and last character of each length, and those around the
      // surrogates, stay.
      {"U+00A0, after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
      {"U+07FF", "\xdf\xbf", "\xdf\xbf"},
      {"U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"U+E000", "\xee\x80\x80", "\xee\x80\x80"},
      {"U+FFFF", "\xef\xbf\xbf", "\xef\xbf\xbf"},
      {"U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac.bmp",
       "\xe6\x97\xa5\xe6\x9c\xac.bmp"},
      {"0x9B inside U+669B", "\xe6\x9a\x9b", "\xe6\x9a\x9b"},
      {"an emoji", "a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
      // The C1 controls U+0080 to U+009F, and their bytes alone.
      {"U+0080", "\xc2\x80x", "?x"},
      {"U+009B (CSI)",
       "a\xc2\x9b"
       "2Jb",
       "a?2Jb"},
      {"U+009F", "x\xc2\x9f", "x?"},
      {"lone 0x9B",
       "a\x9b"
       "2Jb",
       "a?2Jb"},
      {"lone 0x80 and 0x9F", "\x80x\x9f", "?x?"},
      // Other bytes outside a character stay: Latin-1, say.
      {"Latin-1 0xE9", "caf\xe9", "caf\xe9"},
      {"lone C2 at the end", "a\xc2", "a\xc2"},
      {"C2 then ASCII",
       "\xc2"
       "A",
       "\xc2"
       "A"},
      {"0xFF", "\xff", "\xff"},
      // A control where a continuation byte belongs, at each position.
      {"ESC second of two", "\xc3\x1b[2J", "\xc3?[2J"},
      {"ESC second of three", "\xe6\x1b[2J", "\xe6?[2J"},
      {"ESC third of three", "\xe6\x97\x1b[2J", "\xe6??[2J"},
      {"ESC second of four", "\xf0\x1b", "\xf0?"},
      {"ESC third of four", "\xf0\x9f\x1b", "\xf0??"},
      {"ESC fourth of four", "\xf0\x9f\x98\x1b", "\xf0???"},
      // Another character's lead or ASCII there.
      {"a lead third of three", "\xe6\x97\xc3\xa9", "\xe6?\xc3\xa9"},
      {"a lead fourth of four", "\xf0\x9f\x98\xc3\xa9", "\xf0??\xc3\xa9"},
      {"ASCII second of two",
       "\xc3"
       "A",
       "\xc3"
       "A"},
      {"ASCII third of three",
       "\xe6\x97"
       "A",
       "\xe6?A"},
      // Overlong forms of each length, a C1 byte in each.
      {"overlong two bytes, C0", "\xc0\x9b", "\xc0?"},
      {"overlong two bytes, C1", "\xc1\x9b", "\xc1?"},
      {"overlong three bytes", "\xe0\x9b\x80", "\xe0??"},
      {"overlong four bytes", "\xf0\x8f\x9b\x80", "\xf0???"},
      // The surrogates U+D800 to U+DFFF.
      {"first surrogate", "\xed\xa0\x80", "\xed\xa0?"},
      {"last surrogate, a C1 byte last", "\xed\xbf\x9b", "\xed\xbf?"},
      // Past U+10FFFF.
      {"U+110000", "\xf4\x90\x80\x80", "\xf4???"},
      {"lead F5", "\xf5\x80\x80\x80", "\xf5???"},
      {"lead F8", "\xf8\x88\x80\x80\x80", "\xf8????"},
      // Cut short by the end of the text, or by the length given, the bytes
      // past it unread.
      {"cut by the end", "\xe6\x97", "\xe6?"},
      {"three bytes, two given", "\xe6\x97\xa5", "\xe6?", 2},
      {"four bytes, three given", "\xf0\x9f\x98\x80", "\xf0??", 3},
      {"two bytes, one given", "\xc2\xa0", "\xc2", 1},
      // The bidirectional controls, each of them, only when whole.
      {"each bidirectional control",
       "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
       "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "?????????"},
      {"U+202E cut short", "\xe2\x80\xae", "\xe2?", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.text, 256, c.length), c.shown) << c.label;
  }
}

TEST(PrintableText, StopsAtTheBufferSize) {
  EXPECT_EQ(Shown("abcdef", 4), "abc");
  EXPECT_EQ(Shown("\x1b\x1b\x1b\x1b", 3), "??");
  EXPECT_EQ(Shown("abc", 1), "");
  // Never half a character: \xe6\x97\xa5 is three bytes.
  EXPECT_EQ(Shown("ab\xe6\x97\xa5\xe6\x9c\xac", 4), "ab");
  EXPECT_EQ(Shown("ab\xe6\x97\xa5\xe6\x9c\xac", 6), "ab\xe6\x97\xa5");
  EXPECT_EQ(Shown("a\xc2\x9b"
                  "b",
                  3),
            "a?");
  char untouched = 'x';
  EXPECT_EQ(CopyPrintableText("abc", 3, &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
