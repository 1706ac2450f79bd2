/*
 * Packs named files into one archive held in memory, either a zip or a gzip-wrapped tar. Nothing
 * is compressed: both forms store the content as it is and add headers, sizes and checksums.
 * archiveBytes() chooses the form; the tar is built whole before gzipOf() wraps it, while zipOf()
 * writes its files and their directory side by side and joins them at the end.
 */
#include "provision/report/Archive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// The CRC-32 remainder of each byte value, lowest bit first, worked out once on first use. For
// 128, seven shifts leave 1 and the eighth gives 0xEDB88320.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Low byte first whatever the machine's own order: 0x0800 is written as 00 08. Bits above the
// sixteenth are dropped.
void little16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void little32(std::string& out, std::uint32_t value)
{
    little16(out, value & 0xFFFF);
    little16(out, value >> 16);
}

// A field of a tar header: octal digits, then a NUL, filling `size`.
void octal(char* field, std::size_t size, unsigned long long value)
{
    // One byte is left for the NUL: 0644 in a field of 8 becomes 0000644 and a NUL.
    std::snprintf(field, size, "%0*llo", static_cast<int>(size - 1), value);
}

void checkName(const std::string& name)
{
    // A tar header has 100 bytes for the name. Refusing a leading slash and any ".." keeps
    // unpacked files below the chosen folder; a name like "a..b" is refused as well.
    if (name.empty() || name.size() > 100 || name.front() == '/' || name.find("..") != std::string::npos)
        throw std::invalid_argument("not a name for an archive's file: " + name);
}

std::string tarOf(const std::vector<ArchiveFile>& files, std::time_t modified)
{
    std::string tar;
    for (const ArchiveFile& file : files) {
        checkName(file.name);
        char header[512] = {};
        std::memcpy(header, file.name.data(), file.name.size());
        octal(header + 100, 8, 0644);
        octal(header + 108, 8, 0);
        octal(header + 116, 8, 0);
        octal(header + 124, 12, file.content.size());
        octal(header + 136, 12, static_cast<unsigned long long>(modified));
        header[156] = '0';
        // Six bytes, so the NUL after "ustar" is copied too; the version "00" that follows has
        // none.
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        std::memcpy(header + 265, "root", 4);
        std::memcpy(header + 297, "root", 4);
        // Counted with the checksum's own field as blanks.
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        // Read as unsigned, so that bytes above 127 in a name add to the sum instead of lowering
        // it.
        for (const unsigned char c : header)
            sum += c;
        // Six digits and a NUL; the field's eighth byte stays the blank set above.
        std::snprintf(header + 148, 8, "%06o", sum);
        tar.append(header, sizeof header);
        tar += file.content;
        // Fills up to a whole 512-byte block: 700 bytes of content get 324 more. The outer
        // remainder makes it 0 when the content already ends on a block.
        tar.append((512 - file.content.size() % 512) % 512, '\0');
    }
    // Two blocks of zeros mark the end of a tar.
    tar.append(1024, '\0');
    return tar;
}

// RFC 1952 around RFC 1951's stored blocks, 65535 bytes at most each.
std::string gzipOf(const std::string& data, std::time_t modified)
{
    // The length is given because the text holds a NUL, which would otherwise end it early.
    std::string gz("\x1f\x8b\x08\x00", 4);
    little32(gz, static_cast<std::uint32_t>(modified));
    gz += '\0';   // no extra flags
    gz += '\x03'; // made on Unix: the tar's names use '/'
    std::size_t at = 0;
    // Runs at least once, so empty data still gets the final block a reader needs. 70000 bytes
    // make two blocks, 65535 and then 4465, and only the second is marked last.
    do {
        const std::size_t size = std::min<std::size_t>(data.size() - at, 65535);
        const bool last = at + size == data.size();
        gz += static_cast<char>(last ? 1 : 0);
        little16(gz, static_cast<unsigned>(size));
        // The length's complement, by which a reader checks the length.
        little16(gz, static_cast<unsigned>(~size & 0xFFFF));
        gz.append(data, at, size);
        at += size;
    } while (at < data.size());
    little32(gz, static_cast<std::uint32_t>(crc32Of(data)));
    little32(gz, static_cast<std::uint32_t>(data.size()));
    return gz;
}

// MS-DOS's date and time, as zip keeps them: local time, two-second steps.
std::pair<unsigned, unsigned> dosTime(std::time_t modified)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &modified);
#else
    localtime_r(&modified, &local);
#endif
    // Years count from 1980; an earlier one becomes 0, since the field cannot hold it.
    const unsigned year = local.tm_year >= 80 ? static_cast<unsigned>(local.tm_year - 80) : 0;
    // Time first, then date. 14:30:10 gives 14 * 2048 + 30 * 32 + 5 = 29637.
    return {static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            (year << 9) | static_cast<unsigned>(((local.tm_mon + 1) << 5) | local.tm_mday)};
}

std::string zipOf(const std::vector<ArchiveFile>& files, std::time_t modified)
{
    const auto [time, date] = dosTime(modified);
    // Version 2.0, names in UTF-8 (bit 11), stored (method 0).
    const auto common = [&, time = time, date = date](std::string& out, const ArchiveFile& file) {
        // These fields stand in the same order in a file's own header and in its directory entry,
        // so one function writes both.
        little16(out, 20);
        little16(out, 0x0800);
        little16(out, 0);
        little16(out, time);
        little16(out, date);
        little32(out, static_cast<std::uint32_t>(crc32Of(file.content)));
        little32(out, static_cast<std::uint32_t>(file.content.size()));
        little32(out, static_cast<std::uint32_t>(file.content.size()));
        little16(out, static_cast<unsigned>(file.name.size()));
        little16(out, 0);
    };
    std::string zip, directory;
    for (const ArchiveFile& file : files) {
        checkName(file.name);
        // Taken before the header is added, since the directory must point at the header's first
        // byte.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        little32(zip, 0x04034b50);
        common(zip, file);
        zip += file.name;
        zip += file.content;
        little32(directory, 0x02014b50);
        little16(directory, 20);
        common(directory, file);
        little16(directory, 0); // no comment
        little16(directory, 0); // disk 0
        little16(directory, 0); // internal attributes
        little32(directory, 0); // external attributes
        little32(directory, offset);
        directory += file.name;
    }
    // The end record needs the directory's start, so it is noted before the directory is appended.
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    little32(zip, 0x06054b50);
    little16(zip, 0);
    little16(zip, 0);
    little16(zip, static_cast<unsigned>(files.size()));
    little16(zip, static_cast<unsigned>(files.size()));
    little32(zip, static_cast<std::uint32_t>(directory.size()));
    little32(zip, directoryAt);
    little16(zip, 0);
    return zip;
}

} // namespace

unsigned long crc32Of(const std::string& bytes)
{
    // Starts with all bits set and is inverted at the end, as both gzip and zip expect; no bytes
    // at all give 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes)
        c = crcTable()[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string archiveBytes(const std::vector<ArchiveFile>& files, ArchiveKind kind, std::time_t modified)
{
    if (kind == ArchiveKind::Zip)
        return zipOf(files, modified);
    return gzipOf(tarOf(files, modified), modified);
}
