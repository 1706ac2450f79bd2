// Replays every input that the fuzzer is seeded with; an input that once
// broke the reader or writer joins the seeds once it is mended.

#include "fuzz/json_round_trip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

std::size_t replayAll(const fs::path& dir) {
  std::size_t count = 0;
  if (!fs::is_directory(dir)) return 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(json_fuzz::checkRoundTrip(bytes), "") << entry.path();
    ++count;
  }
  return count;
}

TEST(JsonFuzzInputs, SeedCorpusHolds) {
  EXPECT_GE(replayAll(kFuzzDir / "corpus"), 10u) << "seed corpus missing at " << kFuzzDir;
}

}  // namespace
