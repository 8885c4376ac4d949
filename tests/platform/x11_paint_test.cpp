// Known DIBs painted through the message loop and read back from the
// server: on screens of several depths, through shared memory and without
// it, at odd sizes and across band boundaries; the server's copy as the
// window's background, a frame made larger from outside, and a connection
// lost while painting.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/linux/window/band_upload.h"
#include "platform/linux/window/x11_display.h"
#include "platform/linux/window/x11_window.h"
#include "xvfb_fixture.h"
#include <X11/Xutil.h>

namespace {

const int kPumpTimeoutMs = 5000;
const char kLostLine[] = "エラー：ディスプレイとの接続が切れました.\n";

// A picture as seen on screen, top row first, as 0xRRGGBB.
struct Picture {
  int width;
  int height;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

Picture SmallPicture() {
  return {4,
          2,
          {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080, 0x123456,
           0xC0FFEE}};
}

// Every row and column differs, so a row or a band out of place shows.
Picture PatternPicture(int width, int height) {
  Picture picture = {width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t r = (uint32_t)(x * 7 + y) & 0xFF;
      uint32_t g = (uint32_t)(y * 3 + (x >> 5)) & 0xFF;
      uint32_t b = (uint32_t)(x ^ (y >> 1)) & 0xFF;
      picture.rgb.push_back((r << 16) | (g << 8) | b);
    }
  }
  return picture;
}

enum DibKind {
  kBiRgbBottomUp,       // BI_RGB: blue, green, red and a byte of noise
  kBitfieldsTopDownV5,  // a 124-byte header whose masks put red lowest
  kTenBitTopDown,       // masks after a 40-byte header, as a 30-bit screen's
};

struct PaintedDib {
  DibKind kind;
  int width;
  int height;
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
};

uint32_t WidenToTenBits(uint32_t byte) { return (byte << 2) | (byte >> 6); }

uint32_t DibPixel(DibKind kind, uint32_t rgb) {
  uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  switch (kind) {
    case kBiRgbBottomUp:
      return (0xA5u << 24) | rgb;  // the fourth byte must not show
    case kBitfieldsTopDownV5:
      return (b << 16) | (g << 8) | r;
    case kTenBitTopDown:
      // The two spare bits set: they must not show either.
      return (3u << 30) | (WidenToTenBits(r) << 20) |
             (WidenToTenBits(g) << 10) | WidenToTenBits(b);
  }
  return 0;
}

size_t PixelOffset(const PaintedDib& dib, int x, int y) {
  int row = dib.kind == kBiRgbBottomUp ? dib.height - 1 - y : y;
  return ((size_t)row * dib.width + x) * 4;
}

PaintedDib MakeDib(const Picture& picture, DibKind kind) {
  PaintedDib dib = {kind, picture.width, picture.height, {}, {}};
  BITMAPINFOHEADER header = {};
  header.biSize = kind == kBitfieldsTopDownV5 ? 124 : 40;
  header.biWidth = picture.width;
  header.biHeight = kind == kBiRgbBottomUp ? picture.height : -picture.height;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = kind == kBiRgbBottomUp ? BI_RGB : BI_BITFIELDS;
  dib.info.assign(header.biSize + 12, 0);
  memcpy(dib.info.data(), &header, sizeof header);
  const uint32_t lowRed[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  const uint32_t tenBits[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  if (kind != kBiRgbBottomUp) {
    memcpy(&dib.info[40], kind == kTenBitTopDown ? tenBits : lowRed, 12);
  }
  dib.bits.resize((size_t)picture.width * picture.height * 4);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      uint32_t pixel = DibPixel(kind, picture.At(x, y));
      memcpy(&dib.bits[PixelOffset(dib, x, y)], &pixel, 4);  // little-endian
    }
  }
  return dib;
}

const BITMAPINFO* InfoOf(const PaintedDib& dib) {
  return (const BITMAPINFO*)dib.info.data();
}

void ShowOnPaint(const PaintedDib& dib) {
  g_windowLog.paintInfo = InfoOf(dib);
  g_windowLog.paintBits = dib.bits.data();
}

// What the window procedure does on WM_PAINT, called at once.
int PaintNow(HWND window, const PaintedDib& dib) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  int drawn = SetDIBitsToDevice(dc, 0, 0, (DWORD)dib.width, (DWORD)dib.height,
                                0, 0, 0, (UINT)dib.height, dib.bits.data(),
                                InfoOf(dib), DIB_RGB_COLORS);
  EndPaint(window, &paint);
  return drawn;
}

