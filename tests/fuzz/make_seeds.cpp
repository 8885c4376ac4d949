// Writes the fuzz target's seed corpus into the directory given: small
// files the loader admits, in each header layout it knows, and files broken
// at each of its checks, so the fuzzer starts next to every branch.
#include <cstdio>
#include <string>
#include <vector>

#include "../bitmap/bmp_fixture.h"

namespace {

struct Seed {
  // Becomes the file's base name in main, so two seeds sharing a name would leave only the later
  // one on disk.
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Seed> Seeds() {
  std::vector<uint8_t> notBmp = MakeBmp(BmpShape());
  notBmp[0] = 'P';
  // Ten bytes end inside the 14-byte file header. The 'B' is put back so that the length, not the
  // signature, is what is wrong.
  std::vector<uint8_t> shortHeader(notBmp.begin(), notBmp.begin() + 10);
  shortHeader[0] = 'B';
  return {
      {"plain", MakeBmp(BmpShape())},
      {"masks-after-header", MakeBmp(Shape([](BmpShape& s) {
         s.compression = 3;
         s.masksAfterHeader = true;
       }))},
      {"v5-header", MakeBmp(Shape([](BmpShape& s) {
         s.infoSize = 124;
         s.compression = 3;
         s.height = -3;  // top-down
         s.pixelBytes = 96;
       }))},
      {"gap-and-trailing", MakeBmp(Shape([](BmpShape& s) {
         // Headers of 14 + 40 bytes end at 54, so pixels at 80 leave a 26-byte gap.
         s.offBits = 80;
         s.trailing = 16;
       }))},
      {"empty-image", MakeBmp(Shape([](BmpShape& s) { s.width = 0; }))},
      {"not-bmp", notBmp},
      {"short-header", shortHeader},
      {"declared-14", MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 14; }))},
      {"declared-4g",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 0xFFFFFFF0; }))},
      {"24-bit", MakeBmp(Shape([](BmpShape& s) { s.bitCount = 24; }))},
      {"width-6", MakeBmp(Shape([](BmpShape& s) { s.width = 6; }))},
      {"huge-size", MakeBmp(Shape([](BmpShape& s) {
         // At 4 bytes a pixel the product falls just under 2^64, beyond a signed 64-bit integer;
         // pixelBytes keeps the file itself tiny.
         s.width = 0x7FFFFFF0;
         s.height = 0x7FFFFFFF;
         s.pixelBytes = 16;
       }))},
      {"pixels-past-end", MakeBmp(Shape([](BmpShape& s) {
         // The declared size is 150 bytes, so pixels said to start at 300 lie wholly beyond it.
         s.offBits = 300;
         s.declaredSize = 14 + 40 + 96;
       }))},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  for (const Seed& seed : Seeds()) {
    std::string path = std::string(argv[1]) + "/" + seed.name + ".bmp";
    FILE* file = fopen(path.c_str(), "wb");
    // Buffered bytes may not reach the disk until fclose, so its result counts as part of the
    // write. The directory must already exist, as fopen creates only the file.
    if (file == NULL ||
        fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) !=
            seed.bytes.size() ||
        fclose(file) != 0) {
      perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
