#pragma once
// One archive of a few text files, as a helpdesk opens it without the
// station's PC: a .tar.gz (tar, every desktop's archive tool) or a .zip
// (Explorer's own). Written by hand, for both systems alike and with no
// library: the files are stored, not compressed (a gzip stream of stored
// blocks is still a gzip stream), which costs nothing at a report's size.
#include <ctime>
#include <string>
#include <vector>

struct ArchiveFile {
    std::string name; // a path inside the archive, '/' between folders, at most 100 bytes
    std::string content;
};

enum class ArchiveKind { TarGz, Zip };

// The archive's bytes; every file dated `modified`. Throws
// std::invalid_argument for a name that the format cannot hold.
std::string archiveBytes(const std::vector<ArchiveFile>& files, ArchiveKind kind, std::time_t modified);

// The CRC-32 that gzip and zip check their contents by.
unsigned long crc32Of(const std::string& bytes);
