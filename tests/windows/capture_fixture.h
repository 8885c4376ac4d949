#pragma once

// Captures the bytes a piece of code writes to standard output and standard
// error, exactly as they reach a file: the streams stay in text mode, so each
// line end arrives as CR LF, as from any Windows console program.

#include <functional>
#include <string>

struct CapturedOutput {
  std::string out;
  std::string err;
};

CapturedOutput CaptureOutput(const std::function<void()>& run);

// "83 74 0A" -> the three bytes.
std::string FromHex(const char* hex);

// The other way, so a failed comparison shows readable bytes.
std::string Hex(const std::string& bytes);
