// The moves of confined folders and pending files, the same on every platform; closing and
// everything that touches the file system are the platform's.

#include "foundation/ConfinedFolder.h"

ConfinedFolder::PendingFile::PendingFile(int folderFd, int fd, std::string temporaryName, std::string name)
    : folderFd_(folderFd), fd_(fd), temporaryName_(std::move(temporaryName)), name_(std::move(name)) {}

ConfinedFolder::PendingFile::PendingFile(PendingFile&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)), fd_(std::exchange(other.fd_, -1)),
      temporaryName_(std::move(other.temporaryName_)), name_(std::move(other.name_)) {}

ConfinedFolder::PendingFile& ConfinedFolder::PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        folderFd_ = std::exchange(other.folderFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        temporaryName_ = std::move(other.temporaryName_);
        name_ = std::move(other.name_);
    }
    return *this;
}

ConfinedFolder::PendingFile::~PendingFile() {
    discard();
}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far is closed by the destructor of `previous`.
        ConfinedFolder previous(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}
