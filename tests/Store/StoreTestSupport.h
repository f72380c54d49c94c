#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "Core/SHA1.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <filesystem>
#include <string>

Bytes readFileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, ByteView bytes);

/// Both dates of the file set to the given times, without following a symbolic link.
void setFileDates(const std::filesystem::path& file, std::chrono::system_clock::time_point access,
                  std::chrono::system_clock::time_point modification);

/// The standard output of a shell command; fails the test when it exits with another status than 0.
std::string runCommand(const std::string& command);

/// A commit, a tree holding one blob, that blob and a tag of the commit, all valid.
struct SampleObjects {
    Object blob;
    Object tree;
    Object commit;
    Object tag;
};
SampleObjects sampleObjects();

/// The raw id bytes of a hexadecimal id.
std::string rawID(const std::string& id);