// The channel's 8-bit colour, as far as a channel of this width holds it.
bool ChannelShows(unsigned long pixel, unsigned long mask, uint32_t colour) {
  int shift = 0;
  while (mask != 0 && ((mask >> shift) & 1) == 0) ++shift;
  int bits = 0;
  while ((mask >> (shift + bits)) & 1) ++bits;
  uint32_t value = (uint32_t)((pixel & mask) >> shift);
  return bits >= 8 ? value >> (bits - 8) == colour
                   : value == colour >> (8 - bits);
}

// Reads the window back through the other connection: the number of pixels
// that differ from the picture, the first of them described.
int CountWrongPixels(Display* observer, Window xid, const Picture& picture,
                     std::string* first) {
  XSync(GetX11Display(), False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(observer, xid, &attributes)) return -1;
  const Visual* visual = attributes.visual;
  XImage* image = XGetImage(observer, xid, 0, 0, (unsigned)picture.width,
                            (unsigned)picture.height, AllPlanes, ZPixmap);
  if (image == NULL) return -1;
  int wrong = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      uint32_t rgb = picture.At(x, y);
      if (ChannelShows(pixel, visual->red_mask, rgb >> 16) &&
          ChannelShows(pixel, visual->green_mask, (rgb >> 8) & 0xFF) &&
          ChannelShows(pixel, visual->blue_mask, rgb & 0xFF)) {
        continue;
      }
      if (wrong++ == 0) {
        std::ostringstream text;
        text << "pixel " << x << "," << y << " is 0x" << std::hex << pixel
             << ", not colour 0x" << rgb;
        *first = text.str();
      }
    }
  }
  XDestroyImage(image);
  return wrong;
}

void ExpectPicture(Display* observer, Window xid, const Picture& picture) {
  std::string first;
  EXPECT_EQ(CountWrongPixels(observer, xid, picture, &first), 0) << first;
}

unsigned long BandsSent(const X11PaintCounts& before) {
  return g_x11PaintCounts.shmBands - before.shmBands +
         g_x11PaintCounts.putBands - before.putBands;
}

// Bands of at most 512 KiB of the DIB's rows.
unsigned long BandsOf(int width, int height) {
  int rows = 512 * 1024 / (width * 4);
  return (unsigned long)((height + rows - 1) / rows);
}

bool HasPaintedTwice(void) { return CountLogged(WM_PAINT) >= 2; }
bool HasPaintedThrice(void) { return CountLogged(WM_PAINT) >= 3; }
bool HasQuit(void) { return g_windowLog.quitCount > 0; }
int g_paintsWanted;
bool HasPaintedAsWanted(void) {
  return CountLogged(WM_PAINT) >= g_paintsWanted;
}

// A window of the DIB's size that shows it, and, unless `kept` is false,
// whose background the server's copy of it has become; null when it was not
// made or did not get that far.
HWND OpenPaintedWindow(const PaintedDib& dib, bool kept = true) {
  ShowOnPaint(dib);
  HWND window =
      CreateTestWindow(dib.width, dib.height, WS_VISIBLE | WS_SYSMENU);
  if (window == NULL ||
      !PumpMessagesUntil(kept ? HasKeptPicture : HasPainted, kPumpTimeoutMs)) {
    return NULL;
  }
  return window;
}

