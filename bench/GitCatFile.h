/*
 * Runs a shell command and turns its output into objects, alternating between a text header line
 * and exactly as many raw bytes as that line announces.
 */
#pragma once

#include "Core/Object.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

/// The objects printed by a shell command that ends in `git cat-file --batch`.
inline std::vector<Object> catFileObjects(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::vector<Object> objects;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        char id[41], type[16];
        std::size_t size = 0;
        if (std::sscanf(line, "%40s %15s %zu", id, type, &size) != 3) throw std::runtime_error("bad cat-file line");
        Bytes data(size);
        if (size && std::fread(data.data(), 1, size, pipe) != size) throw std::runtime_error("short cat-file read");
        // One newline follows each content and is not counted in its size; left unread, it would
        // be taken for the next header line.
        std::fgetc(pipe);
        auto objectType = objectTypeFromName(type);
        if (!objectType) throw std::runtime_error("unknown type");
        objects.emplace_back(id, *objectType, std::move(data));
    }
    ::pclose(pipe);
    return objects;
}
