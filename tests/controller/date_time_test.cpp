#include "controller/DateTime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(TimeSeparator, OnlyOneAsciiCharacterBetweenHoursAndMinutesIsTaken)
{
    const std::pair<const char*, char> cases[] = {
        {"%H:%M:%S", ':'},
        {"%H.%M.%S", '.'},            // Finnish
        {"%k.%M", '.'},
        {"%Hh%M", 'h'},
        {"%H %M %S", ' '},
        {"%OH.%OM", '.'},             // with the alternative-digits modifier
        {"%H時%M分%S秒", ':'},         // Japanese: a three-byte character
        {"%H시 %M분 %S초", ':'},        // Korean
        {"%p %I時%M分%S秒", ':'},
        {"%H h %M", ':'},             // more than one character
        {"%H%M%S", ':'},              // none at all
        {"%H", ':'},
        {"%H\t%M", ':'},              // a control character is no separator
        {"%T", ':'},
        {"%r", ':'},
        {"%%H.%M", ':'},              // "%%" is a literal percent sign, not a directive
        {"", ':'},
    };
    for (const auto& [format, separator] : cases)
        EXPECT_EQ(timeSeparatorIn(format), separator) << format;
    EXPECT_EQ(timeSeparatorIn(nullptr), ':');
}

// Compiles locales from the system's locale sources into a folder of the
// test's own, so that nothing on the machine changes; LOCPATH points the C
// library there for setlocale. The sources come with the set-up (package
// "locales"), so a machine without them fails here rather than skipping the
// one test that ties the regional separator to the scan time.
class BuiltLocales : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/station-locales-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "no scratch folder";
        folder_ = pattern;
        for (const char* name : {"ja_JP", "fi_FI"}) {
            const std::string command = "localedef -i " + std::string(name) + " -f UTF-8 " + folder_ + "/" + name +
                                        ".UTF-8 >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0)
                << "localedef cannot build " << name << ": are the locale sources there (scripts/setup installs them)?";
        }
        if (const char* was = std::getenv("LOCPATH"))
            oldLocPath_ = was;
        setenv("LOCPATH", folder_.c_str(), 1);
        oldTime_ = std::setlocale(LC_TIME, nullptr);
    }

    void TearDown() override
    {
        if (!oldTime_.empty())
            std::setlocale(LC_TIME, oldTime_.c_str());
        if (oldLocPath_)
            setenv("LOCPATH", oldLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    std::string folder_;
    std::string oldTime_;
    std::optional<std::string> oldLocPath_;
};

TEST_F(BuiltLocales, ScanTimesKeepTheirDigitsAndAsciiSeparators)
{
    const TDateTime time = encodeDateTime({2025, 3, 4, 9, 5, 7, 0});
    const std::pair<const char*, const char*> cases[] = {
        {"ja_JP.UTF-8", "2025-03-04 09:05:07"},
        {"fi_FI.UTF-8", "2025-03-04 09.05.07"},
        {"C", "2025-03-04 09:05:07"},
    };
    for (const auto& [locale, shown] : cases) {
        ASSERT_NE(std::setlocale(LC_TIME, locale), nullptr) << locale;
        EXPECT_EQ(formatDateTime(time), shown) << locale;
    }
}

} // namespace
