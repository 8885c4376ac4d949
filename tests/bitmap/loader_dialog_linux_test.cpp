// LoadBitmapImage through the Linux stand-in for the file-open dialog, which
// reads the answer from standard input when that is not a terminal.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/bitmap_loader.h"
#include "bmp_fixture.h"

namespace {

// slot starts as the caller's value, so a test can tell an untouched pointer from one that was set
// to null.
struct LoadResult {
  int ok;
  BYTE* slot;
  std::string out;
  std::string err;
};

// Runs the loader with `answer` as what the user types into the dialog.
LoadResult LoadWithAnswer(const std::string& answer, BYTE* slotBefore) {
  // The answer is written before anything reads it, so it has to fit in the pipe's buffer. Closing
  // the write end lets the loader meet end of input after the answer instead of waiting for more.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], answer.data(), answer.size()),
            (ssize_t)answer.size());
  close(fds[1]);
  // The real standard input is kept in a duplicate and put back at the end, so that each call
  // starts from the same state.
  int savedStdin = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);

  LoadResult r;
  r.slot = slotBefore;
  BITMAPFILEHEADER header;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.ok = LoadBitmapImage(&r.slot, &header);
  fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();

  dup2(savedStdin, 0);
  close(savedStdin);
  return r;
}

TEST(LoaderDialogTest, LoadsTheChosenFile) {
  // mkdtemp writes the final name over the X's, hence an array and not a pointer to a literal.
  char dir[] = "/tmp/avgblend-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/chosen.bmp";
  std::vector<uint8_t> bytes = MakeBmp(BmpShape());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);

  LoadResult r = LoadWithAnswer(path + "\n", nullptr);
  EXPECT_EQ(r.ok, 1) << r.err;
  EXPECT_EQ(r.out, "ファイル名 = [chosen.bmp]\nビットマップサイズ= 8 x 3\n");
  EXPECT_NE(r.slot, nullptr);
  free(r.slot);
  remove(path.c_str());
  rmdir(dir);
}

TEST(LoaderDialogTest, CancelLeavesSlotUntouchedAndPrintsNothing) {
  // The address of marker is neither null nor from the heap, so it survives only if the loader
  // leaves the slot alone. An empty line and an immediate end of input both count as cancelling.
  BYTE marker = 0;
  LoadResult cancelled = LoadWithAnswer("\n", &marker);
  EXPECT_EQ(cancelled.ok, 0);
  EXPECT_EQ(cancelled.slot, &marker);
  EXPECT_EQ(cancelled.out, "");
  EXPECT_EQ(cancelled.err, "");

  LoadResult endOfInput = LoadWithAnswer("", &marker);
  EXPECT_EQ(endOfInput.ok, 0);
  EXPECT_EQ(endOfInput.slot, &marker);
  EXPECT_EQ(endOfInput.out, "");
}

}  // namespace
