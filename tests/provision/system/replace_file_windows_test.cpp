// Putting a new login file in place while a reader holds the old one open
// without letting it be deleted, as an older launcher or an antivirus may:
// the move waits for the reader rather than leave the new password staged.
// And a login files' folder moved aside, through a handle on the folder
// itself, where someone else made it.
#include "provision/system/SecureFile.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LoginFileMove, WaitsForAReaderThatHoldsTheOldFileOpen)
{
    const fs::path folder = newPrivateFolder("replace-file");
    const fs::path file = folder / "credentials", staged = folder / "credentials.new-0123456789ab";
    std::ofstream(file, std::ios::binary) << "old";
    std::ofstream(staged, std::ios::binary) << "new";

    // Shared for reading only, as a reader that never asked for more.
    const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    // The system does refuse the move while the reader holds the file.
    EXPECT_FALSE(MoveFileExW(staged.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    const DWORD refused = GetLastError();
    EXPECT_TRUE(refused == ERROR_SHARING_VIOLATION || refused == ERROR_ACCESS_DENIED) << refused;

    std::thread letGo([reader] {
        Sleep(500);
        CloseHandle(reader);
    });
    EXPECT_NO_THROW(replaceFile(staged.string(), file.string()));
    letGo.join();
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_FALSE(fs::exists(staged));
    fs::remove_all(folder);
}

TEST(LoginFileMove, AStagedFileThatIsGoneFailsAtOnceNamingBoth)
{
    const fs::path folder = newPrivateFolder("replace-file");
    const fs::path file = folder / "credentials", staged = folder / "credentials.new-0123456789ab";
    std::ofstream(file, std::ios::binary) << "old";
    try {
        replaceFile(staged.string(), file.string());
        ADD_FAILURE() << "a missing staged file was moved";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(staged.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(contentOf(file), "old");
    fs::remove_all(folder);
}

TEST(LoginFolderMovedAside, KeepsWhatItHoldsUnderANewNameBesideIt)
{
    const fs::path root = newPrivateFolder("move-aside");
    const fs::path folder = root / "RFID Scan Autobus";
    std::vector<std::string> asides;
    // Twice within the same second: each under a name of its own.
    for (const char* text : {"first", "second"}) {
        fs::create_directory(folder);
        std::ofstream(folder / "credentials", std::ios::binary) << text;
        const std::string aside = moveAside(folder.string());
        EXPECT_EQ(aside.rfind(folder.string() + ".moved-aside-", 0), 0u) << aside;
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_EQ(contentOf(fs::path(aside) / "credentials"), text);
        asides.push_back(aside);
    }
    EXPECT_NE(asides[0], asides[1]);
    EXPECT_THROW(moveAside(folder.string()), std::system_error);
    fs::remove_all(root);
}

} // namespace
