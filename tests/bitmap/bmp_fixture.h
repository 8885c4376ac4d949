#pragma once

// Builds small BMP files in memory for the loader's tests.

#include <cstdint>
#include <string>
#include <vector>

struct BmpShape {
  int32_t width = 8;
  int32_t height = 3;
  uint16_t bitCount = 32;
  uint32_t compression = 0;  // BI_RGB
  uint32_t infoSize = 40;
  uint32_t clrUsed = 0;           // colour table entries declared
  bool masksAfterHeader = false;  // three DWORD masks after a 40-byte header
  int64_t offBits = -1;           // -1: right after headers and masks
  int64_t declaredSize = -1;      // -1: the real size
  size_t pixelBytes = SIZE_MAX;   // SIZE_MAX: width * height * 4
  size_t trailing = 0;            // bytes after the declared end
  uint8_t seed = 1;               // varies the pixel bytes
};

// A default shape with some fields changed: Shape([](BmpShape& s) { ... }).
inline BmpShape Shape(void (*edit)(BmpShape&)) {
  BmpShape s;
  edit(s);
  return s;
}

inline void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = (uint8_t)v;
  out[at + 1] = (uint8_t)(v >> 8);
}

inline void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
}

// Pixel byte i of a fixture with the given seed.
inline uint8_t FixturePixel(size_t i, uint8_t seed) {
  return (uint8_t)(i * 37u + seed * 101u + (i >> 8));
}

inline std::vector<uint8_t> MakeBmp(const BmpShape& s) {
  size_t headers = 14 + s.infoSize + (s.masksAfterHeader ? 12 : 0);
  size_t off = s.offBits < 0 ? headers : (size_t)s.offBits;
  size_t pixels = s.pixelBytes != SIZE_MAX
                      ? s.pixelBytes
                      : (size_t)((int64_t)s.width * s.height * 4);
  size_t total = (off > headers ? off : headers) + pixels;
  std::vector<uint8_t> out(total + s.trailing, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutLe32(out, 2,
          s.declaredSize < 0 ? (uint32_t)total : (uint32_t)s.declaredSize);
  PutLe32(out, 10, (uint32_t)off);
  PutLe32(out, 14, s.infoSize);
  PutLe32(out, 18, (uint32_t)s.width);
  PutLe32(out, 22, (uint32_t)s.height);
  PutLe16(out, 26, 1);
  PutLe16(out, 28, s.bitCount);
  PutLe32(out, 30, s.compression);
  PutLe32(out, 46, s.clrUsed);
  if (s.masksAfterHeader || s.infoSize >= 52) {
    size_t at = 14 + 40;
    PutLe32(out, at, 0x00FF0000);
    PutLe32(out, at + 4, 0x0000FF00);
    PutLe32(out, at + 8, 0x000000FF);
  }
  for (size_t i = 0; i < pixels && off + i < total; i++)
    out[off + i] = FixturePixel(i, s.seed);
  for (size_t i = 0; i < s.trailing; i++) out[total + i] = 0xEE;
  return out;
}
