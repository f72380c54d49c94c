// Reads a pack the way a push does: header, then each object's header, base id and content.
#include "FuzzSocket.h"
#include "server/GitSocket.h"

#include <cstdlib>

namespace {
// Declared sizes above this are skipped: the real limit would make each input allocate gigabytes.
constexpr std::uint64_t largestFuzzedObject = 1 << 24;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSocket input;
    if (!input.open(data, size)) return 0;
    GitSocket socket(input.reader);
    try {
        std::uint32_t count = socket.readPackHeader();
        for (std::uint32_t i = 0; i < count; ++i) {
            PackObjectHeader header = socket.readObjectHeader();
            if (header.type == ObjectType::refDelta) socket.readBytes(20);
            if (header.size > largestFuzzedObject) return 0;
            Bytes content = socket.readObject(header.size);
            if (content.size() != header.size) std::abort();
        }
        socket.readBytes(20);
    } catch (const std::exception&) {
        // Refused input and the end of the stream both end here.
    }
    return 0;
}