// Another client covers part of the window with a white one, which then goes
// away again.
void CoverAndUncover(Display* observer, int width, int height) {
  XSetWindowAttributes attributes;
  memset(&attributes, 0, sizeof attributes);
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(observer, 0);
  Window cover = XCreateWindow(observer, DefaultRootWindow(observer), 0, 0,
                               (unsigned)width, (unsigned)height, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(observer, cover);
  XSync(observer, False);
  XUnmapWindow(observer, cover);
  XDestroyWindow(observer, cover);
  XSync(observer, False);
}

// One pixel of the window as the server holds it; on a 24-bit screen,
// 0xRRGGBB.
unsigned long PixelAt(Display* observer, Window xid, int x, int y) {
  XSync(GetX11Display(), False);
  XImage* image = XGetImage(observer, xid, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == NULL) return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

bool IsWhiteAt(Display* observer, Window xid, int x, int y) {
  return PixelAt(observer, xid, x, y) == WhitePixel(observer, 0);
}

struct PaintCase {
  int depth;
  DibKind kind;
  XvfbVariant variant;
  int width;
  int height;
};

const char* KindName(DibKind kind) {
  switch (kind) {
    case kBiRgbBottomUp:
      return "BiRgbBottomUp";
    case kBitfieldsTopDownV5:
      return "BitfieldsTopDownV5";
    case kTenBitTopDown:
      return "TenBitTopDown";
  }
  return "";
}

const char* VariantName(XvfbVariant variant) {
  switch (variant) {
    case kXvfbPlain:
      return "Shm";
    case kXvfbNoShm:
      return "NoShm";
    case kXvfbOwnIpc:
      return "ShmOwnIpc";
    case kXvfbTcpOnly:
      return "Remote";
  }
  return "";
}

std::string CaseName(const PaintCase& c) {
  return "Depth" + std::to_string(c.depth) + KindName(c.kind) +
         VariantName(c.variant) + std::to_string(c.width) + "x" +
         std::to_string(c.height);
}

void PrintTo(const PaintCase& c, std::ostream* out) { *out << CaseName(c); }

class X11PaintTest : public XvfbTest,
                     public ::testing::WithParamInterface<PaintCase> {
 protected:
  void SetUp() override {
    depth_ = GetParam().depth;
    variant_ = GetParam().variant;
    XvfbTest::SetUp();
  }
};

// Shared memory needs a server on this machine with MIT-SHM; one in an IPC
// namespace of its own still maps a memory file passed to it.
bool UsesSharedMemory(const PaintCase& c) {
  return c.variant == kXvfbPlain || c.variant == kXvfbOwnIpc;
}

TEST_P(X11PaintTest, ShowsTheDibAndTheServerKeepsIt) {
  const PaintCase& c = GetParam();
  unsigned long errors = GetX11ErrorCount();
  X11PaintCounts before = g_x11PaintCounts;
  Picture picture = c.width == 4 && c.height == 2
                        ? SmallPicture()
                        : PatternPicture(c.width, c.height);
  PaintedDib dib = MakeDib(picture, c.kind);
  ShowOnPaint(dib);
  HWND window = CreateTestWindow(c.width, c.height, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  // Painted for the map's exposure, straight into the window.
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  EXPECT_EQ(g_windowLog.paintResult, c.height);
  Window xid = XidOf(window);
  ExpectPicture(observer_, xid, picture);
  unsigned long bands = BandsOf(c.width, c.height);
  EXPECT_EQ(BandsSent(before), bands);
  bool shm = UsesSharedMemory(c);
  EXPECT_EQ(g_x11PaintCounts.shmBands - before.shmBands, shm ? bands : 0);

  // Once the loop has waited a turn with nothing to do, a paint sends it
  // again, into the copy the server keeps.
  X11PaintCounts shown = g_x11PaintCounts;
  ASSERT_TRUE(PumpMessagesUntil(HasKeptPicture, kPumpTimeoutMs));
  EXPECT_EQ(g_windowLog.paintResult, c.height);
  EXPECT_EQ(BandsSent(shown), bands);
  ExpectPicture(observer_, xid, picture);

  // An 8-bit screen's default visual is PseudoColor; the window is on its
  // TrueColor one.
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer_, xid, &attributes));
  EXPECT_EQ(attributes.visual->c_class, TrueColor);
  // One memory file where the server maps it, never a System V segment.
  EXPECT_EQ(CountOwnShmSegments(), shm ? 1 : 0);
  EXPECT_EQ(CountSystemVSegmentsOf(getpid()), 0);
  if (c.variant == kXvfbPlain) {
    EXPECT_EQ(CountMemoryFileMappings(server_.pid), 1);
  }

  // Covered and uncovered, the window is restored by the server itself, and
  // the paint that follows has nothing to send.
  CoverAndUncover(observer_, c.width + 8, c.height + 8);
  ExpectPicture(observer_, xid, picture);
  X11PaintCounts kept = g_x11PaintCounts;
  ASSERT_TRUE(PumpMessagesUntil(HasPaintedThrice, kPumpTimeoutMs));
  EXPECT_EQ(BandsSent(kept), 0u);
  ExpectPicture(observer_, xid, picture);

  EXPECT_EQ(GetX11ErrorCount(), errors);
  CloseWindowSystem();
  EXPECT_EQ(CountOwnShmSegments(), 0);
  if (c.variant == kXvfbPlain) {
    EXPECT_TRUE(WaitForServerToLetGo(&server_, 5000));
  }
}

// 24 bits with BI_RGB, and 30 bits with its own masks, take the DIB's rows
// as they are; everything else is converted. Bands are 128 rows at a width
// of 1024 (128 at 1020), so 600 and 601 rows end inside one.
INSTANTIATE_TEST_SUITE_P(
    Screens, X11PaintTest,
    ::testing::Values(PaintCase{24, kBiRgbBottomUp, kXvfbPlain, 4, 2},
                      PaintCase{24, kBitfieldsTopDownV5, kXvfbPlain, 4, 2},
                      PaintCase{16, kBiRgbBottomUp, kXvfbPlain, 4, 2},
                      PaintCase{15, kBiRgbBottomUp, kXvfbPlain, 4, 2},
                      PaintCase{30, kBitfieldsTopDownV5, kXvfbPlain, 4, 2},
                      PaintCase{30, kTenBitTopDown, kXvfbPlain, 4, 2},
                      PaintCase{8, kBiRgbBottomUp, kXvfbPlain, 4, 2},
                      PaintCase{24, kBiRgbBottomUp, kXvfbNoShm, 4, 2},
                      PaintCase{16, kBitfieldsTopDownV5, kXvfbNoShm, 4, 2},
                      PaintCase{15, kTenBitTopDown, kXvfbNoShm, 4, 2},
                      PaintCase{30, kTenBitTopDown, kXvfbNoShm, 4, 2},
                      PaintCase{8, kBitfieldsTopDownV5, kXvfbNoShm, 4, 2},
                      PaintCase{24, kBiRgbBottomUp, kXvfbOwnIpc, 4, 2},
                      PaintCase{24, kBiRgbBottomUp, kXvfbTcpOnly, 4, 2},
                      PaintCase{24, kBitfieldsTopDownV5, kXvfbPlain, 7, 5},
                      PaintCase{16, kBiRgbBottomUp, kXvfbNoShm, 7, 5},
                      PaintCase{24, kBiRgbBottomUp, kXvfbPlain, 1024, 600},
                      PaintCase{24, kBiRgbBottomUp, kXvfbNoShm, 1024, 600},
                      PaintCase{24, kBitfieldsTopDownV5, kXvfbPlain, 1020, 601},
                      PaintCase{15, kBiRgbBottomUp, kXvfbPlain, 1020, 601},
                      PaintCase{16, kBiRgbBottomUp, kXvfbPlain, 1024, 600},
                      PaintCase{16, kBiRgbBottomUp, kXvfbNoShm, 1024, 600},
                      PaintCase{30, kTenBitTopDown, kXvfbNoShm, 1024, 600},
                      PaintCase{8, kBiRgbBottomUp, kXvfbOwnIpc, 1020, 601}),
    [](const ::testing::TestParamInfo<PaintCase>& info) {
      return CaseName(info.param);
    });

using X11RepaintTest = XvfbTest;

// Before the server keeps a copy, an exposure shows what covered the window
// until the paint it asks for has drawn the picture again.
TEST_F(X11RepaintTest, ExposedBeforeTheCopyIsKeptIsPaintedAgain) {
  Picture picture = SmallPicture();
  PaintedDib dib = MakeDib(picture, kBiRgbBottomUp);
  HWND window = OpenPaintedWindow(dib, false);
  ASSERT_NE(window, (HWND)NULL);
  Window xid = XidOf(window);
  ExpectPicture(observer_, xid, picture);
  CoverAndUncover(observer_, 16, 16);
  EXPECT_TRUE(IsWhiteAt(observer_, xid, 0, 0));
  EXPECT_TRUE(IsWhiteAt(observer_, xid, 3, 1));
  ASSERT_TRUE(PumpMessagesUntil(HasPaintedTwice, kPumpTimeoutMs));
  ExpectPicture(observer_, xid, picture);
}

// Making the copy gives way to input: with an event waiting after its first
// band it stops there, and the next idle turn makes it whole.
TEST_F(X11RepaintTest, KeepingGivesWayToInputAndGoesOnLater) {
  Picture picture = PatternPicture(1024, 600);
  PaintedDib dib = MakeDib(picture, kBiRgbBottomUp);
  HWND window = OpenPaintedWindow(dib, false);
  ASSERT_NE(window, (HWND)NULL);
  // Nothing queued and no idle turn yet: no paint for the copy.
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT),
            (DWORD)WAIT_TIMEOUT);
  ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, (UINT)WM_PAINT);
  EXPECT_EQ(msg.hwnd, window);

  // Another client's message arrives before the paint is dispatched.
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = XidOf(window);
  event.xclient.message_type = XInternAtom(observer_, "AVGBLEND_TEST", False);
  event.xclient.format = 32;
  XSendEvent(observer_, XidOf(window), False, 0, &event);
  XSync(observer_, False);
  X11PaintCounts before = g_x11PaintCounts;
  DispatchMessageA(&msg);
  EXPECT_EQ(BandsSent(before), 1u);
  EXPECT_FALSE(HasKeptPicture());

  before = g_x11PaintCounts;
  ASSERT_TRUE(PumpMessagesUntil(HasKeptPicture, kPumpTimeoutMs));
  EXPECT_EQ(BandsSent(before), BandsOf(1024, 600));
  CoverAndUncover(observer_, 1024, 600);
  ExpectPicture(observer_, XidOf(window), picture);
}

