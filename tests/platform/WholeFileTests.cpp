/*
 * Checks whole-file reading and writing, and the ownership rules of the descriptor wrapper. The
 * file tests write a generated pattern, read it back and compare bytes, identity or the error
 * thrown. The descriptor tests ask the kernel whether a number is still open, so they see real
 * closes and not just the wrapper's own state.
 */
#include "platform/file/FileDescriptor.h"
#include "platform/file/WholeFile.h"

#include "support/TemporaryDirectory.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
// 33536 + 1, which is cut to 1. Bytes 65536 apart differ by 5 or 6 modulo 256, so a block lost or
// doubled at such a boundary shows up.
Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    return bytes;
}

// F_GETFD fails on a closed number. Numbers are reused, so ask before anything else opens a
// descriptor.
bool isOpenInProcess(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

} // namespace

TEST(WholeFile, ReadsBackWhatWasWrittenWhateverItsLength) {
    TemporaryDirectory directory;
    // Besides empty and one byte, the sizes sit just below, at and just above 65536, and the last
    // is 3145735 bytes, no multiple of a power of two.
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, (3u << 20) + 7}) {
        std::filesystem::path file = directory.path() / ("f" + std::to_string(size));
        Bytes content = patterned(size);
        writeWholeFile(file, content);
        FileContent read = readWholeFile(file);
        EXPECT_EQ(read.size, size);
        EXPECT_EQ(read.toBytes(), content) << size;
    }
}

TEST(WholeFile, WritingReplacesTheWholeContent) {
    TemporaryDirectory directory;
    auto file = directory.path() / "f";
    writeWholeFile(file, patterned(1000));
    // Without truncation, 990 bytes of the first write would remain after these ten.
    writeWholeFile(file, patterned(10));
    EXPECT_EQ(readWholeFile(file).toBytes(), patterned(10));
}

TEST(WholeFile, ReadsAFileWhoseLengthIsNotKnownAhead) {
    TemporaryDirectory directory;
    std::filesystem::path fifo = directory.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes content = patterned(300000);
    // Opening a FIFO waits for the other end, and the content is larger than a pipe normally
    // holds, so writing and reading must run at the same time.
    std::thread writer([&] { writeWholeFile(fifo, content); });
    FileContent read = readWholeFile(fifo);
    writer.join();
    EXPECT_EQ(read.toBytes(), content);
}

TEST(WholeFile, TheContentNamesTheFileThatWasRead) {
    TemporaryDirectory directory;
    auto file = directory.path() / "f";
    writeWholeFile(file, patterned(3));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    FileContent read = readWholeFile(file);
    EXPECT_EQ(read.device, status.st_dev);
    EXPECT_EQ(read.inode, status.st_ino);
}

TEST(WholeFile, FailuresAreFileSystemErrorsNamingThePath) {
    TemporaryDirectory directory;
    auto missing = directory.path() / "missing";
    auto readError = thrown<std::filesystem::filesystem_error>([&] { readWholeFile(missing); });
    ASSERT_TRUE(readError) << "read a missing file";
    EXPECT_EQ(readError->path1(), missing);
    EXPECT_EQ(readError->code(), std::errc::no_such_file_or_directory);
    auto inMissingFolder = directory.path() / "nowhere" / "f";
    auto writeError = thrown<std::filesystem::filesystem_error>([&] { writeWholeFile(inMissingFolder, patterned(1)); });
    ASSERT_TRUE(writeError) << "wrote into a missing folder";
    EXPECT_EQ(writeError->path1(), inMissingFolder);
}

TEST(FileDescriptor, ClosesWhatItHoldsWhenItGoes) {
    TemporaryDirectory directory;
    // Declared outside the block because the number is checked after its owner is gone.
    int fd;
    {
        FileDescriptor file(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(file.isOpen());
        fd = file.get();
        EXPECT_TRUE(isOpenInProcess(fd));
    }
    EXPECT_FALSE(isOpenInProcess(fd));
}

TEST(FileDescriptor, MovingHandsTheDescriptorOverAndAssigningClosesTheOldOne) {
    TemporaryDirectory directory;
    auto openFolder = [&] {
        return FileDescriptor(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    };
    FileDescriptor first = openFolder();
    int fd = first.get();
    FileDescriptor second(std::move(first));
    // The source must be empty after the move, or both destructors would close the same number.
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.get(), fd);

    FileDescriptor third = openFolder();
    int replaced = third.get();
    // Two effects are checked below: the descriptor third held is closed, and the one from second
    // arrives still open.
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_FALSE(isOpenInProcess(replaced));
    EXPECT_TRUE(isOpenInProcess(fd));
}

TEST(FileDescriptor, CloseAndReleaseLeaveItEmpty) {
    TemporaryDirectory directory;
    FileDescriptor closed(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int fd = closed.get();
    EXPECT_EQ(closed.close(), 0);
    EXPECT_FALSE(closed.isOpen());
    EXPECT_FALSE(isOpenInProcess(fd));
    EXPECT_EQ(closed.close(), 0); // nothing left to close

    FileDescriptor released(::open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // After release the wrapper no longer closes the descriptor, so the test has to do it.
    int kept = released.release();
    EXPECT_FALSE(released.isOpen());
    EXPECT_TRUE(isOpenInProcess(kept));
    ::close(kept);

    EXPECT_FALSE(FileDescriptor(-1).isOpen());
}
