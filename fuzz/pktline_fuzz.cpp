// Decodes pkt-lines from the front of arbitrary bytes until the codec refuses them or they run out.
#include "Core/TextError.h"
#include "server/PktLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView input(data, size);
    try {
        while (input.size() >= pktLengthSize) {
            std::optional<std::size_t> payloadSize = decodePktLength(input.first(pktLengthSize));
            input = input.subspan(pktLengthSize);
            if (!payloadSize) continue;
            if (*payloadSize > maxPktLineReadPayload) std::abort();
            if (input.size() < *payloadSize) break;
            std::string line = decodePktPayload(input.first(*payloadSize));
            input = input.subspan(*payloadSize);
            if (line.size() > *payloadSize) std::abort();
            if (line.empty()) continue;
            // A line read is written as one that reads back the same.
            Bytes written;
            appendPktLine(line, written);
            ByteView again(written);
            if (decodePktLength(again.first(pktLengthSize)) != line.size()) std::abort();
            if (decodePktPayload(again.subspan(pktLengthSize)) != line) std::abort();
        }
    } catch (const TextError&) {
        // Refused input ends here.
    }
    return 0;
}
