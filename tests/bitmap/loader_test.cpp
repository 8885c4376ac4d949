/*
 * Builds BMP files in memory, writes them to a temporary directory and runs LoadBitmapFile on
 * them, checking its result, payload, header copy and printed text. Bytes go from MakeBmp through
 * WriteFile to LoadFile, which hands back a LoadResult. Refused files are rows of a table, each
 * with its exact message, and the order of the loader's checks shows in rows that break two rules
 * at once. Accepted files are compared byte by byte with the fixture or by the printed size. The
 * payload of a successful load belongs to the test, which releases it with free.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_info.h"
#include "bitmap/bitmap_loader.h"
#include "bmp_fixture.h"

namespace {

namespace fs = std::filesystem;

// Empty until the first call of TempDir, which takes emptiness to mean that no directory has been
// made yet.
std::string g_tempDir;

// Runs from atexit. It is registered after g_tempDir was constructed, so it runs before that
// string is destroyed. The error_code overload keeps a failed removal from throwing out of an exit
// handler, which would end the process abnormally.
void RemoveTempDir() {
  std::error_code ignored;
  fs::remove_all(g_tempDir, ignored);
}

// One directory for the files of this process's tests, removed as it ends.
std::string TempDir() {
  if (g_tempDir.empty()) {
    fs::path base = fs::temp_directory_path();
    // create_directory returns false for a directory that already exists, so g_tempDir stays empty
    // and the next candidate is tried. That result, not the random number, keeps two processes
    // apart, since an unseeded rand() repeats its sequence in each of them.
    for (int i = 0; g_tempDir.empty(); i++) {
      fs::path candidate = base / ("avgblend-loader-" + std::to_string(rand()) +
                                   "-" + std::to_string(i));
      if (fs::create_directory(candidate)) g_tempDir = candidate.string();
    }
    atexit(RemoveTempDir);
  }
  return g_tempDir;
}

// Returns the full path. A name used again is truncated and rewritten, which lets the table tests
// reuse one name for all their rows.
std::string WriteFile(const std::string& name,
                      const std::vector<uint8_t>& bytes) {
  std::string path = (fs::path(TempDir()) / name).string();
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes, so the loader finds the whole file when it opens the path.
  fclose(f);
  return path;
}

// The outcome of one load. slot is the payload, which starts at file offset 14, behind the file
// header; whoever called LoadFile frees it.
struct LoadResult {
  int ok;
  BYTE* slot;
  BITMAPFILEHEADER header;
  std::string out;
  std::string err;
};

// Loads path as if the user had chosen it, with both streams captured.
LoadResult LoadFile(const std::string& path) {
  LoadResult r;
  // Starting from null lets the failure test notice a refusal that leaves a pointer behind.
  r.slot = nullptr;
  memset(&r.header, 0, sizeof r.header);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.ok = LoadBitmapFile(path.c_str(), &r.slot, &r.header);
  // The capture redirects the file descriptor, so text still in stdio's buffer has to be written
  // out before the capture ends.
  fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// Whole messages with their line feed, as stderr is compared exactly. The width rule counts
// pixels: 6 and -1 are refused with kWidth, while 0, 4 and 8 load.
const char kRead[] = "エラー：ファイル読み込み.\n";
const char kNotBmp[] = "エラー：BMPフォーマットでは無い.\n";
const char kBits[] = "エラー：32ビット ビットッマプではない.\n";
const char kWidth[] = "エラー：幅が4 バイトの整数倍でない.\n";

struct FailureCase {
  const char* label;
  std::vector<uint8_t> bytes;
  std::string err;  // exact, or a prefix when prefixOnly
  bool prefixOnly;
};

// Takes the text without its terminator, so "BM12345678" gives ten bytes, fewer than the 14 of a
// file header. strlen stops at the first zero byte, so s cannot contain one.
std::vector<uint8_t> Bytes(const char* s) {
  return std::vector<uint8_t>(s, s + strlen(s));
}

// The default fixture has 54 header bytes and 96 pixel bytes, 150 in all, and each row departs
// from that. A declared size of exactly 14 leaves nothing to read after the file header and gets
// the read error, whereas 3, 30 and 53 get the message that names the size.
std::vector<FailureCase> FailureCases() {
  std::vector<uint8_t> plain = MakeBmp(BmpShape());
  std::vector<uint8_t> notBmp = plain;
  notBmp[0] = 'P';
  notBmp[1] = 'K';
  std::vector<uint8_t> big = MakeBmp(BmpShape());
  PutLe32(big, 2, 0xFFFFFFF0u);  // claims nearly 4 GB
  return {
      {"ten bytes", Bytes("BM12345678"), kRead, false},
      {"not BM", notBmp, kNotBmp, false},
      {"text file", Bytes("hello, this is not a picture\n"), kNotBmp, false},
      {"bfSize 14", MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 14; })),
       kRead, false},
      {"bfSize beyond the file",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 14 + 40 + 97 + 96; })),
       kRead, false},
      {"bfSize one byte past the end",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 14 + 40 + 96 + 1; })),
       kRead, false},
      {"bfSize near 4 GB", big, kRead, false},
      {"24-bit, width 6", MakeBmp(Shape([](BmpShape& s) {
         // Both the bit count and the width are wrong here; expecting kBits fixes the bit count as
         // the earlier check.
         s.bitCount = 24;
         s.width = 6;
       })),
       kBits, false},
      {"width 6", MakeBmp(Shape([](BmpShape& s) { s.width = 6; })), kWidth,
       false},
      {"width -1", MakeBmp(Shape([](BmpShape& s) {
         s.width = -1;
         // The default pixel count would be -1 * 3 * 4 = -12, which wraps the fixture's size to 54
         // - 12 = 42 bytes, too few for the header fields MakeBmp writes. Shapes with a negative
         // side therefore set pixelBytes.
         s.pixelBytes = 64;
       })),
       kWidth, false},
      // Refusals of what the later stages could not handle.
      {"bfSize below the info header",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 30; })),
       "エラー：宣言されたファイルサイズ(30)が情報ヘッダに足りない.\n", false},
      {"bfSize below the info header, file shorter still",
       [] {
         std::vector<uint8_t> b =
             MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 30; }));
         // With 20 bytes on disk and 30 declared, the read error wins over the complaint about the
         // declared size.
         b.resize(20);
         return b;
       }(),
       kRead, false},
      {"bfSize 53, one short of the info header",
       MakeBmp(Shape([](BmpShape& s) {
         // Without pixels the file is 54 bytes long, so 53 can be read in full and only the size
         // check is left to refuse it.
         s.width = s.height = 0;
         s.declaredSize = 53;
       })),
       "エラー：宣言されたファイルサイズ(53)が情報ヘッダに足りない.\n", false},
      {"bfSize below 14",
       MakeBmp(Shape([](BmpShape& s) { s.declaredSize = 3; })),
       "エラー：宣言されたファイルサイズ(3)が情報ヘッダに足りない.\n", false},
      {"negative width", MakeBmp(Shape([](BmpShape& s) {
         // -8 is a multiple of 4, so unlike -1 it passes the width rule and reaches the sign
         // check.
         s.width = -8;
         s.pixelBytes = 96;
       })),
       "エラー：幅または高さが負の値(-8 x 3).\n", false},
      {"negative height", MakeBmp(Shape([](BmpShape& s) {
         s.height = -3;
         s.pixelBytes = 96;
       })),
       "エラー：幅または高さが負の値(8 x -3).\n", false},
      {"pixels on the info header's last byte",
       MakeBmp(Shape([](BmpShape& s) { s.offBits = 53; })),
       "エラー：画素データの位置(53)がヘッダと重なる.\n", false},
      {"pixels inside a larger info header", MakeBmp(Shape([](BmpShape& s) {
         // The header ends at 14 + 124 = 138. Pixels from 54 to 150 would still fit in the file,
         // so only the overlap check can refuse them.
         s.infoSize = 124;
         s.offBits = 54;
       })),
       "エラー：画素データの位置(54)がヘッダと重なる.\n", false},
      {"info header larger than the file",
       [] {
         std::vector<uint8_t> b = MakeBmp(BmpShape());
         // Patched in afterwards, since MakeBmp would allocate infoSize bytes. In 32 bits 14 +
         // 0xFFFFFFFF wraps to 13, which would seem to end before the pixels at 54.
         PutLe32(b, 14, 0xFFFFFFFFu);
         return b;
       }(),
       "エラー：画素データの位置(54)がヘッダと重なる.\n", false},
      // The info header is read whole whatever it says its size is.
      {"pixels on the info header's last byte, its size said to be 12",
       MakeBmp(Shape([](BmpShape& s) {
         s.infoSize = 12;
         s.offBits = 53;
       })),
       "エラー：画素データの位置(53)がヘッダと重なる.\n", false},
      {"pixels over the colour table", MakeBmp(Shape([](BmpShape& s) {
         s.clrUsed = 256;
         // 256 entries of 4 bytes end at 54 + 1024 = 1078, so 1074 lies on the last entry.
         s.offBits = 54 + 1020;
       })),
       "エラー：画素データの位置(1074)がヘッダと重なる.\n", false},
      {"pixels on the colour masks' last byte", MakeBmp(Shape([](BmpShape& s) {
         s.compression = 3;
         s.masksAfterHeader = true;
         // The three masks take bytes 54 to 65; 66 is the first offset that is accepted.
         s.offBits = 65;
       })),
       "エラー：画素データの位置(65)がヘッダと重なる.\n", false},
      {"pixels run past bfSize",
       MakeBmp(Shape([](BmpShape& s) { s.pixelBytes = 95; })),
       "エラー：画素データがファイルに収まらない.\n", false},
      {"pixels start past bfSize", MakeBmp(Shape([](BmpShape& s) {
         // The file really holds 2096 bytes, so reading the declared 150 succeeds and the offset
         // alone is at fault.
         s.offBits = 2000;
         s.declaredSize = 14 + 40 + 96;
       })),
       "エラー：画素データがファイルに収まらない.\n", false},
      {"plane size overflows 32 bits", MakeBmp(Shape([](BmpShape& s) {
         // 65536 * 65536 * 4 is 2^34, which is 0 in 32 bits and would seem to fit in any file. The
         // small pixelBytes here and below keeps the fixture from allocating the claimed size.
         s.width = 65536;
         s.height = 65536;
         s.pixelBytes = 16;
       })),
       "エラー：画像が大きすぎる(65536 x 65536).\n", false},
      // Three planes of 4 x 44739242 pixels take 2^31 - 32 bytes; one row
      // more and they would not fit in 32 bits.
      {"largest image three planes hold, pixels missing",
       MakeBmp(Shape([](BmpShape& s) {
         s.width = 4;
         s.height = 44739242;
         s.pixelBytes = 16;
       })),
       "エラー：画素データがファイルに収まらない.\n", false},
      {"one row more than three planes hold", MakeBmp(Shape([](BmpShape& s) {
         // Each row adds 3 * 16 = 48 bytes, so this one reaches 2^31 + 16. The limit is thus 2^31,
         // and the size check comes before the one for missing pixels.
         s.width = 4;
         s.height = 44739243;
         s.pixelBytes = 16;
       })),
       "エラー：画像が大きすぎる(4 x 44739243).\n", false},
      {"three planes overflow 32 bits", MakeBmp(Shape([](BmpShape& s) {
         s.width = 16384;
         s.height = 16384;  // one plane is 1 GiB, three are not addressable
         s.pixelBytes = 16;
       })),
       "エラー：画像が大きすぎる(16384 x 16384).\n", false},
      // Found by fuzzing: the byte counts of these overflowed 64 bits.
      {"plane bytes overflow 64 bits", MakeBmp(Shape([](BmpShape& s) {
         // The product times 4 lies just below 2^64, so as a signed 64-bit number it would turn
         // negative and pass an upper limit.
         s.width = 0x7FFFFFF0;
         s.height = 0x7FFFFFFF;
         s.pixelBytes = 16;
       })),
       "エラー：画像が大きすぎる(2147483632 x 2147483647).\n", false},
      {"three planes overflow 64 bits", MakeBmp(Shape([](BmpShape& s) {
         // One plane takes about 6.76 * 10^18 bytes, which signed 64 bits hold; three take about
         // 2.03 * 10^19, more than 2^64.
         s.width = 0x3E410008;
         s.height = 0x6060000B;
         s.pixelBytes = 16;
       })),
       "エラー：画像が大きすぎる(1044447240 x 1616904203).\n", false},
  };
}

TEST(LoaderTest, EachBadFileGetsItsOneMessageAfterTheNameLine) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.label);
    std::string path = WriteFile("bad.bmp", c.bytes);
    LoadResult r = LoadFile(path);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.slot, nullptr);
    // The loader is given the full path but prints the last component only. The exact comparison
    // also shows that a refused file gets no size line.
    EXPECT_EQ(r.out, "ファイル名 = [bad.bmp]\n");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(LoaderTest, LoadsPlainFileAndPrintsNameAndSize) {
  std::string path = WriteFile("photo.old.bmp", MakeBmp(BmpShape()));
  LoadResult r = LoadFile(path);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(r.out, "ファイル名 = [photo.old.bmp]\nビットマップサイズ= 8 x 3\n");
  EXPECT_EQ(r.err, "");
  // The header is packed: `+` compares a copy, since a reference to a
  // misaligned member is undefined.
  EXPECT_EQ(+r.header.bfType, 0x4D42);
  EXPECT_EQ(+r.header.bfOffBits, 54u);
  EXPECT_EQ(+r.header.bfSize, 14u + 40 + 96);
  // The payload lacks the 14-byte file header, so pixels at file offset 54 are at slot[40].
  EXPECT_EQ(ImageWidth(r.slot), 8);
  EXPECT_EQ(ImageHeight(r.slot), 3);
  for (size_t i = 0; i < 96; i++)
    ASSERT_EQ(r.slot[40 + i], FixturePixel(i, 1)) << i;
  free(r.slot);
}

TEST(LoaderTest, KeepsMasksInPlaceAndIgnoresBytesAfterDeclaredSize) {
  BmpShape s;
  s.compression = 3;
  s.masksAfterHeader = true;
  s.trailing = 4096;
  std::vector<uint8_t> bytes = MakeBmp(s);
  std::string path = WriteFile("masks.bmp", bytes);
  LoadResult r = LoadFile(path);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(+r.header.bfOffBits, 66u);
  // A copy of the packed field, here 66 + 96 = 162.
  size_t declared = r.header.bfSize;
  ASSERT_EQ(declared + 4096, bytes.size());
  // The payload is the file from offset 14 to the declared end, unchanged.
  EXPECT_EQ(memcmp(r.slot, bytes.data() + 14, declared - 14), 0);
  free(r.slot);
}

TEST(LoaderTest, LeavesOutAGapBeforeThePixelsAndWhatFollowsThem) {
  BmpShape s;
  s.clrUsed = 2;
  s.offBits = 54 + 8 + 500;
  s.trailing = 300;
  // The 300 trailing bytes lie inside the declared size here, unlike in the test above, so the
  // loader has to drop them by the image's own size. The pixels move from file offset 562 to 62,
  // and bfOffBits must follow.
  s.declaredSize = 54 + 8 + 500 + 96 + 300;
  std::vector<uint8_t> bytes = MakeBmp(s);
  LoadResult r = LoadFile(WriteFile("gap.bmp", bytes));
  ASSERT_EQ(r.ok, 1) << r.err;
  // The headers and colour table as stored, then the pixels at once.
  EXPECT_EQ(+r.header.bfOffBits, 54u + 8);
  EXPECT_EQ(memcmp(r.slot, bytes.data() + 14, 40 + 8), 0);
  EXPECT_EQ(
      memcmp(PixelData(r.slot, &r.header), bytes.data() + 54 + 8 + 500, 96), 0);
  free(r.slot);
}

// What a payload holds where the headers say more or less than the loader
// keeps: the info header is 40 bytes whatever its size field says, and a
// colour table 256 entries at most, as the painting call reads it.
TEST(LoaderTest, KeepsTheWholeInfoHeaderAndAtMost256Colours) {
  struct {
    const char* label;
    BmpShape shape;
    size_t kept;  // header bytes in the payload before the pixels
  } cases[] = {
      // A 4 x 1 image's payload would be shorter than the 40 bytes copied.
      {"info header said to be 12 bytes, 4 x 1", Shape([](BmpShape& s) {
         s.infoSize = 12;
         s.width = 4;
         s.height = 1;
         // Set by hand, because the fixture would otherwise put the pixels at 14 + 12 = 26, inside
         // the info header.
         s.offBits = 54;
       }),
       40},
      {"info header said to be 0 bytes", Shape([](BmpShape& s) {
         s.infoSize = 0;
         s.offBits = 54;
       }),
       40},
      {"info header said to be 39 bytes, 4 x 1", Shape([](BmpShape& s) {
         s.infoSize = 39;
         s.width = 4;
         s.height = 1;
         s.offBits = 54;
       }),
       40},
      {"256 colours, then a gap", Shape([](BmpShape& s) {
         s.clrUsed = 256;
         s.offBits = 54 + 1024 + 40;
       }),
       40 + 1024},
      {"257 colours declared, 256 before the pixels", Shape([](BmpShape& s) {
         // 257 entries would end at 1082, past the pixels at 1078. The file loads because no more
         // than 256 are counted.
         s.clrUsed = 257;
         s.offBits = 54 + 1024;
       }),
       40 + 1024},
      {"2^32 - 1 colours declared, then a gap", Shape([](BmpShape& s) {
         s.clrUsed = 0xFFFFFFFFu;
         s.offBits = 54 + 1024 + 8;
       }),
       40 + 1024},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> bytes = MakeBmp(c.shape);
    // Colour table bytes of their own, to tell them from the pixels.
    for (size_t i = 54; i < (size_t)c.shape.offBits; i++)
      bytes[i] = (uint8_t)(i * 7 + 3);
    LoadResult r = LoadFile(WriteFile("kept.bmp", bytes));
    ASSERT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.err, "");
    // bfOffBits counts from the start of the file and kept from the start of the payload, hence
    // the 14 between them.
    EXPECT_EQ(+r.header.bfOffBits, 14 + c.kept);
    EXPECT_EQ(memcmp(r.slot, bytes.data() + 14, c.kept), 0);
    size_t pixels = (size_t)c.shape.width * c.shape.height * 4;
    EXPECT_EQ(memcmp(PixelData(r.slot, &r.header),
                     bytes.data() + c.shape.offBits, pixels),
              0);
    free(r.slot);
  }
}

TEST(LoaderTest, AcceptsEmptyImagesAndLargerHeaders) {
  struct {
    const char* label;
    BmpShape shape;
    const char* sizeLine;
  } cases[] = {
      {"0 x 0 in 54 bytes, the smallest file", Shape([](BmpShape& s) {
         s.width = s.height = 0;
         // The smallest declared size that loads; the failure table refuses 53.
         s.declaredSize = 54;
       }),
       "ビットマップサイズ= 0 x 0\n"},
      {"width 0", Shape([](BmpShape& s) { s.width = 0; }),
       "ビットマップサイズ= 0 x 3\n"},
      {"V5 header", Shape([](BmpShape& s) {
         // The pixels follow at 14 + 124 = 138. The masks lie within this larger header, so no 12
         // bytes are added for them.
         s.infoSize = 124;
         s.compression = 3;
       }),
       "ビットマップサイズ= 8 x 3\n"},
      {"gap before the pixels", Shape([](BmpShape& s) { s.offBits = 300; }),
       "ビットマップサイズ= 8 x 3\n"},
      {"colour table before the pixels", Shape([](BmpShape& s) {
         s.clrUsed = 2;
         s.offBits = 54 + 8;
       }),
       "ビットマップサイズ= 8 x 3\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    LoadResult r = LoadFile(WriteFile("ok.bmp", MakeBmp(c.shape)));
    // EXPECT rather than ASSERT lets the remaining rows run after a failure; free accepts the null
    // slot of a refused file.
    EXPECT_EQ(r.ok, 1) << r.err;
    EXPECT_EQ(r.out, std::string("ファイル名 = [ok.bmp]\n") + c.sizeLine);
    free(r.slot);
  }
}

TEST(LoaderTest, NeverWritesToTheChosenFile) {
  std::vector<uint8_t> bytes = MakeBmp(BmpShape());
  std::string path = WriteFile("readonly.bmp", bytes);
  // Without write permission, opening the file for writing normally fails. The time and size
  // checks below cover accounts that the permission does not stop.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                            fs::perms::others_read);
  fs::file_time_type before = fs::last_write_time(path);
  LoadResult r = LoadFile(path);
  ASSERT_EQ(r.ok, 1) << r.err;
  free(r.slot);
  EXPECT_EQ(fs::last_write_time(path), before);
  EXPECT_EQ(fs::file_size(path), bytes.size());
}

}  // namespace
