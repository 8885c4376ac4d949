#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "platform/linux/window/dib_convert.h"

namespace {

// An info block as the payload holds it: the header, then room for masks.
std::vector<BYTE> MakeInfo(DWORD size, LONG width, LONG height,
                           DWORD compression, uint32_t red = 0,
                           uint32_t green = 0, uint32_t blue = 0) {
  std::vector<BYTE> bytes(size < 40 ? 52 : size + 12, 0);
  BITMAPINFOHEADER header = {};
  header.biSize = size;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = compression;
  memcpy(bytes.data(), &header, sizeof header);
  uint32_t masks[3] = {red, green, blue};
  memcpy(bytes.data() + 40, masks, sizeof masks);
  return bytes;
}

const BITMAPINFO* AsInfo(const std::vector<BYTE>& bytes) {
  return (const BITMAPINFO*)bytes.data();
}

// Pixels as little-endian DWORDs, in memory order.
std::vector<BYTE> MakeBits(const std::vector<uint32_t>& pixels) {
  std::vector<BYTE> bits;
  for (uint32_t p : pixels) {
    bits.push_back((BYTE)p);
    bits.push_back((BYTE)(p >> 8));
    bits.push_back((BYTE)(p >> 16));
    bits.push_back((BYTE)(p >> 24));
  }
  return bits;
}

// The whole image as 0x00RRGGBB values, top row first.
void ConvertRows(const DibLayout& layout, const BYTE* bits, uint32_t* rgb) {
  for (int row = 0; row < layout.height; ++row) {
    ConvertDibRow(&layout, bits, row, rgb + (size_t)row * layout.width);
  }
}

// A 0x00RRGGBB colour as a pixel value in the format the masks describe.
uint32_t PackRgb(const PixelMasks& masks, uint32_t rgb) {
  PixelPackTable pack;
  FillPixelPackTable(&masks, &pack);
  return pack.red[rgb >> 16] | pack.green[(rgb >> 8) & 0xFF] |
         pack.blue[rgb & 0xFF];
}

std::vector<uint32_t> Convert(const std::vector<BYTE>& info,
                              const std::vector<BYTE>& bits) {
  DibLayout layout;
  EXPECT_EQ(ReadDibLayout(AsInfo(info), &layout), 1);
  std::vector<uint32_t> rgb((size_t)layout.width * layout.height + 1,
                            0xDEADBEEF);
  ConvertRows(layout, bits.data(), rgb.data());
  EXPECT_EQ(rgb.back(), 0xDEADBEEF) << "wrote past the image";
  rgb.pop_back();
  return rgb;
}

TEST(DibConvertTest, BiRgbIsBlueGreenRedAndRowOrderFollowsHeightSign) {
  // Memory order: row A then row B. The fourth byte must be ignored.
  std::vector<BYTE> bits = {
      0x01, 0x02, 0x03, 0xEE, 0x04, 0x05, 0x06, 0xEE,  // row A
      0x11, 0x12, 0x13, 0xEE, 0x14, 0x15, 0x16, 0xEE,  // row B
  };
  const uint32_t rowA[2] = {0x030201, 0x060504};
  const uint32_t rowB[2] = {0x131211, 0x161514};

  // Positive height: the first row in memory is the bottom one.
  std::vector<uint32_t> bottomUp = Convert(MakeInfo(40, 2, 2, BI_RGB), bits);
  EXPECT_EQ(bottomUp,
            (std::vector<uint32_t>{rowB[0], rowB[1], rowA[0], rowA[1]}));
  std::vector<uint32_t> topDown = Convert(MakeInfo(40, 2, -2, BI_RGB), bits);
  EXPECT_EQ(topDown,
            (std::vector<uint32_t>{rowA[0], rowA[1], rowB[0], rowB[1]}));
  // A larger header changes nothing for BI_RGB.
  EXPECT_EQ(Convert(MakeInfo(124, 2, -2, BI_RGB), bits), topDown);
}

struct MaskCase {
  const char* name;
  DWORD headerSize;
  uint32_t red, green, blue;
  uint32_t pixel;
  uint32_t rgb;
};

TEST(DibConvertTest, BitfieldsMasksAreReadAndScaledToEightBits) {
  const MaskCase cases[] = {
      // Masks after a 40-byte header, in R, G, B byte order.
      {"rgbx after header", 40, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00112233,
       0x332211},
      // Inside a V5 header, 10 bits each: top 8 bits kept.
      {"10-10-10 in V5", 124, 0x3FF00000, 0x000FFC00, 0x000003FF,
       (0x3FFu << 20) | (0x200u << 10) | 0x1FFu, 0xFF807F},
      // 5-6-5 in a 32-bit pixel: bits repeated, so full stays full.
      {"5-6-5 after header", 40, 0xF800, 0x07E0, 0x001F,
       (31u << 11) | (32u << 5) | 16u, 0xFF8284},
      {"5-6-5 zero and full", 40, 0xF800, 0x07E0, 0x001F, (63u << 5), 0x00FF00},
      // High masks inside a V4 header; the low byte is unused.
      {"bgr high in V4", 108, 0x0000FF00, 0x00FF0000, 0xFF000000, 0xAABBCC00,
       0xCCBBAA},
      // One bit per channel.
      {"1-1-1", 52, 0x4, 0x2, 0x1, 0x5, 0xFF00FF},
      // A 16-bit red channel.
      {"16-8-8", 56, 0xFFFF0000, 0x0000FF00, 0x000000FF, 0x80010000 | 0x7F01,
       0x807F01},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> info =
        MakeInfo(c.headerSize, 1, 1, BI_BITFIELDS, c.red, c.green, c.blue);
    EXPECT_EQ(Convert(info, MakeBits({c.pixel})),
              (std::vector<uint32_t>{c.rgb}));
  }
}

TEST(DibConvertTest, RefusesWhatItCannotDraw) {
  std::vector<BYTE> bitCount24 = MakeInfo(40, 4, 4, BI_RGB);
  ((BITMAPINFOHEADER*)bitCount24.data())->biBitCount = 24;
  struct RefusedCase {
    const char* name;
    std::vector<BYTE> info;
  } cases[] = {
      {"24 bits", bitCount24},
      {"run-length compression", MakeInfo(40, 4, 4, 1)},
      {"alpha bitfields", MakeInfo(56, 4, 4, 6, 0xFF0000, 0xFF00, 0xFF)},
      {"core header", MakeInfo(12, 4, 4, BI_RGB)},
      {"zero mask", MakeInfo(40, 4, 4, BI_BITFIELDS, 0xFF0000, 0, 0xFF)},
      {"split mask",
       MakeInfo(40, 4, 4, BI_BITFIELDS, 0xF0F00000, 0xFF00, 0xFF)},
      {"overlapping masks",
       MakeInfo(40, 4, 4, BI_BITFIELDS, 0xFFFF00, 0xFF00, 0xFF)},
      {"masks in a 44-byte header",
       MakeInfo(44, 4, 4, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF)},
      {"negative width", MakeInfo(40, -4, 4, BI_RGB)},
      {"too wide", MakeInfo(40, 32768, 1, BI_RGB)},
      {"too high", MakeInfo(40, 1, -32768, BI_RGB)},
      {"most negative height", MakeInfo(40, 4, INT32_MIN, BI_RGB)},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DibLayout layout;
    EXPECT_EQ(ReadDibLayout(AsInfo(c.info), &layout), 0);
  }
  DibLayout layout;
  // The largest side X can take is still fine.
  EXPECT_EQ(ReadDibLayout(AsInfo(MakeInfo(40, 32767, -32767, BI_RGB)), &layout),
            1);
}

TEST(DibConvertTest, EmptyImagesConvertToNothing) {
  const LONG sizes[][2] = {{0, 0}, {4, 0}, {0, 3}, {0, -3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    EXPECT_TRUE(Convert(MakeInfo(40, size[0], size[1], BI_RGB), {}).empty());
  }
}

TEST(DibConvertTest, PackingFitsTheTargetMasks) {
  struct PackCase {
    const char* name;
    uint32_t red, green, blue;
    uint32_t rgb;
    uint32_t pixel;
  } cases[] = {
      {"8-8-8", 0xFF0000, 0xFF00, 0xFF, 0x123456, 0x123456},
      {"8-8-8 reversed", 0xFF, 0xFF00, 0xFF0000, 0x123456, 0x563412},
      // 5-6-5 keeps the top bits.
      {"5-6-5", 0xF800, 0x07E0, 0x001F, 0xFFFFFF, 0xFFFF},
      {"5-6-5 mid", 0xF800, 0x07E0, 0x001F, 0x808080,
       (16u << 11) | (32u << 5) | 16u},
      // 10 bits repeat the top ones, so white is all ones.
      {"10-10-10 white", 0x3FF00000, 0xFFC00, 0x3FF, 0xFFFFFF, 0x3FFFFFFF},
      {"10-10-10 mid", 0x3FF00000, 0xFFC00, 0x3FF, 0x800001,
       (0x202u << 20) | 0x000u | 0x004u},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    PixelMasks masks;
    ASSERT_EQ(ReadPixelMasks(c.red, c.green, c.blue, &masks), 1);
    EXPECT_EQ(PackRgb(masks, c.rgb), c.pixel);
  }
}

// Random headers: whatever is accepted must be drawable, full channels must
// come out full and empty ones empty, and with 8 or more bits a channel
// packed and read back is the colour itself.
TEST(DibConvertTest, RandomHeadersGiveConsistentLayouts) {
  std::mt19937 generator(12345);
  const DWORD sizes[] = {12, 40, 44, 52, 56, 108, 124};
  const DWORD compressions[] = {BI_RGB, BI_BITFIELDS, 1, 6};
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    // Masks are usually runs, sometimes anything.
    uint32_t masks[3];
    for (uint32_t& mask : masks) {
      int width = (int)(generator() % 33);
      int shift = (int)(generator() % 32);
      uint32_t run = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
      mask = generator() % 8 == 0 ? (uint32_t)generator() : run << shift;
    }
    std::vector<BYTE> info =
        MakeInfo(sizes[generator() % 7], (LONG)(generator() % 9) - 1,
                 (LONG)(generator() % 9) - 4, compressions[generator() % 4],
                 masks[0], masks[1], masks[2]);
    DibLayout layout;
    if (!ReadDibLayout(AsInfo(info), &layout)) continue;
    ++accepted;
    const PixelMasks& m = layout.masks;
    ASSERT_EQ(m.red.mask & m.green.mask, 0u);
    ASSERT_EQ(m.red.mask & m.blue.mask, 0u);
    ASSERT_EQ(m.green.mask & m.blue.mask, 0u);
    ASSERT_GE(layout.width, 0);
    ASSERT_GE(layout.height, 0);

    size_t count = (size_t)layout.width * layout.height;
    std::vector<BYTE> full = MakeBits(std::vector<uint32_t>(count, ~0u));
    std::vector<BYTE> empty = MakeBits(std::vector<uint32_t>(count, 0u));
    std::vector<uint32_t> rgb(count);
    ConvertRows(layout, full.data(), rgb.data());
    for (uint32_t c : rgb) ASSERT_EQ(c, 0xFFFFFFu);
    ConvertRows(layout, empty.data(), rgb.data());
    for (uint32_t c : rgb) ASSERT_EQ(c, 0u);

    if (count > 0 && m.red.bits >= 8 && m.green.bits >= 8 && m.blue.bits >= 8) {
      uint32_t colour = (uint32_t)generator() & 0xFFFFFF;
      std::vector<BYTE> bits =
          MakeBits(std::vector<uint32_t>(count, PackRgb(m, colour)));
      ConvertRows(layout, bits.data(), rgb.data());
      ASSERT_EQ(rgb[0], colour);
    }
  }
  EXPECT_GT(accepted, 1000);  // the generator does reach the accepting paths
}

// A row of three pixels of 0x123456 (and a spare byte) written into an
// XImage of each pixel format and byte order: servers that put the most
// significant byte first are drawn as exactly as the others.
TEST(DibConvertTest, FillsImageRowsInTheServersFormatAndByteOrder) {
  struct FormatCase {
    const char* name;
    int depth;
    int bitsPerPixel;
    int byteOrder;
    unsigned long red, green, blue;
    std::vector<BYTE> pixel;  // as the image holds one
  } cases[] = {
      {"5-6-5 MSB", 16, 16, MSBFirst, 0xF800, 0x07E0, 0x001F, {0x11, 0xAA}},
      {"5-6-5 LSB", 16, 16, LSBFirst, 0xF800, 0x07E0, 0x001F, {0xAA, 0x11}},
      {"5-5-5 MSB", 15, 16, MSBFirst, 0x7C00, 0x03E0, 0x001F, {0x08, 0xCA}},
      {"5-5-5 LSB", 15, 16, LSBFirst, 0x7C00, 0x03E0, 0x001F, {0xCA, 0x08}},
      {"8-8-8 in 32 MSB",
       24,
       32,
       MSBFirst,
       0xFF0000,
       0xFF00,
       0xFF,
       {0x00, 0x12, 0x34, 0x56}},
      // The DIB's own pixels, spare byte and all.
      {"8-8-8 in 32 LSB",
       24,
       32,
       LSBFirst,
       0xFF0000,
       0xFF00,
       0xFF,
       {0x56, 0x34, 0x12, 0xA5}},
      {"8-8-8 in 24 MSB",
       24,
       24,
       MSBFirst,
       0xFF0000,
       0xFF00,
       0xFF,
       {0x12, 0x34, 0x56}},
      {"8-8-8 in 24 LSB",
       24,
       24,
       LSBFirst,
       0xFF0000,
       0xFF00,
       0xFF,
       {0x56, 0x34, 0x12}},
      {"10-10-10 MSB",
       30,
       32,
       MSBFirst,
       0x3FF00000,
       0xFFC00,
       0x3FF,
       {0x04, 0x83, 0x41, 0x59}},
      {"10-10-10 LSB",
       30,
       32,
       LSBFirst,
       0x3FF00000,
       0xFFC00,
       0x3FF,
       {0x59, 0x41, 0x83, 0x04}},
      {"3-3-2", 8, 8, MSBFirst, 0xE0, 0x1C, 0x03, {0x05}},
  };
  const int width = 3;
  std::vector<BYTE> bits = MakeBits({0xA5123456, 0xA5123456, 0xA5123456});
  DibLayout layout;
  ASSERT_EQ(ReadDibLayout(AsInfo(MakeInfo(40, width, -1, BI_RGB)), &layout), 1);
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    size_t bytes = c.pixel.size();
    int bytesPerLine = (int)((width * bytes + 3) / 4 * 4);
    std::vector<BYTE> data((size_t)bytesPerLine, 0xEE);
    XImage image;
    memset(&image, 0, sizeof image);
    image.width = width;
    image.height = 1;
    image.format = ZPixmap;
    image.data = (char*)data.data();
    image.byte_order = c.byteOrder;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = c.byteOrder;
    image.bitmap_pad = 32;
    image.depth = c.depth;
    image.bytes_per_line = bytesPerLine;
    image.bits_per_pixel = c.bitsPerPixel;
    image.red_mask = c.red;
    image.green_mask = c.green;
    image.blue_mask = c.blue;
    ASSERT_NE(XInitImage(&image), 0);
    PixelMasks masks;
    ASSERT_EQ(ReadPixelMasks((uint32_t)c.red, (uint32_t)c.green,
                             (uint32_t)c.blue, &masks),
              1);
    PixelPackTable pack;
    FillPixelPackTable(&masks, &pack);
    std::vector<uint32_t> rgbRow(width);
    FillImageRows(&layout, bits.data(), 0, 1, &pack, &image, rgbRow.data());
    std::vector<BYTE> expected;
    for (int x = 0; x < width; ++x) {
      expected.insert(expected.end(), c.pixel.begin(), c.pixel.end());
    }
    expected.resize((size_t)bytesPerLine, 0xEE);  // the row's padding stays
    EXPECT_EQ(data, expected);
  }
}

}  // namespace
