// Reads pkt-lines from arbitrary bytes until the reader refuses them or the stream ends.
#include "FuzzSocket.h"
#include "server/GitSocket.h"
#include "server/PktLine.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSocket input;
    if (!input.open(data, size)) return 0;
    GitSocket socket(input.reader);
    try {
        for (;;) {
            std::string line = socket.readPktLine();
            if (line.size() > maxPktLineReadPayload) std::abort();
        }
    } catch (const std::exception&) {
        // Refused input and the end of the stream both end here.
    }
    return 0;
}
