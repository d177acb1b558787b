/*
 * Replaces a file's contents through a temporary file in the same folder that is renamed over the
 * target, so readers see either the old bytes or the new ones; also tests whether a path names a
 * regular file.
 */
#include "plugin/presets/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Files.h"

namespace {

// Loops because write may store fewer bytes than asked; a call interrupted by a signal is retried,
// and any other error returns false.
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

} // namespace

bool replaceFileContents(const std::string& path, const std::string& bytes) {
    if (path.empty()) return false;
    std::string folder = fileFolder(path);
    if (folder.empty()) folder = "./";
    std::string temporary = folder + ".tvx-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;

    struct stat original {};
    // mkstemp creates the file for its owner only; a preset file is an ordinary user file.
    ::fchmod(fd, ::stat(path.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0644);

    bool ok = writeAll(fd, bytes);
    ok = (::close(fd) == 0) && ok;
    // The rename runs only after every write and the close succeeded, so a failed flush never
    // replaces the target.
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool isExistingFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
