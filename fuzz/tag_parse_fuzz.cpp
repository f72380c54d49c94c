/*
 * Parses arbitrary bytes as a tag; one that is accepted must have a SHA-1 target and a non-error
 * type.
 */
#include "Core/SHA1.h"
#include "Core/Tag.h"
#include "Core/TextError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Tag tag("89abcdef0123456789abcdef0123456789abcdef", ByteView(data, size));
        if (!isSHA1(tag.target) || tag.type == ObjectType::error) std::abort();
    } catch (const TextError&) {}
    return 0;
}
