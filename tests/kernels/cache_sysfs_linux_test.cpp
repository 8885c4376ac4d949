#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/cache_topology.h"

namespace {

// A sysfs cache directory as Linux lays it out, in a temporary folder.
class SysfsCachesTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/avgblend-caches-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files_) remove(file.c_str());
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) rmdir(it->c_str());
    rmdir(dir_.c_str());
  }
  void Index(int index, const char* level, const char* type, const char* size,
             const char* shared) {
    std::string d = dir_ + "/index" + std::to_string(index);
    mkdir(d.c_str(), 0700);
    dirs_.push_back(d);
    Write(d + "/level", level);
    Write(d + "/type", type);
    Write(d + "/size", size);
    if (shared) Write(d + "/shared_cpu_list", shared);
  }
  void Write(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fprintf(f, "%s\n", text);
    fclose(f);
    files_.push_back(path);
  }
  std::string dir_;
  std::vector<std::string> files_, dirs_;
};

// As on a Neoverse N1 server: private L1s and L2, one L3 for 64 cores.
TEST_F(SysfsCachesTest, ReadsDataCachesAndWhoSharesThem) {
  Index(0, "1", "Data", "64K", "0");
  Index(1, "1", "Instruction", "64K", "0");
  Index(2, "2", "Unified", "1024K", "0");
  Index(3, "3", "Unified", "32768K", "0-63");
  CacheLevel levels[kCacheLevels];
  DescribeCachesInSysfs(dir_.c_str(), levels);
  EXPECT_EQ(levels[0].bytes, 64u << 10);
  EXPECT_EQ(levels[0].sharedBy, 1);
  EXPECT_EQ(levels[1].bytes, 1u << 20);
  EXPECT_EQ(levels[2].bytes, 32u << 20);
  EXPECT_EQ(levels[2].sharedBy, 64);
}

// A cluster's L2 shared by a list of ranges and single CPUs; no L3; sizes
// in M; an unlisted sharing counts as one CPU.
TEST_F(SysfsCachesTest, ListsOfRangesAndMissingLevels) {
  Index(0, "1", "Data", "32K", nullptr);
  Index(1, "2", "Unified", "2M", "0-1,4,6-7");
  CacheLevel levels[kCacheLevels];
  DescribeCachesInSysfs(dir_.c_str(), levels);
  EXPECT_EQ(levels[0].bytes, 32u << 10);
  EXPECT_EQ(levels[0].sharedBy, 1);
  EXPECT_EQ(levels[1].bytes, 2u << 20);
  EXPECT_EQ(levels[1].sharedBy, 5);
  EXPECT_EQ(levels[2].bytes, 0u);
  EXPECT_EQ(levels[2].sharedBy, 1);
}

TEST_F(SysfsCachesTest, NoDirectoryDescribesNothing) {
  CacheLevel levels[kCacheLevels];
  DescribeCachesInSysfs((dir_ + "/none").c_str(), levels);
  EXPECT_EQ(CachePerThread(levels, 1), 0u);
}

}  // namespace
