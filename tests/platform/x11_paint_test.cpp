// A known DIB painted through the message loop and read back from the
// server, on screens of several depths.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/x11_display.h"
#include "xvfb_fixture.h"
#include <X11/Xutil.h>

namespace {

const int kPumpTimeoutMs = 5000;
const int kWidth = 4;
const int kHeight = 2;
// The picture as seen on screen, top row first.
const uint32_t kPicture[kHeight][kWidth] = {
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
    {0x000000, 0x808080, 0x123456, 0xC0FFEE},
};

enum DibKind { kBiRgbBottomUp, kBitfieldsTopDownV5 };

struct PaintedDib {
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
};

void AppendPixel(std::vector<BYTE>* bits, uint32_t pixel) {
  for (int shift = 0; shift < 32; shift += 8) {
    bits->push_back((BYTE)(pixel >> shift));
  }
}

PaintedDib MakePicture(DibKind kind) {
  PaintedDib dib;
  BITMAPINFOHEADER header = {};
  header.biSize = kind == kBiRgbBottomUp ? 40 : 124;
  header.biWidth = kWidth;
  header.biHeight = kind == kBiRgbBottomUp ? kHeight : -kHeight;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = kind == kBiRgbBottomUp ? BI_RGB : BI_BITFIELDS;
  dib.info.assign(header.biSize, 0);
  memcpy(dib.info.data(), &header, sizeof header);
  // Red in the low byte: the opposite of BI_RGB.
  const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  if (kind == kBitfieldsTopDownV5) memcpy(&dib.info[40], masks, sizeof masks);

  for (int row = 0; row < kHeight; ++row) {
    int y = kind == kBiRgbBottomUp ? kHeight - 1 - row : row;
    for (int x = 0; x < kWidth; ++x) {
      uint32_t rgb = kPicture[y][x];
      uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      // BI_RGB's fourth byte is noise that must not show.
      AppendPixel(&dib.bits, kind == kBiRgbBottomUp
                                 ? (0xA5u << 24) | (r << 16) | (g << 8) | b
                                 : (b << 16) | (g << 8) | r);
    }
  }
  return dib;
}

int CountMaskBits(unsigned long mask, int* shift) {
  *shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++*shift;
  }
  int bits = 0;
  for (; mask & 1; mask >>= 1) ++bits;
  return bits;
}

// The channel's 8-bit colour, as far as a channel of this width holds it.
void ExpectChannel(const char* name, unsigned long pixel, unsigned long mask,
                   uint32_t colour) {
  int shift;
  int bits = CountMaskBits(mask, &shift);
  uint32_t value = (uint32_t)((pixel & mask) >> shift);
  if (bits >= 8) {
    EXPECT_EQ(value >> (bits - 8), colour) << name;
  } else {
    EXPECT_EQ(value, colour >> (8 - bits)) << name;
  }
}

// Reads the client area back through the other connection.
void ExpectPicture(Display* observer, Window xid) {
  XSync(GetX11Display(), False);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer, xid, &attributes));
  Visual* visual = attributes.visual;
  XImage* image =
      XGetImage(observer, xid, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      unsigned long pixel = XGetPixel(image, x, y);
      uint32_t rgb = kPicture[y][x];
      ExpectChannel("red", pixel, visual->red_mask, rgb >> 16);
      ExpectChannel("green", pixel, visual->green_mask, (rgb >> 8) & 0xFF);
      ExpectChannel("blue", pixel, visual->blue_mask, rgb & 0xFF);
    }
  }
  XDestroyImage(image);
}

bool HasPainted(void) { return CountLogged(WM_PAINT) > 0; }
bool HasPaintedTwice(void) { return CountLogged(WM_PAINT) > 1; }

struct PaintCase {
  int depth;
  DibKind kind;
};

void PrintTo(const PaintCase& c, std::ostream* out) {
  *out << "depth " << c.depth
       << (c.kind == kBiRgbBottomUp ? ", BI_RGB" : ", V5 bitfields");
}

class X11PaintTest : public XvfbTest,
                     public ::testing::WithParamInterface<PaintCase> {
 protected:
  void SetUp() override {
    depth_ = GetParam().depth;
    XvfbTest::SetUp();
  }
};

TEST_P(X11PaintTest, ShowsTheDibAsItsHeaderDescribesIt) {
  unsigned long errors = GetX11ErrorCount();
  PaintedDib dib = MakePicture(GetParam().kind);
  g_windowLog.paintInfo = (const BITMAPINFO*)dib.info.data();
  g_windowLog.paintBits = dib.bits.data();
  HWND window = CreateTestWindow(kWidth, kHeight, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  EXPECT_EQ(g_windowLog.paintResult, kHeight);
  ExpectPicture(observer_, XidOf(window));
  EXPECT_EQ(GetX11ErrorCount(), errors);
}

// 24 and 30 bits are drawn as 32-bit pixels, 16 through XPutPixel.
INSTANTIATE_TEST_SUITE_P(Depths, X11PaintTest,
                         ::testing::Values(PaintCase{24, kBiRgbBottomUp},
                                           PaintCase{24, kBitfieldsTopDownV5},
                                           PaintCase{16, kBiRgbBottomUp},
                                           PaintCase{30, kBitfieldsTopDownV5}),
                         [](const ::testing::TestParamInfo<PaintCase>& info) {
                           return "Depth" + std::to_string(info.param.depth) +
                                  (info.param.kind == kBiRgbBottomUp
                                       ? "BiRgbBottomUp"
                                       : "BitfieldsTopDownV5");
                         });

using X11RepaintTest = XvfbTest;

TEST_F(X11RepaintTest, PaintsAgainAfterBeingUncovered) {
  PaintedDib dib = MakePicture(kBiRgbBottomUp);
  g_windowLog.paintInfo = (const BITMAPINFO*)dib.info.data();
  g_windowLog.paintBits = dib.bits.data();
  HWND window = CreateTestWindow(kWidth, kHeight, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  Window xid = XidOf(window);

  // Another client covers the window and goes away again.
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(observer_, 0);
  Window cover =
      XCreateWindow(observer_, DefaultRootWindow(observer_), 0, 0, 16, 16, 0,
                    CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(observer_, cover);
  XSync(observer_, False);
  XUnmapWindow(observer_, cover);
  XSync(observer_, False);
  XImage* uncovered = XGetImage(observer_, xid, 0, 0, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(uncovered, nullptr);
  // The server has cleared what was under the cover.
  EXPECT_EQ(XGetPixel(uncovered, 0, 0), BlackPixel(observer_, 0));
  XDestroyImage(uncovered);

  ASSERT_TRUE(PumpMessagesUntil(HasPaintedTwice, kPumpTimeoutMs));
  ExpectPicture(observer_, xid);
}

}  // namespace
