/*
 * Runs LZFSE encoding and decoding as a stream over source and destination buffers that the caller
 * refills between calls. Encoding gathers the whole source until the finalize flag comes, encodes
 * it in one go and then hands out the result. Decoding goes step by step, delivers all finished
 * output before it decodes more, and keeps a window of old output for matches. streamInit() must
 * come before streamProcess(), which returns an error without a state.
 */
#include "platform/lzfse/LZFSEStream.h"

#include "platform/lzfse/Decoder.h"
#include "platform/lzfse/LZFSE.h"
#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lzfse {

namespace {

// Output kept for matches once drained; covers the largest distance of every block kind.
constexpr std::size_t window = std::size_t(1) << 18;
// With a smaller window, a match could reach back to output that has been discarded.
static_assert(window >= format::maxDValue);

// Moves what `from` still holds from `offset` on into the caller's destination.
void drain(Stream& stream, const std::uint8_t* from, std::size_t size, std::size_t& offset) {
    // Copies as much as fits and leaves the rest for the next call. The return on 0 also keeps
    // memcpy from getting null pointers.
    std::size_t n = std::min(size - offset, stream.dstSize);
    if (n == 0) return;
    std::memcpy(stream.dstPtr, from + offset, n);
    stream.dstPtr += n;
    stream.dstSize -= n;
    offset += n;
}

} // namespace

struct StreamState {
    Operation operation = Operation::decode;
    bool failed = false;

    // Decoding.
    Decoder decoder;
    // How much of the decoder's current output the caller has; it must be set anew whenever old
    // output is discarded.
    std::size_t drained = 0;
    bool ended = false;
    std::vector<std::uint8_t> pending; // source not yet decoded
    std::size_t pendingOffset = 0;

    // Encoding.
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> encoded;
    std::size_t encodedOffset = 0;
    bool encodedReady = false;
};

// Defaulted here, where StreamState is complete, because destroying the owned state needs the full
// type.
Stream::Stream() = default;
Stream::~Stream() = default;
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;

// Replaces any earlier state, so a stream can be started again, also after an error. The source
// and destination fields are left as they are.
Status streamInit(Stream& stream, Operation operation) {
    stream.state = std::make_unique<StreamState>();
    stream.state->operation = operation;
    return Status::ok;
}

void streamDestroy(Stream& stream) { stream.state.reset(); }

namespace {

void consumeSource(Stream& stream, std::size_t n) {
    stream.srcPtr += n;
    stream.srcSize -= n;
}

Status encodeProcess(Stream& stream, StreamState& s, int flags) {
    if (!s.encodedReady) {
        if (stream.srcSize > 0) {
            // If the whole source comes in one call, it is encoded straight from the caller's
            // buffer, without a copy.
            if ((flags & finalizeFlag) && s.input.empty()) {
                s.encoded = encode(stream.srcPtr, stream.srcSize);
                s.encodedReady = true;
            } else {
                s.input.insert(s.input.end(), stream.srcPtr, stream.srcPtr + stream.srcSize);
            }
            consumeSource(stream, stream.srcSize);
        }
        if (!(flags & finalizeFlag)) return Status::ok;
        if (!s.encodedReady) {
            s.encoded = encode(s.input.data(), s.input.size());
            s.input = {};
            s.encodedReady = true;
        }
    }
    drain(stream, s.encoded.data(), s.encoded.size(), s.encodedOffset);
    // `ok` after finalizing means that output is left: the caller must provide more space and call
    // again.
    return s.encodedOffset == s.encoded.size() ? Status::end : Status::ok;
}

// Takes no flags: when the source stops too early, the result stays `ok` and `end` never comes.
Status decodeProcess(Stream& stream, StreamState& s) {
    // New source must go behind the bytes still pending, or it would be decoded out of order.
    if (!s.pending.empty() && stream.srcSize > 0) {
        s.pending.insert(s.pending.end(), stream.srcPtr, stream.srcPtr + stream.srcSize);
        consumeSource(stream, stream.srcSize);
    }
    for (;;) {
        drain(stream, s.decoder.output(), s.decoder.outputSize(), s.drained);
        // The destination is full; nothing more is decoded until the caller has taken this output.
        if (s.drained < s.decoder.outputSize()) return Status::ok;
        if (s.ended) return Status::end;
        // Reached only when everything is drained, so nothing undelivered is lost. Trimming at
        // four windows, 1 MiB, instead of after every step keeps it rare.
        if (s.decoder.outputSize() >= 4 * window) {
            s.decoder.discardOutput(window);
            s.drained = s.decoder.outputSize();
        }
        const bool fromPending = !s.pending.empty();
        const std::uint8_t* in = fromPending ? s.pending.data() + s.pendingOffset : stream.srcPtr;
        const std::size_t size = fromPending ? s.pending.size() - s.pendingOffset : stream.srcSize;
        std::size_t consumed = 0;
        Decoder::Result result = s.decoder.step(in, size, consumed);
        if (fromPending) {
            s.pendingOffset += consumed;
            if (s.pendingOffset == s.pending.size()) {
                s.pending.clear();
                s.pendingOffset = 0;
            }
        } else {
            consumeSource(stream, consumed);
        }
        switch (result) {
        case Decoder::Result::progress:
            break;
        case Decoder::Result::end:
            s.ended = true;
            break;
        case Decoder::Result::malformed:
            // Stays set, so every later streamProcess() call fails until streamInit().
            s.failed = true;
            return Status::error;
        case Decoder::Result::needInput:
            // Keep the unfinished rest; the caller may bring more source.
            if (!fromPending) {
                s.pending.assign(stream.srcPtr, stream.srcPtr + stream.srcSize);
                consumeSource(stream, stream.srcSize);
            } else if (s.pendingOffset > 0) {
                // Drops the decoded front, so that `pending` does not grow with the whole stream.
                s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(s.pendingOffset));
                s.pendingOffset = 0;
            }
            return Status::ok;
        }
    }
}

} // namespace

Status streamProcess(Stream& stream, int flags) {
    if (!stream.state || stream.state->failed) return Status::error;
    StreamState& s = *stream.state;
    if (s.operation == Operation::encode) return encodeProcess(stream, s, flags);
    return decodeProcess(stream, s);
}

} // namespace lzfse
