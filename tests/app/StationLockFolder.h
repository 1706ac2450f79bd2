#pragma once

// The lock tests' fixture: a lock path in a folder of the test's own.

#include "app/StationLock.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

class StationLockFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = newPrivateFolder("station-lock");
        path = stationLockPath(folder + "/RFID-SCAN-AUTOBUS.FDB");
    }
    void TearDown() override
    {
        // Tests take rights away (a read-only file or folder); they come
        // back first, or nothing could be removed.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                            ignored);
        fs::remove_all(folder, ignored);
    }

    std::string folder;
    std::string path;
};
