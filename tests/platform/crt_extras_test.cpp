/*
 * Pins down how the platform layer splits paths, allocates aligned memory and seeks with 64-bit
 * offsets, edge cases included. The path tests compare the parts with literal strings, and also
 * cover null outputs and parts too long for their buffers. The allocation tests fill each block
 * they get before freeing it. The seek test works through one temporary file, where a relative
 * seek starts from wherever the previous read stopped.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "platform/platform.h"

namespace {

struct SplitCase {
  const char* path;
  const char* dir;
  const char* name;
  const char* ext;
};

TEST(SplitPath, SplitsDirectoryNameAndExtension) {
  const SplitCase cases[] = {
      {"/home/u/photo.old.bmp", "/home/u/", "photo.old", ".bmp"},
      {"photo.bmp", "", "photo", ".bmp"},
      {"/a.b/file", "/a.b/", "file", ""},  // a dot in the directory only
      {"/home/u/.bashrc", "/home/u/", ".bashrc", ""},
      {"/home/u/.bashrc.bak", "/home/u/", ".bashrc", ".bak"},
      {"/home/u/name.", "/home/u/", "name", "."},
      {"/home/u/", "/home/u/", "", ""},
      {"..", "", "..", ""},
      // No drives here, and a backslash is part of a name.
      {"C:\\dir\\x.bmp", "", "C:\\dir\\x", ".bmp"},
      {"/d/a\\b.bmp", "/d/", "a\\b", ".bmp"},
      {"/d\\e/f.g\\h", "/d\\e/", "f", ".g\\h"},
      {"/dir/画像 1.bmp", "/dir/", "画像 1", ".bmp"},
      {"", "", "", ""},
  };
  for (const SplitCase& test : cases) {
    // Prefilled so that a part left unwritten fails the comparison: an absent part must come back
    // as an empty string.
    char drive[256] = "junk", dir[256] = "junk", name[256] = "junk",
         ext[256] = "junk";
    _splitpath(test.path, drive, dir, name, ext);
    EXPECT_STREQ(drive, "") << test.path;
    EXPECT_STREQ(dir, test.dir) << test.path;
    EXPECT_STREQ(name, test.name) << test.path;
    EXPECT_STREQ(ext, test.ext) << test.path;
  }
}

TEST(SplitPath, TakesOnlyThePartsAskedFor) {
  char name[256], ext[256];
  _splitpath("/x/photo.old.bmp", nullptr, nullptr, name, ext);
  EXPECT_STREQ(name, "photo.old");
  EXPECT_STREQ(ext, ".bmp");
  // Nothing to compare here: the call only has to return with every output null.
  _splitpath("/x/photo.bmp", nullptr, nullptr, nullptr, nullptr);
}

// Parts longer than a 256-byte buffer are cut, and not inside a character.
TEST(SplitPath, CutsLongPartsToTheBuffer) {
  struct Guarded {
    char part[256];
    char guard[16];
  };
  Guarded name, ext;
  memset(&name, 'G', sizeof name);
  memset(&ext, 'G', sizeof ext);
  // 254 bytes plus the first three-byte character would make 257, over the 255 that fit before the
  // NUL, so the name stops at 254. The extension is cut to its dot and 254 letters, exactly 255.
  std::string longName =
      "/d/" + std::string(254, 'n') + "ファ" + "." + std::string(300, 'e');
  _splitpath(longName.c_str(), nullptr, nullptr, name.part, ext.part);
  EXPECT_EQ(std::string(name.part), std::string(254, 'n'));
  EXPECT_EQ(std::string(ext.part), "." + std::string(254, 'e'));
  EXPECT_EQ(std::string(name.guard, 16), std::string(16, 'G'));
  EXPECT_EQ(std::string(ext.guard, 16), std::string(16, 'G'));
}

TEST(AlignedMalloc, AlignsToAnyPowerOfTwo) {
  // Alignments 1 and 2 are below the pointer size, which posix_memalign refuses, and size 0 must
  // still give a block.
  for (size_t alignment : {1, 2, 4, 8, 16, 64, 4096}) {
    for (size_t size : {0, 1, 3 * 16, 1000}) {
      void* block = _aligned_malloc(size, alignment);
      ASSERT_NE(block, nullptr) << size << " at " << alignment;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
      memset(block, 0xAB, size);
      _aligned_free(block);
    }
  }
  _aligned_free(nullptr);
}

TEST(AlignedMalloc, RefusesBadAlignmentOrImpossibleSize) {
  EXPECT_EQ(_aligned_malloc(16, 0), nullptr);
  // 24 is a multiple of 8 but no power of two.
  EXPECT_EQ(_aligned_malloc(16, 24), nullptr);
  EXPECT_EQ(_aligned_malloc(SIZE_MAX - 64, 16), nullptr);
}

TEST(Fseeki64, SeeksFromEachOrigin) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  fputs("0123456789", file);
  EXPECT_EQ(_fseeki64(file, 3, SEEK_SET), 0);
  EXPECT_EQ(fgetc(file), '3');
  // Reading '3' left the position at 4, so two more gives 6.
  EXPECT_EQ(_fseeki64(file, 2, SEEK_CUR), 0);
  EXPECT_EQ(fgetc(file), '6');
  EXPECT_EQ(_fseeki64(file, -1, SEEK_END), 0);
  EXPECT_EQ(fgetc(file), '9');
  // Past 4 GiB: beyond a 32-bit offset, and a sparse file costs nothing.
  EXPECT_EQ(_fseeki64(file, INT64_C(5) << 30, SEEK_SET), 0);
  EXPECT_EQ(ftello(file), INT64_C(5) << 30);
  EXPECT_NE(_fseeki64(file, -100, SEEK_SET), 0);
  fclose(file);
}

}  // namespace
