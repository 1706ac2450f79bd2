#pragma once
// A file that readers may open at any moment and must always find whole (a
// collector that scrapes a folder, a helpdesk's copy of a report): written
// beside its place under another name, flushed, then renamed over it in
// one step. A reader that has the old one open keeps reading the old one.
#include <string>

enum class WholeFileReaders {
    Everyone,       // as any report in a shared folder: owner writes, all read
    Administrators, // root or SYSTEM and the Administrators alone
};

// The file beside `path` is named `path` + ".PID.tmp", which no collector of
// "*.prom" files reads. Throws std::system_error naming the path and the
// system's reason; nothing is left beside it then.
void writeWholeFile(const std::string& path, const std::string& text, WholeFileReaders readers);
