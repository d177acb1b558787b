/*
 * Confines file work to one folder held by descriptor: each name is a single path component
 * resolved with the *at calls, and a link at the final name is refused. createFile writes into a
 * hidden, uniquely named temporary in the same folder. Commit renames that temporary over the
 * final name, while discard or a failed commit removes it. A PendingFile uses the folder's
 * descriptor without closing it, so the folder must stay open until commit or discard.
 */
#include "foundation/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

int openFolderAt(int parentFd, const char* name) {
    int fd;
    do {
        // EINTR is retried, and O_NOFOLLOW makes the open fail when the name is a link.
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PendingFile


bool ConfinedFolder::PendingFile::write(const void* data, size_t size) {
    if (fd_ < 0) return false;
    auto bytes = static_cast<const char*>(data);
    // A partial write continues from where it stopped and EINTR retries; any other error fails.
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ConfinedFolder::PendingFile::commit() {
    if (fd_ < 0) return false;
    // If the close or the rename fails, the temporary is removed and any file under the final name
    // is left as it was.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // renameat replaces a link of the final name itself, never the file it points to.
    if (!closed || ::renameat(folderFd_, temporaryName_.c_str(), folderFd_, name_.c_str()) != 0) {
        ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
        folderFd_ = -1;
        return false;
    }
    folderFd_ = -1;
    return true;
}

void ConfinedFolder::PendingFile::discard() {
    if (fd_ < 0) return;
    closeFd(fd_);
    ::unlinkat(folderFd_, temporaryName_.c_str(), 0);
    folderFd_ = -1;
}

// ---------------------------------------------------------------------------------------------
// ConfinedFolder

ConfinedFolder::~ConfinedFolder() {
    closeFd(fd_);
}

ConfinedFolder ConfinedFolder::open(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return ConfinedFolder();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return ConfinedFolder(fd);
}

bool ConfinedFolder::isSingleComponent(const std::string& name) {
    // Rejecting ".", "..", slashes and NUL bytes keeps every name inside this folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

ConfinedFolder::Kind ConfinedFolder::kindOf(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return Kind::other;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW reports a link as itself, so a link counts as other. Only a missing
    // entry is missing; other errors count as other.
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Kind::missing : Kind::other;
    if (S_ISREG(info.st_mode)) return Kind::file;
    if (S_ISDIR(info.st_mode)) return Kind::folder;
    return Kind::other;
}

ConfinedFolder ConfinedFolder::openSubFolder(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return ConfinedFolder();
    // mkdirat never follows a link of that name; the open after it refuses one (O_NOFOLLOW).
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return ConfinedFolder();
    return ConfinedFolder(openFolderAt(fd_, name.c_str()));
}

ConfinedFolder::PendingFile ConfinedFolder::createFile(const std::string& name) const {
    if (fd_ < 0 || !isSingleComponent(name)) return PendingFile();
    // Hidden temporary names, unique per process and call; O_EXCL with O_NOFOLLOW never opens an
    // existing file or a link planted under the temporary name.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        // For "a.txt" in process 42 with counter 0, the name is ".a.txt.42.0.part". The atomic
        // counter keeps threads of one process apart.
        const std::string temporary = "." + name + "." + std::to_string(::getpid()) + "." +
                                      std::to_string(counter.fetch_add(1)) + ".part";
        int fd;
        do {
            fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return PendingFile(fd_, fd, temporary, name);
        // Only a name collision retries, up to 16 times; any other error gives up at once.
        if (errno != EEXIST) break;
    }
    return PendingFile();
}