// A picture that does not fill the window would tile as its background: it
// is drawn at the origin and never kept.
TEST_F(X11RepaintTest, PictureSmallerThanTheWindowIsNotKept) {
  Picture picture = SmallPicture();
  PaintedDib dib = MakeDib(picture, kBiRgbBottomUp);
  ShowOnPaint(dib);
  HWND window = CreateTestWindow(8, 4, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  ASSERT_TRUE(PumpMessagesUntil(HasPainted, kPumpTimeoutMs));
  Window xid = XidOf(window);
  ExpectPicture(observer_, xid, picture);
  for (int i = 0; i < 3; ++i) {
    MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    DrainMessages();
  }
  EXPECT_FALSE(HasKeptPicture());
  CoverAndUncover(observer_, 16, 16);
  EXPECT_TRUE(IsWhiteAt(observer_, xid, 5, 1));
  ASSERT_TRUE(PumpMessagesUntil(HasPaintedTwice, kPumpTimeoutMs));
  ExpectPicture(observer_, xid, picture);
}

// A frame made larger from outside (a tiling window manager, or none) shows
// the picture once at its origin and black around it, uncovered too, before
// the copy is kept and after.
TEST_F(X11RepaintTest, FrameMadeLargerShowsThePictureOnceAndBlack) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "drawn straight");
    CloseWindowSystem();
    DrainMessages();
    g_windowLog = WindowLog();
    Picture picture = PatternPicture(40, 30);
    PaintedDib dib = MakeDib(picture, kBiRgbBottomUp);
    HWND window = OpenPaintedWindow(dib, kept);
    ASSERT_NE(window, (HWND)NULL);
    Window xid = XidOf(window);
    XResizeWindow(observer_, xid, 100, 70);
    XSync(observer_, False);
    g_paintsWanted = CountLogged(WM_PAINT) + 1;
    CoverAndUncover(observer_, 200, 200);
    ASSERT_TRUE(PumpMessagesUntil(HasPaintedAsWanted, kPumpTimeoutMs));
    Picture whole = {100, 70, std::vector<uint32_t>(100 * 70, 0)};
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x)
        whole.rgb[(size_t)y * 100 + x] = picture.At(x, y);
    }
    ExpectPicture(observer_, xid, whole);
  }
}

