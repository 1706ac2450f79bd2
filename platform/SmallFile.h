#pragma once
// A small file read whole, the system's way: a login file, the server's
// password file, a table script. One reader for every layer, so that every
// caller tells a missing file from a refused one in the same terms.
#include <cstddef>
#include <string>
#include <utility>

struct SmallFile {
    enum class Outcome {
        Read,    // text holds the whole file
        Missing, // no such file
        Denied,  // this user may not read it
        Failed,  // anything else; reason holds the system's words
    };
    Outcome outcome = Outcome::Failed;
    std::string text;
    std::string reason; // the system's words, for Denied and Failed

    static SmallFile notRead(Outcome outcome, std::string reason)
    {
        SmallFile file;
        file.outcome = outcome;
        file.reason = std::move(reason);
        return file;
    }
};

// Reads at most kSmallFileLimit bytes; a longer file, or anything but a plain
// file (a folder, a device, a pipe that would never end), is Failed. On
// POSIX systems a symbolic link in the file's place is not followed: no
// file that this project reads this way is ever one.
inline constexpr std::size_t kSmallFileLimit = 1 << 20;
SmallFile readSmallFile(const std::string& path);
