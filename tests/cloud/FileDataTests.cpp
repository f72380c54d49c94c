/*
 * Writes byte patterns to files and reads them back, comparing the bytes for plain files and a
 * FIFO, and expects an exception for a missing path.
 */
#include "CloudTestSupport.h"
#include "cloud/FileData.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

/// Files in the fresh temporary folder of a cloud test.
using FileData = CloudTest;

Bytes patterned(std::size_t size) {
    Bytes bytes(size);
    // The quotient shifts the pattern so that it does not repeat every 256 bytes: byte 0 is 0, but
    // byte 65536 is 0 + 261, kept as 5.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    return bytes;
}

} // namespace

TEST_F(FileData, ReadsBackWhatWasWrittenWhateverItsLength) {
    for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, (3u << 20) + 7}) {
        std::filesystem::path file = root / ("f" + std::to_string(size));
        Bytes content = patterned(size);
        writeFileData(file, content);
        Bytes read = readFileData(file);
        EXPECT_EQ(read.size(), size);
        EXPECT_EQ(read, content) << size;
    }
}

TEST_F(FileData, ReadsAFileWhoseLengthIsNotKnownAhead) {
    std::filesystem::path fifo = root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes content = patterned(300000);
    // Opening a FIFO blocks until its other end is opened, so writing and reading need two
    // threads.
    std::thread writer([&] { writeFileData(fifo, content); });
    Bytes read = readFileData(fifo);
    writer.join();
    EXPECT_EQ(read, content);
}

TEST_F(FileData, AMissingFileIsAFilesystemError) {
    EXPECT_THROW(readFileData(root / "missing"), std::filesystem::filesystem_error);
}