using X11LostPaintTest = XvfbTest;

TEST_F(X11LostPaintTest, ServerGoneWhilePaintingEndsCleanly) {
  PaintedDib dib = MakeDib(PatternPicture(1024, 768), kBiRgbBottomUp);
  HWND window = OpenPaintedWindow(dib, false);
  ASSERT_NE(window, (HWND)NULL);

  StderrCapture capture;
  BeginStderrCapture(&capture);
  // The server dies at some moment while we paint the picture again and
  // again without a pause, so most likely in the middle of sending it.
  pid_t server = server_.pid;
  std::thread killer([server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(server, SIGKILL);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int paints = 0;
  int lastResult = 1;
  while (!IsX11ConnectionLost() &&
         std::chrono::steady_clock::now() < deadline) {
    lastResult = PaintNow(window, dib);
    ++paints;
  }
  killer.join();
  int afterwards = PaintNow(window, dib);
  bool quit = PumpMessagesUntil(HasQuit, kPumpTimeoutMs);
  std::string said = EndStderrCapture(&capture);

  ASSERT_TRUE(IsX11ConnectionLost()) << "painted " << paints << " times";
  EXPECT_EQ(lastResult, 0);
  EXPECT_EQ(afterwards, 0);
  EXPECT_TRUE(quit);
  EXPECT_EQ(CountLogged(WM_DESTROY), 1);
  EXPECT_EQ(said, kLostLine);
  EXPECT_EQ(CountOwnShmSegments(), 0);
}

class X11NoTrueColorTest : public XvfbTest {
 protected:
  X11NoTrueColorTest() : XvfbTest(8) {}
};

// Xvfb always offers a TrueColor visual, so a window without one is made by
// hand here: the record's visual replaced by the screen's PseudoColor one.
TEST_F(X11NoTrueColorTest, PaintSaysOnceThatTheImageCannotBeShown) {
  PaintedDib dib = MakeDib(SmallPicture(), kBiRgbBottomUp);
  HWND window = CreateTestWindow(4, 2, WS_VISIBLE | WS_SYSMENU);
  ASSERT_NE(window, (HWND)NULL);
  X11Window* record = FindX11Window(window);
  ASSERT_NE(record, nullptr);
  Visual* chosen = record->visual;
  record->visual = DefaultVisual(GetX11Display(), 0);
  ASSERT_EQ(record->visual->c_class, PseudoColor);
  StderrCapture capture;
  BeginStderrCapture(&capture);
  int first = PaintNow(window, dib);
  int second = PaintNow(window, dib);
  std::string said = EndStderrCapture(&capture);
  record->visual = chosen;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(said,
            "エラー：画面に TrueColor のビジュアルが無いため、画像を表示できま"
            "せん.\n");
}

}  // namespace
