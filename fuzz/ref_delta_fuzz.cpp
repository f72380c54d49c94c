/*
 * Applies an arbitrary delta to an arbitrary blob and aborts when the result's type or id is
 * inconsistent, or when the base was altered, even by a refused delta.
 */
#include "Core/RefDelta.h"
#include "Core/TextError.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// Input: the base's length (2 bytes, little-endian), the base, then the delta.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    ByteView input(data + 2, size - 2);
    // Clamped to what is left: bytes 05 01 ask for 261, but with 100 remaining the base takes them
    // all and the delta is empty.
    std::size_t baseSize = std::min<std::size_t>(data[0] | std::size_t(data[1]) << 8, input.size());
    Object base(ObjectType::blob, Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(baseSize)));
    const Bytes original = base.data;
    try {
        Object result = applyRefDelta(input.subspan(baseSize), base);
        if (result.type != base.type || result.id != objectID(result.type, result.data)) std::abort();
    } catch (const TextError&) {}
    if (base.data != original) std::abort();
    return 0;
}
