/*
 * Shared helpers for the store tests: reading and writing whole files, setting file dates, running
 * a command and building a small set of linked sample objects. Helpers that cannot do their work
 * throw, so a broken setup ends the test at once. A command that fails is instead recorded as a
 * test failure and its output still returned.
 */
#include "Store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;

Bytes readFileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // Stream buffer iterators hand over raw bytes. Formatted reading would skip whitespace and
    // alter the content.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const fs::path& file, ByteView bytes) {
    // Lets a test name a file in a folder that does not exist yet. An existing file is emptied
    // first by the trunc flag below.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

static struct timespec toTimespec(std::chrono::system_clock::time_point time) {
    // Splits the time into whole seconds and the rest: 1.25 s becomes 1 and 250000000 ns.
    auto since = time.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

void setFileDates(const fs::path& file, std::chrono::system_clock::time_point access,
                  std::chrono::system_clock::time_point modification) {
    // utimensat expects the access time first and the modification time second.
    const struct timespec times[2] = {toTimespec(access), toTimespec(modification)};
    // With AT_SYMLINK_NOFOLLOW a link gets the dates itself and its target keeps its own.
    if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the dates of " + file.string());
    }
}

// The command runs through the shell, and only its standard output is returned.
std::string runCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    while (auto count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
    // pclose waits for the command to end, and it is called after the output was read to the end.
    // The status is a wait status and not the plain exit code, but 0 still means a normal exit
    // with code 0.
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::string rawID(const std::string& id) {
    std::string raw;
    // Takes two digits at a time, so "0aff" gives the bytes 0a and ff and 40 digits give 20 bytes.
    // Writing the test as i + 1 < size keeps an empty id from wrapping below zero.
    for (std::size_t i = 0; i + 1 < id.size(); i += 2)
        raw.push_back(static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16)));
    return raw;
}

// The order is fixed by the ids: the tree needs the blob's, the commit the tree's and the tag the
// commit's. Names and dates are constant, so the ids come out the same in every run.
SampleObjects sampleObjects() {
    SampleObjects objects;
    objects.blob = Object(ObjectType::blob, toBytes("hello\n"));
    std::string tree = "100644 hello.txt";
    tree.push_back('\0');
    // A tree stores the id as raw bytes, while the commit and the tag below carry it as hex text.
    tree += rawID(objects.blob.id);
    objects.tree = Object(ObjectType::tree, toBytes(tree));
    objects.commit =
        Object(ObjectType::commit, toBytes("tree " + objects.tree.id +
                                           "\n"
                                           "author A U Thor <author@example.com> 1700000000 +0200\n"
                                           "committer C O Mitter <committer@example.com> 1700000100 +0000\n"
                                           "\n"
                                           "Add hello\n"));
    objects.tag = Object(ObjectType::tag, toBytes("object " + objects.commit.id +
                                                  "\n"
                                                  "type commit\n"
                                                  "tag v1.0\n"
                                                  "tagger T Agger <tagger@example.com> 1700000200 +0000\n"
                                                  "\n"
                                                  "First release\n"));
    return objects;
}
