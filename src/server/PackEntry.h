#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"
#include "server/Decoded.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

/// The bytes of a pack's header: signature, version and object count.
inline constexpr std::size_t packHeaderSize = 12;

/// The object count of a pack's 12 header bytes; throws "Invalid pack signature" and
/// "Invalid pack version: " with the version for anything but version 2.
std::uint32_t decodePackHeader(ByteView header);

/// Type and declared content size of one pack object.
struct PackObjectHeader {
    ObjectType type;
    std::uint64_t size;

    bool operator==(const PackObjectHeader&) const = default;
};

/// The header of the pack object at the front of the bytes: type and size, 7 size bits per
/// further byte. Throws "Invalid pack object header" for the unused type 5 and for a size
/// that would need more than 60 bits.
Decoded<PackObjectHeader> decodePackObjectHeader(ByteView bytes);

/// The header of a pack object: type and size, 7 size bits per further byte.
Bytes packObjectHeader(ObjectType type, std::uint64_t size);

/// How far before its own entry an offset delta's base entry begins: the number at the front of
/// the bytes, which follow an offset delta's header. Throws "Invalid ofs_delta base distance"
/// for a number above 63 bits.
Decoded<std::uint64_t> decodeBaseDistance(ByteView bytes);

/// Inflates the zlib streams of pack objects, one object after the other, from bytes given as
/// they arrive. Memory follows the bytes that inflate, not the size an entry declares.
class PackObjectInflater {
public:
    /// Largest declared object size accepted; bigger objects are refused before allocation.
    static constexpr std::uint64_t maxObjectSize = std::uint64_t{1} << 31;
    /// What an object's buffer holds before its content arrives; it grows with the content.
    static constexpr std::size_t objectBufferAhead = std::size_t{1} << 20;

    /// Throws "Inflate error: init" when zlib cannot set up its stream.
    PackObjectInflater();
    ~PackObjectInflater();
    PackObjectInflater(const PackObjectInflater&) = delete;
    PackObjectInflater& operator=(const PackObjectInflater&) = delete;

    /// Begins an object of the declared size; throws "Object size of ... exceeds maximum of ...".
    void start(std::uint64_t size);
    /// Inflates from the front of the input; how many bytes it took. The bytes after the end of
    /// the object's stream are left: they begin the next header or the trailer. Throws
    /// "Inflate error: " with zlib's message, and "Inflate error: truncated output" when the
    /// stream ends at another size than declared.
    std::size_t inflate(ByteView input);
    /// Whether the object's stream has ended.
    bool finished() const { return finished_; }
    /// The finished object's content.
    Bytes take() { return std::move(output); }

private:
    z_stream stream{};
    std::uint64_t declared = 0;
    Bytes output;
    std::uint8_t spare = 0;
    bool finished_ = false;
};
