#include "Core/RefDelta.h"

#include "Core/TextError.h"

#include <limits>

namespace {

constexpr const char* invalidDeltaMessage = "Invalid ref_delta";
constexpr std::size_t minimumDeltaSize = 4;
constexpr std::uint8_t copyFlag = 0x80;
constexpr std::uint64_t defaultCopySize = 0x10000;

[[noreturn]] void invalidDelta() { throw TextError(invalidDeltaMessage); }

// One instruction: a copy of base[offset, offset + size) or an insert of delta[offset, offset + size).
struct Instruction {
    bool copy;
    std::uint64_t offset;
    std::uint64_t size;
};

// Decodes the instruction at the offset, checked against the delta's end and the base's size.
Instruction readInstruction(ByteView delta, std::size_t& offset, std::uint64_t sourceSize) {
    std::uint8_t code = delta[offset++];
    if (code == 0) invalidDelta();
    if (!(code & copyFlag)) {
        if (delta.size() - offset < code) invalidDelta();
        Instruction insert{false, offset, code};
        offset += code;
        return insert;
    }
    // Flags 0x01-0x08 select offset bytes, 0x10-0x40 size bytes, least significant first.
    std::uint64_t fields[2] = {0, 0};
    for (unsigned bit = 0; bit < 7; ++bit) {
        if (!(code & (1u << bit))) continue;
        if (offset >= delta.size()) invalidDelta();
        unsigned field = bit < 4 ? 0 : 1;
        unsigned shift = 8 * (bit < 4 ? bit : bit - 4);
        fields[field] |= static_cast<std::uint64_t>(delta[offset++]) << shift;
    }
    Instruction copy{true, fields[0], fields[1] == 0 ? defaultCopySize : fields[1]};
    if (copy.offset + copy.size > sourceSize) invalidDelta();
    return copy;
}

} // namespace

std::uint64_t readDeltaSize(ByteView delta, std::size_t& offset) {
    std::uint64_t size = 0;
    unsigned shift = 0;
    while (offset < delta.size()) {
        std::uint8_t byte = delta[offset++];
        // Groups that would start at or past bit 64 are dropped.
        if (shift < 64) size |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (shift < 64) shift += 7;
        if (!(byte & 0x80)) break;
    }
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) invalidDelta();
    return size;
}

// The instructions are checked and their output counted before any memory is reserved, so a
// delta that claims a huge target size reserves nothing unless its instructions really build it.
Object applyRefDelta(ByteView delta, const Object& base) {
    if (delta.size() < minimumDeltaSize) invalidDelta();
    std::size_t offset = 0;
    std::uint64_t sourceSize = readDeltaSize(delta, offset);
    std::uint64_t targetSize = readDeltaSize(delta, offset);
    if (sourceSize != base.data.size()) invalidDelta();
    const std::size_t instructionsStart = offset;

    std::uint64_t built = 0;
    while (offset < delta.size()) {
        built += readInstruction(delta, offset, sourceSize).size;
        if (built > targetSize) invalidDelta();
    }
    if (built != targetSize) invalidDelta();

    Bytes result;
    result.reserve(static_cast<std::size_t>(targetSize));
    offset = instructionsStart;
    while (offset < delta.size()) {
        Instruction instruction = readInstruction(delta, offset, sourceSize);
        ByteView from = instruction.copy ? ByteView(base.data) : delta;
        auto begin = from.begin() + static_cast<std::ptrdiff_t>(instruction.offset);
        result.insert(result.end(), begin, begin + static_cast<std::ptrdiff_t>(instruction.size));
    }
    return Object(base.type, std::move(result));
}
