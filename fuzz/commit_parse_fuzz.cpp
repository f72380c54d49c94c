#include "Core/Commit.h"
#include "Core/TextError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Commit commit("0123456789abcdef0123456789abcdef01234567", ByteView(data, size));
        // A parsed commit's title is a prefix of its body, which is a suffix of the content.
        if (commit.body.compare(0, commit.title().size(), commit.title()) != 0) std::abort();
        if (commit.body.size() > size) std::abort();
    } catch (const TextError&) {}
    return 0;
}
