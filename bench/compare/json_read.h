#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A JSON text read back: the bench's own reports, so strict JSON (RFC 8259)
// and nothing more; no comments, trailing commas, NaN or repeated names.

enum JsonKind {
  kJsonNull,
  kJsonFalse,
  kJsonTrue,
  kJsonNumber,
  kJsonString,
  kJsonArray,
  kJsonObject
};

typedef struct JsonValue {
  JsonKind kind;
  double number;
  std::string text;                // a string, as UTF-8
  std::vector<std::string> names;  // an object's names, in order
  std::vector<JsonValue> items;    // an array's items, an object's values
} JsonValue;

// Reads the JSON text of length bytes into *value. Returns 1, or 0 with
// error holding where and what ("line 3: expected ',' or '}'").
int ParseJson(const char* text, size_t length, JsonValue* value, char* error,
              size_t errorSize);

// The value object holds under name, or null (also when object is none).
const JsonValue* JsonMember(const JsonValue* object, const char* name);
