// Decodes a pack the way a push reads it: header, then each object's header, base and content,
// the content inflated from pieces of the input as receives would hand them over.
#include "Core/TextError.h"
#include "server/PackEntry.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Declared sizes above this are skipped: the real limit would make each input allocate gigabytes.
constexpr std::uint64_t largestFuzzedObject = 1 << 24;
constexpr std::size_t baseIDSize = 20;

/// The value at the front of the input, which then begins after it; none when the input ends first.
template <typename Value>
std::optional<Value> take(ByteView& input, Decoded<Value> decoded) {
    if (!decoded.value) {
        if (decoded.size <= input.size()) std::abort();
        return std::nullopt;
    }
    if (decoded.size == 0 || decoded.size > input.size()) std::abort();
    input = input.subspan(decoded.size);
    return decoded.value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView input(data, size);
    const std::size_t piece = 1 + size % 4096;
    try {
        if (input.size() < packHeaderSize) return 0;
        std::uint32_t count = decodePackHeader(input.first(packHeaderSize));
        input = input.subspan(packHeaderSize);
        PackObjectInflater inflater;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::optional<PackObjectHeader> header = take(input, decodePackObjectHeader(input));
            if (!header) return 0;
            // A header written again reads back the same.
            Bytes written = packObjectHeader(header->type, header->size);
            if (decodePackObjectHeader(written).value != header) std::abort();
            if (header->type == ObjectType::ofsDelta && !take(input, decodeBaseDistance(input))) return 0;
            if (header->type == ObjectType::refDelta) {
                if (input.size() < baseIDSize) return 0;
                input = input.subspan(baseIDSize);
            }
            if (header->size > largestFuzzedObject) return 0;
            inflater.start(header->size);
            while (!inflater.finished()) {
                if (input.empty()) return 0;
                ByteView offered = input.first(std::min(piece, input.size()));
                std::size_t used = inflater.inflate(offered);
                if (used > offered.size()) std::abort();
                input = input.subspan(used);
            }
            if (inflater.take().size() != header->size) std::abort();
        }
    } catch (const TextError&) {
        // Refused input ends here.
    }
    return 0;
}
