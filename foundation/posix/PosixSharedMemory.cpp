// Named shared memory on POSIX shared-memory objects ("/<name>.<pid>").
//
// Such objects outlive the process, and a later process may get the same id. To tell a live
// block from one left behind, every opener keeps a shared lock on byte 0 through an open file
// description lock (those also conflict between descriptors of one process, unlike classic
// record locks). A block nobody holds a lock on is stale and is zero-filled before use. A
// write lock on byte 1 serialises the check against a concurrent first open. When this module
// is unloaded its mapping and descriptor are released, and when no other module of the process
// still holds the block, its name is removed.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/SharedMemory.h"

namespace {

bool setLock(int fd, short type, off_t start, int command) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    return ::fcntl(fd, command, &lock) == 0;
}

// Answers whether another open file description holds a lock on byte 0.
bool isHeldByOthers(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true; // cannot tell: do not wipe
    return lock.l_type != F_UNLCK;
}

struct Block {
    int fd;
    void* address;
    std::size_t size;
};

class Registry {
public:
    // Runs when this module is unloaded (or the process ends). By then every object of the
    // module that used a block is gone, so the mapping and descriptor are released: a host that
    // loads and unloads the library many times must not collect one of each per load.
    ~Registry() {
        for (auto& [name, block] : blocks_) {
            // Succeeds only when no other module of this process holds the block any more.
            if (setLock(block.fd, F_WRLCK, 0, F_OFD_SETLK)) ::shm_unlink(name.c_str());
            ::munmap(block.address, block.size);
            ::close(block.fd);
        }
    }

    void* open(const std::string& name, std::size_t size) {
        const std::string objectName = "/" + name + "." + std::to_string(::getpid());
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = blocks_.find(objectName);
        if (found != blocks_.end()) return found->second.size >= size ? found->second.address : nullptr;

        const int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        void* address = attach(fd, size);
        if (address == nullptr) {
            ::close(fd);
            return nullptr;
        }
        blocks_.emplace(objectName, Block{fd, address, size});
        return address;
    }

private:
    static void* attach(int fd, std::size_t size) {
        if (!setLock(fd, F_WRLCK, 1, F_OFD_SETLKW)) return nullptr;
        bool ready = false;
        struct stat info;
        if (::fstat(fd, &info) == 0) {
            const off_t wanted = static_cast<off_t>(size);
            if (!isHeldByOthers(fd)) {
                // Left behind by a finished process with our id (or new): start from zeros.
                ready = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, wanted) == 0;
            } else {
                ready = info.st_size >= wanted || ::ftruncate(fd, wanted) == 0;
            }
        }
        ready = ready && setLock(fd, F_RDLCK, 0, F_OFD_SETLK);
        setLock(fd, F_UNLCK, 1, F_OFD_SETLK);
        if (!ready) return nullptr;
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return address == MAP_FAILED ? nullptr : address;
    }

    std::mutex mutex_;
    std::map<std::string, Block> blocks_;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void* openSharedMemory(const std::string& name, std::size_t size) {
    // Names become one path component; a separator would leave the shared-memory folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return nullptr;
    if (size == 0 || size > static_cast<std::size_t>(INT64_MAX)) return nullptr;
    return registry().open(name, size);
}
