// Loading allocates no more than the image's headers and pixels, and never
// more than the file holds, whatever its header declares. The test binary is
// linked with --wrap for malloc, calloc and realloc, so every allocation the
// loader asks for passes through here.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"
#include "../bitmap/bmp_fixture.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {

int g_watching = 0;
size_t g_largest = 0;

void Note(size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t size) {
  Note(size);
  return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  // An overflowing product is the C library's to refuse.
  Note(size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, size_t size) {
  Note(size);
  return __real_realloc(block, size);
}
}

namespace {

// Beyond the payload the loader needs only what stdio takes for the open
// file, which is not counted here, and nothing of its own.
const size_t kSlack = 4096;

// The process's own peak, which any read of the declared size into memory
// would raise by gigabytes whatever allocator it went through.
long PeakKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Loaded {
  int ok;
  size_t largest;
  long peakGrowthKiB;
  std::string out;
  std::string err;
  std::vector<uint8_t> pixels;  // the first pixel bytes asked for
};

// Loads path as the program does, watching every allocation and the peak.
Loaded LoadPathWatched(const char* path, size_t pixelBytes = 0) {
  BYTE* slot = nullptr;
  BITMAPFILEHEADER header;
  long before = PeakKiB();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  g_largest = 0;
  g_watching = 1;
  Loaded r;
  r.ok = LoadBitmapFile(path, &slot, &header);
  g_watching = 0;
  r.largest = g_largest;
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  r.peakGrowthKiB = PeakKiB() - before;
  if (r.ok) {
    const BYTE* pixels = PixelData(slot, &header);
    r.pixels.assign(pixels, pixels + pixelBytes);
  }
  free(slot);
  return r;
}

Loaded LoadWatched(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/avgblend-alloc-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fd);
  Loaded r = LoadPathWatched(path);
  unlink(path);
  return r;
}

TEST(LoadAllocation, NeverMoreThanTheFileHoldsWhateverItDeclares) {
  struct {
    const char* label;
    int64_t declared;  // -1: the file's real size
    bool loads;
  } cases[] = {
      {"real size", -1, true},
      {"4 GB", 0xFFFFFFF0, false},
      {"4 GB - 1", 0xFFFFFFFF, false},
      {"2 GB", 0x80000000, false},
      {"one byte more than the file", 14 + 40 + 96 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BmpShape shape;
    shape.declaredSize = c.declared;
    std::vector<uint8_t> bytes = MakeBmp(shape);
    Loaded r = LoadWatched(bytes);
    EXPECT_EQ(r.ok, c.loads ? 1 : 0) << r.err;
    if (!c.loads) {
      EXPECT_EQ(r.err, "エラー：ファイル読み込み.\n");
    }
    EXPECT_LE(r.largest, bytes.size() + kSlack);
  }
}

TEST(LoadAllocation, ThePayloadIsTheHeadersAndThePixelsAlone) {
  struct {
    const char* label;
    BmpShape shape;
    size_t payload;
  } cases[] = {
      {"plain", BmpShape(), 40 + 96},
      {"bytes after the declared end",
       Shape([](BmpShape& s) { s.trailing = 100000; }), 40 + 96},
      {"declared end far after the pixels", Shape([](BmpShape& s) {
         s.trailing = 100000;
         s.declaredSize = 14 + 40 + 96 + 100000;
       }),
       40 + 96},
      {"gap before the pixels", Shape([](BmpShape& s) { s.offBits = 100000; }),
       40 + 96},
      {"colour table", Shape([](BmpShape& s) {
         s.clrUsed = 2;
         s.offBits = 54 + 8 + 1000;
       }),
       40 + 8 + 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Loaded r = LoadWatched(MakeBmp(c.shape));
    ASSERT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.largest, c.payload);
  }
}

TEST(LoadAllocation, ASparseFileOfGigabytesCostsItsSmallImage) {
  struct {
    const char* label;
    uint32_t declared;
    int64_t offBits;  // -1: right after the info header
  } cases[] = {
      {"4 GiB - 1", 0xFFFFFFFFu, -1},
      {"2 GiB", 0x80000000u, -1},
      {"pixels at the end of 4 GiB", 0xFFFFFFFFu, 0xFFFFFFFFu - 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    BmpShape shape;
    shape.width = 8;
    shape.height = 2;
    shape.declaredSize = c.declared;
    std::vector<uint8_t> bytes = MakeBmp(shape);
    char path[] = "/tmp/avgblend-sparse-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    size_t headers = 14 + 40;
    ASSERT_EQ(write(fd, bytes.data(), headers), (ssize_t)headers);
    off_t at = c.offBits < 0 ? (off_t)headers : (off_t)c.offBits;
    ASSERT_EQ(pwrite(fd, bytes.data() + headers, 64, at), 64);
    if (c.offBits >= 0) {
      uint8_t off[4];
      for (int i = 0; i < 4; i++) off[i] = (uint8_t)(c.offBits >> (8 * i));
      ASSERT_EQ(pwrite(fd, off, 4, 10), 4);
    }
    ASSERT_EQ(ftruncate(fd, (off_t)c.declared), 0);
    close(fd);

    Loaded r = LoadPathWatched(path, 64);
    unlink(path);

    ASSERT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
              "ビットマップサイズ= 8 x 2\n");
    for (size_t i = 0; i < 64; i++)
      ASSERT_EQ(r.pixels[i], FixturePixel(i, 1)) << i;
    EXPECT_EQ(r.largest, (size_t)(40 + 64));
    EXPECT_LT(r.peakGrowthKiB, 4 * 1024)
        << "peak grew by " << r.peakGrowthKiB << " KiB";
  }
}

}  // namespace
