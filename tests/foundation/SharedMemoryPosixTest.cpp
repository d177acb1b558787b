#include "foundation/SharedMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Names are unique per test run so that blocks of this module never meet across tests.
std::string uniqueName(const char* base) {
    return std::string("TorvexTest") + base + std::to_string(::getpid());
}

std::string objectName(const std::string& name) {
    return "/" + name + "." + std::to_string(::getpid());
}

TEST(SharedMemory, SameNameSameBytesWithinTheProcess) {
    const std::string name = uniqueName("Same");
    auto* first = static_cast<unsigned char*>(openSharedMemory(name, 64));
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(first[i], 0) << "a new block is zero-filled";
    first[10] = 42;
    auto* second = static_cast<unsigned char*>(openSharedMemory(name, 64));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[10], 42);

    // Another module of the process reaches the block through the system by its name.
    const int fd = ::shm_open(objectName(name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    auto* view = static_cast<unsigned char*>(::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(view, MAP_FAILED);
    EXPECT_EQ(view[10], 42);
    view[11] = 7;
    EXPECT_EQ(first[11], 7);
    ::munmap(view, 64);
    ::close(fd);

    EXPECT_NE(openSharedMemory(uniqueName("Other"), 64), first);
}

TEST(SharedMemory, AnotherProcessGetsOtherMemory) {
    const std::string name = uniqueName("Fork");
    auto* block = static_cast<unsigned char*>(openSharedMemory(name, 16));
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has its own process id and so its own block of that name.
        auto* own = static_cast<unsigned char*>(openSharedMemory(name, 16));
        int code = (own != nullptr && own != block && own[0] == 0) ? 0 : 1;
        if (own != nullptr) own[0] = 99;
        std::string childObject = "/" + name + "." + std::to_string(::getpid());
        ::shm_unlink(childObject.c_str());
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(block[0], 1);
}

TEST(SharedMemory, BlockLeftByAnEndedProcessIsWiped) {
    // A finished process with the same id left its block behind: nobody holds it any more.
    const std::string name = uniqueName("Stale");
    const int fd = ::shm_open(objectName(name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 32), 0);
    ASSERT_EQ(::pwrite(fd, "stale", 5, 0), 5);
    ::close(fd);

    auto* block = static_cast<unsigned char*>(openSharedMemory(name, 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[i], 0);
}

TEST(SharedMemory, RefusesUnusableRequests) {
    EXPECT_EQ(openSharedMemory("", 16), nullptr);
    EXPECT_EQ(openSharedMemory("a/b", 16), nullptr);
    EXPECT_EQ(openSharedMemory(uniqueName("Zero"), 0), nullptr);
    const std::string name = uniqueName("Grow");
    ASSERT_NE(openSharedMemory(name, 16), nullptr);
    EXPECT_EQ(openSharedMemory(name, 32), nullptr) << "a larger view than the block would fault";
    EXPECT_NE(openSharedMemory(name, 8), nullptr);
}

} // namespace
