#pragma once

#include <cstddef>
#include <string>
#include <utility>

// An open folder whose sub-folders and files are reached by single names only, never through a
// symbolic link (on Windows: any reparse point), so that content written below it stays inside it whatever the names or the links
// already on disk are. Files appear complete or not at all: they are written under a temporary
// name and renamed when committed. Used by the factory-content archive, whose names come from data.
class ConfinedFolder {
public:
    enum class Kind { missing, file, folder, other };

    // A file being written under a temporary name in its folder; removed again unless committed.
    class PendingFile {
    public:
        PendingFile() = default;
        PendingFile(PendingFile&& other) noexcept;
        PendingFile& operator=(PendingFile&& other) noexcept;
        PendingFile(const PendingFile&) = delete;
        PendingFile& operator=(const PendingFile&) = delete;
        ~PendingFile();

        bool isOpen() const { return fd_ >= 0; }
        bool write(const void* data, size_t size);
        // Closes the file and renames it to its final name, replacing a file (or link) of that name.
        bool commit();
        // Closes and removes the temporary file.
        void discard();

    private:
        friend class ConfinedFolder;
        PendingFile(int folderFd, int fd, std::string temporaryName, std::string name);

        int folderFd_ = -1; // borrowed from the folder, which must outlive the pending file
        int fd_ = -1;
        std::string temporaryName_;
        std::string name_;
    };

    ConfinedFolder() = default;
    ConfinedFolder(ConfinedFolder&& other) noexcept;
    ConfinedFolder& operator=(ConfinedFolder&& other) noexcept;
    ConfinedFolder(const ConfinedFolder&) = delete;
    ConfinedFolder& operator=(const ConfinedFolder&) = delete;
    ~ConfinedFolder();

    // Opens an existing folder by its path; links in the path itself are the caller's choice and
    // are followed.
    static ConfinedFolder open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }

    // What the name refers to, without following a link (a link is `other`).
    Kind kindOf(const std::string& name) const;

    // Opens the sub-folder of that name, creating it when missing; fails on a link, a file, or a
    // name that is not a single path component.
    ConfinedFolder openSubFolder(const std::string& name) const;

    // Starts writing a file of that name; not open when the name is not a single path component
    // or the temporary file cannot be created.
    PendingFile createFile(const std::string& name) const;

    // A single path component: not empty, not "." or "..", no "/" and no NUL. On Windows also
    // no "\\", ":" (a data stream), characters the file system refuses, no trailing dot or
    // blank (the system would drop them) and no device name such as "CON" or "NUL.txt".
    static bool isSingleComponent(const std::string& name);

private:
    explicit ConfinedFolder(int fd) : fd_(fd) {}
    ConfinedFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // A descriptor of the folder; on Windows a handle of it (handles fit in 32 bits), held
    // open without delete sharing so that the folder cannot be moved or replaced meanwhile.
    int fd_ = -1;
    // The folder's path, where the platform has no calls relative to an open folder.
    std::string path_;
};
