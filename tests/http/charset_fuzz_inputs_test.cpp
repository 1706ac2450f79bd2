// Replays every input that the reply-decoder fuzzer was seeded with or once broke.

#include "fuzz/charset/charset_decode_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Derived from the path this source was compiled under: from tests/http/ up to tests/, then down
// to fuzz/charset. The source tree must therefore still be in place when the test runs.
const fs::path kFuzzDir = fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "charset";

std::size_t replayAll(const fs::path& dir) {
    // Static, so that `iconv -l` runs once and both replays share its list.
    static const std::vector<std::string> names = charset_fuzz::iconvCharsets();
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        // Binary mode hands the decoder the exact bytes that were kept, with no line-end
        // translation.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The body in c is a view into bytes, so bytes has to outlive it.
        const charset_fuzz::Case c = charset_fuzz::caseOf(bytes, names);
        // A "#NAME" input passes this even without an iconv list; an input that picks by number
        // does not.
        EXPECT_FALSE(c.charset.empty()) << entry.path() << ": names no charset (is `iconv -l` there?)";
        EXPECT_EQ(charset_fuzz::checkDecode(c), "") << entry.path();
        ++count;
    }
    return count;
}

TEST(CharsetFuzzInputs, SeedCorpusHolds) {
    ASSERT_TRUE(fs::is_directory(kFuzzDir / "corpus")) << kFuzzDir;
    // The minimum count keeps an emptied directory from passing with nothing replayed.
    EXPECT_GE(replayAll(kFuzzDir / "corpus"), 10u);
}

TEST(CharsetFuzzInputs, RegressionsHold) {
    ASSERT_TRUE(fs::is_directory(kFuzzDir / "regressions")) << kFuzzDir;
    EXPECT_GE(replayAll(kFuzzDir / "regressions"), 2u);
}

// The check itself must catch what it is there for.
TEST(CharsetFuzzInputs, CheckRefusesTextThatIsNotUtf8) {
    EXPECT_EQ(charset_fuzz::utf8Length("a\xC3\xA8"), 2);
    EXPECT_EQ(charset_fuzz::utf8Length("\xF4\x8F\xBF\xBF"), 1);
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFD\xA1\x88\xB0\x89\x94", "\x80"})
        EXPECT_EQ(charset_fuzz::utf8Length(bad), -1) << bad;
}

}  // namespace
