#pragma once

#include "Core/Bytes.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// Pkt-lines as a test client writes and reads them, apart from the server's own codec.

/// The line with the payload; the empty payload gives a flush-pkt.
inline std::string pktLine(std::string_view payload) {
    if (payload.empty()) return "0000";
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
    return length + std::string(payload);
}

/// The number that a pkt-line's 4 hexadecimal length digits give; throws on anything else.
inline std::size_t pktLineLength(std::string_view field) {
    std::size_t length = 0;
    if (field.size() != 4) throw std::runtime_error("pkt-line length of " + std::to_string(field.size()) + " digits");
    for (char digit : field) {
        int value = digit >= '0' && digit <= '9'   ? digit - '0'
                    : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                    : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                   : -1;
        if (value < 0) throw std::runtime_error("pkt-line length " + std::string(field));
        length = length * 16 + static_cast<std::size_t>(value);
    }
    return length;
}

/// The payloads of a stream's pkt-lines in order, none for each flush-pkt; throws when the
/// stream ends inside a line.
inline std::vector<std::optional<std::string>> pktLinePayloads(ByteView stream) {
    std::vector<std::optional<std::string>> payloads;
    while (!stream.empty()) {
        if (stream.size() < 4) throw std::runtime_error("stream ends inside a pkt-line length");
        std::size_t length = pktLineLength(textView(stream.first(4)));
        if (length == 0) {
            payloads.emplace_back();
            stream = stream.subspan(4);
            continue;
        }
        if (length < 4 || length > stream.size()) throw std::runtime_error("stream ends inside a pkt-line");
        payloads.emplace_back(textView(stream.subspan(4, length - 4)));
        stream = stream.subspan(length);
    }
    return payloads;
}
