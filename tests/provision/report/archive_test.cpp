// The support report's archives, opened by the tools a helpdesk has: tar
// and gzip for the .tar.gz, Python's zipfile (as Explorer reads a .zip,
// checking every file's CRC) for the .zip.
#include "provision/report/Archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Each test works in a folder of its own, removed with everything in it when the object goes out
// of scope.
struct Folder {
    Folder()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/archive-test.XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

// A file that cannot be opened reads as empty, which makes a missing file look the same as an
// empty one.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives 0 only when the command line as a whole succeeded.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::vector<ArchiveFile> sampleFiles()
{
    // The fixed seed makes every call return the same bytes; the test calls this function again
    // for the comparison. A stored block holds at most 65535 bytes, so 70000 need a second one.
    std::mt19937 random(7);
    std::string binary(70000, '\0'); // more than one stored block of gzip's
    for (char& c : binary)
        c = static_cast<char>(random());
    // The sizes and names are edge cases: no content at all, a name outside ASCII, and exactly 512
    // bytes, one full tar block that needs no padding.
    return {{"report/README.txt", "what each file holds\n"},
            {"report/empty.txt", ""},
            {"report/log.bin", binary},
            {"report/città.txt", "un nome in UTF-8\n"},
            {"report/block.txt", std::string(512, 'x')}};
}

struct Kind {
    // Google Test finds this by the argument's type and prints the name instead of the raw bytes
    // of the struct.
    friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
    const char* name;
    ArchiveKind kind;
    const char* file;
    const char* unpack; // from the folder, into ./out
};

class Archives : public testing::TestWithParam<Kind> {};

TEST_P(Archives, OpenWithTheHelpdesksToolsToTheSameBytes)
{
    Folder folder;
    const std::string archive = folder.path + "/" + GetParam().file;
    // The temporary stream closes at the end of the statement, so the tools below see the complete
    // archive.
    std::ofstream(archive, std::ios::binary) << archiveBytes(sampleFiles(), GetParam().kind, 1799070617);
    ASSERT_EQ(run("cd " + folder.path + " && mkdir out && " + GetParam().unpack), 0) << GetParam().unpack;
    for (const auto& file : sampleFiles())
        EXPECT_EQ(contentOf(folder.path + "/out/" + file.name), file.content) << file.name;
    // Counts regular files and not folders. This catches an entry too many, and also a lost
    // empty.txt, which the comparison above would take for an empty file.
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path + "/out"))
        found += entry.is_regular_file();
    EXPECT_EQ(found, sampleFiles().size());
}

INSTANTIATE_TEST_SUITE_P(
    Both, Archives,
    testing::Values(Kind{"TarGz", ArchiveKind::TarGz, "r.tar.gz", "gzip -t r.tar.gz && tar -xzf r.tar.gz -C out"},
                    // testzip checks every file's CRC; extractall then unpacks.
                    Kind{"Zip", ArchiveKind::Zip, "r.zip",
                         "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile('r.zip'); "
                         "sys.exit(1) if z.testzip() else z.extractall('out')\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, TheTarSaysWhenEachFileWasMade)
{
    Folder folder;
    std::ofstream(folder.path + "/r.tar.gz", std::ios::binary)
        << archiveBytes({{"a/b.txt", "x"}}, ArchiveKind::TarGz, 1799070617);
    // The time zone is fixed because tar lists local time: 1799070617 is 2027-01-04 13:50:17 in
    // UTC.
    FILE* list = popen(("cd " + folder.path + " && TZ=UTC tar -tvzf r.tar.gz").c_str(), "r");
    ASSERT_TRUE(list);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, list));
    pclose(list);
    EXPECT_NE(std::string(line).find("2027-01-04 13:50"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("-rw-r--r--"), std::string::npos) << line;
}

// A tar header's name field has 100 bytes, so 101 is the first length too long. The other names
// are empty, absolute, or climb out of the folder through "..".
TEST(Archive, ANameTheFormatCannotHoldIsRefused)
{
    for (const std::string& name :
         {std::string(), std::string(101, 'n'), std::string("/etc/passwd"), std::string("a/../../b")})
        EXPECT_THROW(archiveBytes({{name, "x"}}, ArchiveKind::TarGz, 0), std::invalid_argument) << name;
}

TEST(Archive, Crc32OfTheStandardsExample)
{
    // The nine digits are the usual check input for a CRC-32; no input at all must give 0.
    EXPECT_EQ(crc32Of("123456789"), 0xCBF43926ul);
    EXPECT_EQ(crc32Of(""), 0ul);
}

} // namespace
