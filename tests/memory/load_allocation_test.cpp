// Loading allocates no more than the file holds, whatever its header
// declares. The test binary is linked with --wrap for malloc, calloc and
// realloc, so every allocation the loader asks for passes through here.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

struct Loaded {
  int ok;
  size_t largest;
  std::string err;
};

Loaded LoadWatched(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/avgblend-alloc-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fd);

  BYTE* slot = nullptr;
  BITMAPFILEHEADER header;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  g_largest = 0;
  g_watching = 1;
  Loaded r;
  r.ok = LoadBitmapFile(path, &slot, &header);
  g_watching = 0;
  r.largest = g_largest;
  testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  free(slot);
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

TEST(LoadAllocation, ThePayloadIsTheDeclaredSizeLessTheFileHeader) {
  BmpShape shape;
  shape.trailing = 100000;  // ignored, and never allocated for
  std::vector<uint8_t> bytes = MakeBmp(shape);
  Loaded r = LoadWatched(bytes);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(r.largest, (size_t)(40 + 96));
}

}  // namespace
