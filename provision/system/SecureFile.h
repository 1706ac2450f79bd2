#pragma once
// The station's files and folders with the access the setup promises, set
// and read back. Each audience names who may do what; the two sides say it
// in their own terms (owner, group and mode on POSIX systems; a protected
// access list on Windows, inheriting nothing from the folder above).
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class Audience {
    // A login file the operators' group may read: SYSTEM/root and the
    // Administrators full, the group read, nobody else anything.
    Operators,
    // The reader's login file: SYSTEM/root and the Administrators alone.
    Administrators,
    // The database file: the administrators and the Firebird server's own
    // account (on Windows the one its service runs as, SYSTEM by default;
    // the user firebird on POSIX), nobody else.
    Server,
    // The folder the server keeps the database in, where it has one of its
    // own (/var/lib/rfid-scan-autobus): the server's account alone.
    ServerFolder,
    // The folder of the login files: the administrators write; the group may
    // open it (on POSIX everyone may, as for /etc).
    Folder,
};

struct Access {
    Audience audience;
    std::string group; // the operators' group, for Operators and Folder
};

// Link: a symbolic link, or on Windows any reparse point (a junction too).
// Other: a device, a pipe, a socket...
enum class PathKind { Missing, File, Folder, Link, Other };
PathKind pathKind(const std::string& path);
// What a symbolic link points to; absent for anything else.
std::optional<std::string> linkTarget(const std::string& path);

// A path that is not what it was looked at as: a link or a file with other
// names where a plain file or folder was, put there after the setup looked.
// Never followed, never changed.
class UnsafePath : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rights the path has now, in the system's terms, for messages.
std::string describeAccess(const std::string& path);
// Whether the path has exactly the rights of `wanted`.
bool accessIs(const std::string& path, const Access& wanted);
// Whether anyone outside `wanted` may read the path: a login file that
// was so has to be taken as known to others.
bool readableBeyond(const std::string& path, const Access& wanted);
// Sets the rights through the file itself, opened without following a link:
// what was checked is what is changed. Throws UnsafePath for a link, or for
// a plain file with other names (it may be another file, reached through a
// name the setup never looked at).
void setAccess(const std::string& path, const Access& wanted);

// Whether the path, not followed, belongs to someone other than the
// administrators (root or the setup's own account on POSIX systems; SYSTEM
// or the Administrators on Windows). Such an owner may have opened it
// beforehand with every right an owner has, and a handle keeps the rights it
// was opened with whatever owner or list the path is given afterwards: it
// is never taken over.
bool ownedByOthers(const std::string& path);
// Renames the path, not followed, to a new name beside it
// (PATH.moved-aside-YYYYMMDD-HHMMSS) and returns that name.
std::string moveAside(const std::string& path);

void makeFolder(const std::string& path, const Access& access);
// Makes an empty file with those rights; false when it exists already.
bool makeEmptyFile(const std::string& path, const Access& access);

// While it lives, the account the Firebird server runs as may make a file
// in `folder`, where the server is to create the database: on Windows the
// program's folder, which only SYSTEM and the Administrators may change, so
// that a Firebird service run as an account of its own could not create
// it. Where that account is not SYSTEM, one entry lets it add a file there
// and nothing more, and the folder's own list is put back at the end.
// Nothing on POSIX systems, where the server has a folder of its own.
class ServerMayCreateIn {
public:
    explicit ServerMayCreateIn(const std::string& folder);
    ~ServerMayCreateIn();
    ServerMayCreateIn(const ServerMayCreateIn&) = delete;
    ServerMayCreateIn& operator=(const ServerMayCreateIn&) = delete;

private:
    std::string folder_;
    std::vector<unsigned char> before_; // the folder's list as it was; empty: unchanged
};

// Writes `text` to a new file beside `finalPath`, with the rights set before
// the first byte is written, and returns its path; replaceFile then puts it
// in place in one step, so that the file is never half written nor, even
// for a moment, readable by anyone else.
std::string stageFile(const std::string& finalPath, const std::string& text, const Access& access);
void replaceFile(const std::string& staged, const std::string& finalPath);
void removeFileQuietly(const std::string& path);
// The files that stageFile made for `finalPath` and that are still there: a
// run that ended before replaceFile left them.
std::vector<std::string> stagedFilesOf(const std::string& finalPath);
void deleteFile(const std::string& path);

// Failures of the calls above throw std::system_error naming the path and
// the system's reason (platform/SystemMessage), or UnsafePath.
