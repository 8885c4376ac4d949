/*
 * Parses a length-bounded text by recursive descent into a JsonValue tree. ParseJson sets up one
 * JsonReader that every step shares; ReadValue chooses a reader by the first byte, and
 * ReadContainer calls ReadValue again for each item. A reader returns 1 with the cursor just past
 * what it took, or 0 once Fail has written the message, and callers hand that 0 straight up. After
 * a failure the tree keeps whatever was read so far.
 */
#include "bench/compare/json_read.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Nesting deeper than any report, so a hostile file cannot exhaust the
// stack.
enum { kMaxJsonDepth = 32 };

// The cursor at is the offset of the next unread byte. It must not exceed length when a reader is
// called, because remaining bytes are computed as length - at in unsigned arithmetic.
typedef struct JsonReader {
  const char* text;
  size_t length;
  size_t at;
  char* error;
  size_t errorSize;
  int failed;
} JsonReader;

// Records the first failure with the line it is on.
static int Fail(JsonReader* r, const char* what) {
  if (r->failed) return 0;
  r->failed = 1;
  int line = 1;
  for (size_t i = 0; i < r->at && i < r->length; i++)
    if (r->text[i] == '\n') line++;
  snprintf(r->error, r->errorSize, "line %d: %s", line, what);
  return 0;
}

// Bytes come back as 0 to 255, so a 0xFF byte cannot be mistaken for the -1 that means the end.
static int Peek(const JsonReader* r) {
  return r->at < r->length ? (unsigned char)r->text[r->at] : -1;
}

static void SkipSpace(JsonReader* r) {
  // strchr also matches the terminator of its list, so without the second test a NUL byte would
  // pass as white space.
  while (r->at < r->length && strchr(" \t\r\n", r->text[r->at]) &&
         r->text[r->at] != '\0')
    r->at++;
}

static int TakeWord(JsonReader* r, const char* word) {
  size_t n = strlen(word);
  // Nothing checks what follows the word: "nullx" is taken as null, and the caller then refuses
  // the x.
  if (r->length - r->at < n || memcmp(r->text + r->at, word, n) != 0)
    return Fail(r, "expected a value");
  r->at += n;
  return 1;
}

static int IsDigit(int c) { return c >= '0' && c <= '9'; }

static int TakeDigits(JsonReader* r) {
  if (!IsDigit(Peek(r))) return Fail(r, "malformed number");
  while (IsDigit(Peek(r))) r->at++;
  return 1;
}

// The grammar checked here; strtod only converts what passed it.
static int ReadNumber(JsonReader* r, JsonValue* value) {
  size_t start = r->at;
  if (Peek(r) == '-') r->at++;
  // A leading zero stands alone: "01" reads as 0 and leaves the 1 for the caller to refuse.
  if (Peek(r) == '0')
    r->at++;
  else if (!TakeDigits(r))
    return 0;
  if (Peek(r) == '.') {
    r->at++;
    if (!TakeDigits(r)) return 0;
  }
  if (Peek(r) == 'e' || Peek(r) == 'E') {
    r->at++;
    if (Peek(r) == '+' || Peek(r) == '-') r->at++;
    if (!TakeDigits(r)) return 0;
  }
  // strtod needs a terminated string, and the text is bounded only by length.
  std::string digits(r->text + start, r->at - start);
  value->kind = kJsonNumber;
  value->number = strtod(digits.c_str(), NULL);
  // Overflow such as 1e999 comes back infinite and is refused here.
  if (!std::isfinite(value->number)) return Fail(r, "number out of range");
  return 1;
}

static int ReadHex4(JsonReader* r, unsigned* code) {
  *code = 0;
  for (int i = 0; i < 4; i++) {
    int c = Peek(r);
    int digit = IsDigit(c)               ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) return Fail(r, "malformed \\u escape");
    *code = *code * 16 + (unsigned)digit;
    r->at++;
  }
  return 1;
}

