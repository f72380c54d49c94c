#pragma once

#include "Core/Bytes.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// An object id held once per process: a 32-bit number into a table of 20-byte digests that
/// only grows, so that structures with a record per tree entry keep 4 bytes per id. Two ids are
/// equal exactly when their digests are. Safe to use from any thread.
class InternedID {
public:
    static constexpr std::size_t rawSize = 20;

    /// The id of the 20 raw bytes (at least that many; the rest is ignored), added when new.
    static InternedID of(ByteView raw);
    /// Appends the ids of many raw digests (20 bytes at each pointer) to ids, in order; one
    /// look-up for all, far cheaper than one call each when most are known.
    static void of(std::span<const std::uint8_t* const> raws, std::vector<InternedID>& ids);
    /// The id of 40 lower-case hexadecimal digits, added when new; none for any other text.
    static std::optional<InternedID> ofHex(std::string_view hex);
    /// Writes the 20 bytes that 40 lower-case hexadecimal digits stand for to raw; false (raw
    /// undefined) for any other text.
    static bool parseHex(std::string_view hex, std::uint8_t* raw);
    /// Appends the ids of raw digests laid end to end, 20 bytes each, to ids, in order; one
    /// look-up for all, as of() with pointers.
    static void ofPacked(ByteView packed, std::vector<InternedID>& ids);
    /// The id of the digits when the table holds it already; none otherwise (nothing is added).
    static std::optional<InternedID> find(std::string_view hex);
    /// How many ids the process has met.
    static std::size_t tableSize();

    /// The 20 raw bytes.
    ByteView raw() const;
    /// The 40 lower-case hexadecimal digits.
    std::string hex() const;
    /// Writes the 40 digits into the text, replacing what it held (no allocation once it has room).
    void hex(std::string& text) const;

    std::uint32_t number() const { return index; }
    auto operator<=>(const InternedID&) const = default;

private:
    explicit InternedID(std::uint32_t index) : index(index) {}
    std::uint32_t index;
};

static_assert(sizeof(InternedID) == 4);

template <>
struct std::hash<InternedID> {
    std::size_t operator()(InternedID id) const noexcept { return std::hash<std::uint32_t>{}(id.number()); }
};
