// Decodes arbitrary bytes whole and through the stream with small chunks; both must agree.
#include "platform/lzfse/LZFSE.h"
#include "platform/lzfse/LZFSEStream.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// The input is the compressed stream itself. The whole-buffer decoder's status decides which final
// stream status and output the switch accepts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lzfse::DecodeResult whole = lzfse::decode(data, size);

    lzfse::Stream stream;
    if (lzfse::streamInit(stream, lzfse::Operation::decode) != lzfse::Status::ok) std::abort();
    // The first input byte also picks the chunk size, from 1 to 64: 130 gives 1 + 130 % 64 = 3.
    // Empty input must not read data[0].
    std::vector<std::uint8_t> out, chunk(size > 0 ? 1 + data[0] % 64 : 1);
    stream.srcPtr = data;
    stream.srcSize = size;
    lzfse::Status status;
    for (;;) {
        stream.dstPtr = chunk.data();
        stream.dstSize = chunk.size();
        status = lzfse::streamProcess(stream, 0);
        if (status == lzfse::Status::error) break;
        std::size_t produced = chunk.size() - stream.dstSize;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        // A cut stream keeps reporting ok, so a call that makes nothing has to end the loop too.
        if (produced == 0 || status == lzfse::Status::end) break;
    }
    lzfse::streamDestroy(stream);

    switch (whole.status) {
    case lzfse::DecodeStatus::malformed:
        if (status != lzfse::Status::error) std::abort();
        break;
    case lzfse::DecodeStatus::complete:
        // With no content the loop may stop on its empty first chunk while the status is still ok,
        // hence the exception for empty output.
        if (status != lzfse::Status::end && !(status == lzfse::Status::ok && whole.bytes.empty())) std::abort();
        if (out != whole.bytes) std::abort();
        break;
    case lzfse::DecodeStatus::truncated:
        // A cut input is no error for the stream: it must stop at ok with the same partial bytes.
        if (status != lzfse::Status::ok || out != whole.bytes) std::abort();
        break;
    }

    // What decodes must encode and decode back (bounded, to keep runs short).
    if (whole.status == lzfse::DecodeStatus::complete && whole.bytes.size() <= (1u << 20)) {
        std::vector<std::uint8_t> again = lzfse::encode(whole.bytes.data(), whole.bytes.size());
        lzfse::DecodeResult back = lzfse::decode(again.data(), again.size());
        if (back.status != lzfse::DecodeStatus::complete || back.bytes != whole.bytes) std::abort();
    }
    return 0;
}