// Bits are split into groups of six behind a lead byte: 0xE9 becomes 0xC3 0xA9.
static void AppendUtf8(std::string* text, unsigned code) {
  if (code < 0x80) {
    *text += (char)code;
  } else if (code < 0x800) {
    *text += (char)(0xC0 | code >> 6);
    *text += (char)(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *text += (char)(0xE0 | code >> 12);
    *text += (char)(0x80 | (code >> 6 & 0x3F));
    *text += (char)(0x80 | (code & 0x3F));
  } else {
    *text += (char)(0xF0 | code >> 18);
    *text += (char)(0x80 | (code >> 12 & 0x3F));
    *text += (char)(0x80 | (code >> 6 & 0x3F));
    *text += (char)(0x80 | (code & 0x3F));
  }
}

// After "\u": one code point, a surrogate pair joined, a lone half refused.
static int ReadUnicodeEscape(JsonReader* r, std::string* text) {
  unsigned code;
  if (!ReadHex4(r, &code)) return 0;
  if (code >= 0xDC00 && code <= 0xDFFF)
    return Fail(r, "lone surrogate in \\u escape");
  if (code >= 0xD800 && code <= 0xDBFF) {
    unsigned low;
    if (r->length - r->at < 2 || r->text[r->at] != '\\' ||
        r->text[r->at + 1] != 'u')
      return Fail(r, "lone surrogate in \\u escape");
    r->at += 2;
    if (!ReadHex4(r, &low)) return 0;
    if (low < 0xDC00 || low > 0xDFFF)
      return Fail(r, "lone surrogate in \\u escape");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  // The strings become C strings, which a NUL would cut short.
  if (code == 0) return Fail(r, "\\u0000 in a string");
  AppendUtf8(text, code);
  return 1;
}

// Call only with the cursor on the opening quote, which is skipped unchecked. Bytes from 0x20 up
// are copied as they stand, with no check that they form valid UTF-8.
static int ReadString(JsonReader* r, std::string* text) {
  r->at++;  // the opening quote
  text->clear();
  for (;;) {
    int c = Peek(r);
    if (c < 0) return Fail(r, "unterminated string");
    r->at++;
    if (c == '"') return 1;
    if (c < 0x20) {
      // Steps back so that a raw newline is reported on the line it ends, not the next one.
      r->at--;
      return Fail(r, "control character in a string");
    }
    if (c != '\\') {
      *text += (char)c;
      continue;
    }
    c = Peek(r);
    if (c < 0) return Fail(r, "unterminated string");
    r->at++;
    const char* escapes = "\"\\/bfnrt";
    const char* plain = "\"\\/\b\f\n\r\t";
    // The two lists run in parallel: 'n' is at index 5 in escapes, and plain[5] is the newline.
    // The c > 0 test keeps a NUL byte from matching the list's terminator.
    const char* found = c > 0 ? strchr(escapes, c) : NULL;
    if (c == 'u') {
      if (!ReadUnicodeEscape(r, text)) return 0;
    } else if (found != NULL) {
      *text += plain[found - escapes];
    } else {
      r->at--;
      return Fail(r, "unknown escape in a string");
    }
  }
}

static int ReadValue(JsonReader* r, JsonValue* value, int depth);

// Arrays and objects: items between open and close, separated by commas.
static int ReadContainer(JsonReader* r, JsonValue* value, int depth) {
  int object = Peek(r) == '{';
  value->kind = object ? kJsonObject : kJsonArray;
  const char* expected = object ? "expected ',' or '}'" : "expected ',' or ']'";
  // The outermost container has depth 0, so 32 levels are accepted and the 33rd is refused.
  if (depth >= kMaxJsonDepth) return Fail(r, "nested too deeply");
  r->at++;
  SkipSpace(r);
  // Only here may a container close without an item, so in "[1,]" the bracket after the comma
  // reaches ReadValue and fails.
  if (Peek(r) == (object ? '}' : ']')) {
    r->at++;
    return 1;
  }
  for (;;) {
    if (object) {
      SkipSpace(r);
      if (Peek(r) != '"') return Fail(r, "expected a name in quotes");
      std::string name;
      if (!ReadString(r, &name)) return 0;
      for (const std::string& seen : value->names)
        if (seen == name) return Fail(r, "a name given twice in one object");
      value->names.push_back(name);
      SkipSpace(r);
      if (Peek(r) != ':') return Fail(r, "expected ':'");
      r->at++;
    }
    // For an object, names and items grow in step, and JsonMember relies on names[i] belonging to
    // items[i]. The recursive call appends only to the new item's own vectors, so the pointer to
    // it stays valid.
    value->items.emplace_back();
    if (!ReadValue(r, &value->items.back(), depth + 1)) return 0;
    SkipSpace(r);
    int c = Peek(r);
    // At the end of the text this moves the cursor past length; the step back below restores it
    // before Fail.
    r->at++;
    if (c == (object ? '}' : ']')) return 1;
    if (c != ',') {
      r->at--;
      return Fail(r, expected);
    }
  }
}

static int ReadValue(JsonReader* r, JsonValue* value, int depth) {
  SkipSpace(r);
  // Null is the starting kind, so the "null" branch has only to take the word.
  value->kind = kJsonNull;
  value->number = 0;
  int c = Peek(r);
  if (c == '{' || c == '[') return ReadContainer(r, value, depth);
  if (c == '"') {
    value->kind = kJsonString;
    return ReadString(r, &value->text);
  }
  if (c == '-' || IsDigit(c)) return ReadNumber(r, value);
  if (c == 't') {
    value->kind = kJsonTrue;
    return TakeWord(r, "true");
  }
  if (c == 'f') {
    value->kind = kJsonFalse;
    return TakeWord(r, "false");
  }
  if (c == 'n') return TakeWord(r, "null");
  return Fail(r, c < 0 ? "unexpected end" : "expected a value");
}

int ParseJson(const char* text, size_t length, JsonValue* value, char* error,
              size_t errorSize) {
  JsonReader r = {text, length, 0, error, errorSize, 0};
  *value = JsonValue{};
  if (!ReadValue(&r, value, 0)) return 0;
  SkipSpace(&r);
  // Trailing white space is fine, but a second value, as in "{} 1", is an error.
  if (r.at != length) return Fail(&r, "more after the end of the value");
  return 1;
}

// Accepting null lets lookups be chained without a check at each level. The result points into
// object's items, so it lasts only while they are unchanged.
const JsonValue* JsonMember(const JsonValue* object, const char* name) {
  if (object == NULL || object->kind != kJsonObject) return NULL;
  for (size_t i = 0; i < object->names.size(); i++)
    if (object->names[i] == name) return &object->items[i];
  return NULL;
}
