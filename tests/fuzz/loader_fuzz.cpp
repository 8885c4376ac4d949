// libFuzzer target: arbitrary bytes as a chosen file, through the loader as
// the program calls it after the dialog, and for what the loader admits,
// through the checks and the conversion the window's painting makes. Besides
// the sanitizers' findings it stops on a broken promise of the loader: one
// message line per refusal, a null slot after it, pixel data that fits the
// payload, and no allocation beyond the image's headers and pixels (nothing
// for a refused file) and a small constant.
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"
#include "platform/linux/window/dib_convert.h"

namespace {

// stdio's buffers and the captured output's own growth, not the payload.
constexpr size_t kAllocationSlack = 64 * 1024;

int g_file = -1;  // a memory file holding the current input
char g_path[64];
FILE* g_report = nullptr;  // the real stderr while ours is captured

volatile int g_watching = 0;
volatile size_t g_largestAllocation = 0;

void WatchAllocation(const volatile void* block, size_t size) {
  (void)block;
  if (g_watching && size > g_largestAllocation) g_largestAllocation = size;
}

void IgnoreFree(const volatile void* block) { (void)block; }

void Require(bool holds, const char* what) {
  if (holds) return;
  fprintf(g_report, "loader_fuzz: %s\n", what);
  abort();
}

bool StartsWith(const char* text, size_t length, const char* prefix) {
  size_t prefixLength = strlen(prefix);
  return length >= prefixLength && memcmp(text, prefix, prefixLength) == 0;
}

bool EndsWith(const char* text, size_t length, const char* suffix) {
  size_t suffixLength = strlen(suffix);
  return length >= suffixLength &&
         memcmp(text + length - suffixLength, suffix, suffixLength) == 0;
}

size_t CountLines(const char* text, size_t length) {
  size_t lines = 0;
  for (size_t i = 0; i < length; ++i) lines += text[i] == '\n';
  return lines;
}

void WriteInput(const uint8_t* data, size_t size) {
  Require(ftruncate(g_file, 0) == 0, "cannot empty the memory file");
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = pwrite(g_file, data + done, size - done, (off_t)done);
    Require(wrote > 0, "cannot write the memory file");
    done += (size_t)wrote;
  }
}

// What main and the window do with an admitted image: the pixels start at
// bfOffBits and hold width x height pixels inside the payload, and painting
// converts them when the header is one it can draw, at the size the window
// asks for.
void UseImage(const BYTE* payload, const BITMAPFILEHEADER& header) {
  LONG width = ImageWidth(payload);
  LONG height = ImageHeight(payload);
  Require(width >= 0 && height >= 0, "admitted a negative size");
  int64_t plane = (int64_t)width * height * 4;
  Require(3 * plane <= INT32_MAX, "admitted planes beyond 32 bits");
  int64_t pixels = (int64_t)header.bfOffBits - kFileHeaderSize;
  Require(pixels >= kInfoHeaderSize &&
              pixels + plane <= (int64_t)header.bfSize - kFileHeaderSize,
          "admitted pixels outside the payload");
  const BYTE* bits = payload + (header.bfOffBits - kFileHeaderSize);

  DibLayout layout;
  if (!ReadDibLayout((const BITMAPINFO*)payload, &layout)) return;
  if (layout.width != width || layout.height != height) return;
  if (width == 0 || height == 0) return;
  std::vector<uint32_t> rgb((size_t)width * (size_t)height);
  for (int row = 0; row < height; ++row) {
    ConvertDibRow(&layout, bits, row, rgb.data() + (size_t)row * width);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  g_file = memfd_create("loader-fuzz.bmp", MFD_CLOEXEC);
  if (g_file < 0) {
    perror("memfd_create");
    exit(1);
  }
  // The loader opens a path, as after the dialog; this one names our file.
  snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_file);
  g_report = stderr;
  __sanitizer_install_malloc_and_free_hooks(WatchAllocation, IgnoreFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);

  char* out = nullptr;
  char* err = nullptr;
  size_t outLength = 0;
  size_t errLength = 0;
  FILE* realOut = stdout;
  FILE* realErr = stderr;
  stdout = open_memstream(&out, &outLength);
  stderr = open_memstream(&err, &errLength);
  Require(stdout != nullptr && stderr != nullptr, "cannot capture output");

  BYTE* slot = nullptr;
  BITMAPFILEHEADER header;
  memset(&header, 0, sizeof header);
  g_largestAllocation = 0;
  g_watching = 1;
  int loaded = LoadBitmapFile(g_path, &slot, &header);
  g_watching = 0;

  fclose(stdout);
  fclose(stderr);
  stdout = realOut;
  stderr = realErr;

  Require(StartsWith(out, outLength, "ファイル名 = ["),
          "no name line before reading");
  // What a loaded image keeps: its headers, up to where bfOffBits is left,
  // and its pixels.
  size_t kept = 0;
  if (loaded)
    kept = header.bfOffBits - kFileHeaderSize +
           (size_t)ImageWidth(slot) * (size_t)ImageHeight(slot) * 4;
  Require(g_largestAllocation <= kept + kAllocationSlack,
          "allocated more than the image needs");
  Require(kept <= size, "kept more than the file holds");
  if (loaded) {
    Require(slot != nullptr, "success without a payload");
    Require(errLength == 0, "success with an error message");
    Require(CountLines(out, outLength) == 2 &&
                strstr(out, "\nビットマップサイズ= ") != nullptr,
            "success without its size line");
    UseImage(slot, header);
  } else {
    Require(slot == nullptr, "failure left a payload in the slot");
    Require(CountLines(out, outLength) == 1, "failure printed a size line");
    Require(CountLines(err, errLength) == 1 &&
                StartsWith(err, errLength, "エラー：") &&
                EndsWith(err, errLength, ".\n"),
            "failure without exactly one error line");
  }
  free(slot);
  free(out);
  free(err);
  return 0;
}
