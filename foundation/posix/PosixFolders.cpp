// Folder queries, folder creation and file streams on POSIX systems: XDG folders stand in
// for the shell's application-data and documents folders.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "foundation/Files.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Loops because write may accept fewer bytes than asked. A call interrupted by a signal is
// retried; any other error fails.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

// An XDG base folder: the variable when it holds an absolute path (relative values are to
// be ignored), else the home folder plus the default.
std::string xdgFolder(const char* variable, const char* homeRelativeDefault) {
    const std::string value = environment(variable);
    // For example, XDG_DATA_HOME="/data/" gives "/data", while "data" or an unset variable gives
    // the home folder plus ".local/share".
    if (!value.empty() && value[0] == '/') return withoutTrailingSeparator(value);
    return withoutTrailingSeparator(homeFolder()) + kPathSeparator + homeRelativeDefault;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" or with
// an absolute path. Answers empty when the file or the line is missing or malformed.
std::string userDirsDocuments() {
    std::ifstream file(configFolder() + kPathSeparator + "user-dirs.dirs");
    if (!file) return {};
    const std::string key = "XDG_DOCUMENTS_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        // Leading blanks before the key are allowed. Every other line, comments included, is
        // skipped.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        // Only the first line with the key counts: a bad value answers empty instead of searching
        // further.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
        value = value.substr(1, value.size() - 2);
        // With HOME=/home/u, "$HOME/Docs" gives "/home/u/Docs" and "$HOME" alone gives "/home/u".
        // "$HOMEX" is refused, because the rest must start with a slash.
        if (value.rfind("$HOME", 0) == 0) {
            const std::string rest = value.substr(5);
            if (!rest.empty() && rest[0] != '/') return {};
            value = withoutTrailingSeparator(homeFolder()) + rest;
        } else if (value.empty() || value[0] != '/') {
            return {};
        }
        return withoutTrailingSeparator(value);
    }
    return {};
}

} // namespace

std::string homeFolder() {
    const std::string home = environment("HOME");
    if (!home.empty()) return withoutTrailingSeparator(home);
    // The fallback size is used when sysconf reports no limit, which it does by returning -1.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return withoutTrailingSeparator(found->pw_dir);
    // Reached when neither HOME nor the password entry gives an absolute folder.
    return "/tmp";
}

std::string appDataFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string configFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string documentsFolder() {
    // Tries user-dirs.dirs first, then home plus "Documents" if that exists as a folder, and
    // finally the home folder itself.
    const std::string xdg = userDirsDocuments();
    if (!xdg.empty()) return xdg;
    const std::string home = homeFolder();
    const std::string documents = withoutTrailingSeparator(home) + kPathSeparator + "Documents";
    if (isFolder(documents)) return documents;
    return home;
}

bool createDirectories(const std::string& path) {
    // Recurses up to the first existing ancestor, then creates each level on the way back down.
    // For example, "/a/b/c" with only "/a" present makes "/a/b" and then "/a/b/c". A path without
    // any separator, such as "x", is refused.
    if (isFolder(path)) return true;
    std::string folder = path;
    if (!folder.empty() && folder.back() == kPathSeparator) folder.pop_back();
    const std::size_t slash = folder.rfind(kPathSeparator);
    if (slash == std::string::npos) return false;
    // The text before a leading separator is the root folder.
    const std::string parent = slash == 0 ? std::string(kPathSeparatorString) : folder.substr(0, slash);
    if (!createDirectories(parent)) return false;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    // Another thread or process may have created it meanwhile.
    return errno == EEXIST && isFolder(folder);
}

// The stream is returned even when opening fails, so callers must test it. The caller owns the
// allocated object.
std::fstream* openFileStream(const std::string& path, std::ios::openmode mode) {
    auto* stream = new std::fstream();
    stream->open(path, mode);
    return stream;
}

bool isExistingFile(const std::string& path) {
    struct stat info {};
    // Follows links, so a link to a regular file counts as a file; isSymbolicLink uses lstat to
    // see the link itself.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isExistingFolder(const std::string& path) {
    return isFolder(path);
}

bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool replaceFileContents(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::string folder = fileFolder(path);
    if (folder.empty()) folder = "./";
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the file in one step.
    std::string temporary = folder + ".tvx-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;

    struct stat original {};
    // mkstemp creates the file for its owner only; a preset file is an ordinary user file.
    ::fchmod(fd, ::stat(path.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644);

    bool ok = writeAll(fd, bytes);
    // close is checked too, since a write error may only show up there. On any failure the
    // temporary file is removed, so no stray file remains.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
