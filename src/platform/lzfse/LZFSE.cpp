/*
 * Encodes a buffer or a stream of pieces into LZFSE blocks closed by an end marker, and decodes
 * such a stream back in one call. Input size picks the block kind: raw for a few bytes, LZVN below
 * `lzfseThreshold`, `bvx2` from there on, with raw as the fallback when compression does not pay.
 * The piecewise encoder shares these helpers but keeps earlier input as match window between
 * parts. Decoding sizes its output from the block headers first, then steps a `Decoder` until it
 * reports something other than progress.
 */
#include "platform/lzfse/LZFSE.h"

#include "platform/lzfse/Decoder.h"
#include "platform/lzfse/Encoders.h"
#include "platform/lzfse/LZFSEFormat.h"

#include <algorithm>

namespace lzfse {

using namespace format;

namespace {

// Below this LZVN cannot pay; from lzfseThreshold on LZFSE blocks are used.
constexpr std::size_t lzvnMinimum = 8;
constexpr std::size_t lzfseThreshold = 4096;
constexpr std::size_t rawBlockLimit = 0xFFFFFFFFu;

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    store32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The loop body runs before the test, so empty input still yields one raw block of length 0. Each
// block's length field is 32 bits, hence the split at `rawBlockLimit`.
void appendRawBlocks(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(size - offset, rawBlockLimit);
        appendU32(out, rawMagic);
        appendU32(out, static_cast<std::uint32_t>(n));
        out.insert(out.end(), data + offset, data + offset + n);
        offset += n;
    } while (offset < size);
}

std::vector<std::uint8_t> rawStream(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out;
    // 12 is one raw block's 8-byte header plus the 4-byte end marker; input needing several raw
    // blocks just grows the vector.
    out.reserve(size + 12);
    appendRawBlocks(data, size, out);
    appendU32(out, endMagic);
    return out;
}

// The output the blocks' headers announce, for sizing the output once. Only a hint: each
// claim is limited to what its block could produce, and the decoder checks every byte.
std::uint64_t announcedSize(const std::uint8_t* data, std::size_t size) {
    std::uint64_t total = 0;
    std::size_t o = 0;
    // `o` never passes `size`, because the loop stops before stepping over a block that extends
    // beyond the input; the subtraction therefore cannot wrap.
    while (size - o >= 8) {
        std::uint32_t magic = load32(data + o);
        std::uint64_t raw = load32(data + o + 4);
        std::uint64_t blockSize;
        if (magic == rawMagic) {
            raw = std::min<std::uint64_t>(raw, size - o - rawHeaderSize);
            blockSize = rawHeaderSize + raw;
        } else if (magic == lzvnMagic && size - o >= lzvnHeaderSize) {
            std::uint64_t payload = load32(data + o + 8);
            // A 2-byte opcode makes at most 271 bytes.
            raw = std::min(raw, payload * 136);
            blockSize = lzvnHeaderSize + payload;
        } else if (magic == v2Magic && size - o >= v2FixedHeaderSize) {
            // The counts are 20-bit fields: literals at bit 0 of `w0`, literal payload bytes at
            // bit 20, matches at bit 40, and L, M, D payload bytes at bit 40 of `w1`. The low half
            // of `w2` is the header's own size, so the three sizes add up to the whole block.
            std::uint64_t w0 = load64(data + o + 8), w1 = load64(data + o + 16), w2 = load64(data + o + 24);
            std::uint64_t literals = w0 & 0xFFFFF, matches = (w0 >> 40) & 0xFFFFF;
            raw = std::min(raw, literals + matches * maxMValue);
            blockSize = (w2 & 0xFFFFFFFF) + ((w0 >> 20) & 0xFFFFF) + ((w1 >> 40) & 0xFFFFF);
        } else if (magic == v1Magic && size - o >= v1HeaderSize) {
            std::uint64_t literals = load32(data + o + 12), matches = load32(data + o + 16);
            raw = std::min(raw, literals + matches * maxMValue);
            blockSize = v1HeaderSize + std::uint64_t(load32(data + o + 20)) + load32(data + o + 24);
        } else {
            break;
        }
        // Added before the bounds check, so a last block that is cut short still counts towards
        // the hint.
        total += raw;
        // No real block is shorter than a raw block's header; stop at nonsense sizes.
        if (blockSize < rawHeaderSize || blockSize > size - o) break;
        o += static_cast<std::size_t>(blockSize);
    }
    return total;
}

} // namespace

std::vector<std::uint8_t> encode(const std::uint8_t* data, std::size_t size) {
    if (size < lzvnMinimum) return rawStream(data, size);
    if (size < lzfseThreshold) {
        std::vector<std::uint8_t> opcodes = lzvnOpcodes(data, size);
        if (opcodes.size() >= size) return rawStream(data, size);
        std::vector<std::uint8_t> out;
        out.reserve(lzvnHeaderSize + opcodes.size() + 4);
        appendU32(out, lzvnMagic);
        appendU32(out, static_cast<std::uint32_t>(size));
        appendU32(out, static_cast<std::uint32_t>(opcodes.size()));
        out.insert(out.end(), opcodes.begin(), opcodes.end());
        appendU32(out, endMagic);
        return out;
    }
    std::vector<std::uint8_t> out;
    out.reserve(size / 2 + 1024);
    appendSegmentedBlocks(data, size, out, encoderThreads());
    appendU32(out, endMagic);
    // Incompressible input is cheaper as one raw block.
    if (out.size() > size + rawHeaderSize + 4) return rawStream(data, size);
    return out;
}

// A part size of 0 would leave `write` taking 0 bytes per round and never ending, so it is raised
// to 1.
PieceEncoder::PieceEncoder(Sink sink, std::size_t partSize) : sink(std::move(sink)), partSize(std::max<std::size_t>(partSize, 1)) {}

void PieceEncoder::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // `text` is `held` bytes of already encoded window followed by pending input. Pending
        // input is always shorter than a part here, so `n` is at least 1. With a part size of 100
        // and 70 bytes pending, a 50-byte write takes 30, emits, then keeps 20.
        std::size_t n = std::min(size, partSize - (text.size() - held));
        text.insert(text.end(), data, data + n);
        data += n;
        size -= n;
        if (text.size() - held == partSize) emitPart(partSize);
    }
}

void PieceEncoder::finish() {
    // Nothing has reached the sink yet, so input shorter than one part gets the same bytes as a
    // single `encode` call, LZVN included.
    if (!started) {
        std::vector<std::uint8_t> whole = encode(text.data(), text.size());
        text = {};
        sink(whole.data(), whole.size());
        return;
    }
    // Nothing is pending when the input ended exactly on a part boundary; then only the end marker
    // is left to send.
    if (text.size() > held) emitPart(text.size() - held);
    blocks.clear();
    appendU32(blocks, endMagic);
    sink(blocks.data(), blocks.size());
    text = {};
    blocks = {};
}

void PieceEncoder::emitPart(std::size_t size) {
    const std::uint8_t* part = text.data() + held;
    blocks.clear();
    // A short tail is not worth a block of its own kind; a raw one is valid anywhere.
    if (size >= lzfseThreshold) appendSegmentedBlocks(part, size, blocks, encoderThreads(), held);
    // Unlike in `encode`, neither side of this comparison includes an end marker, so only the raw
    // header is added.
    if (size < lzfseThreshold || blocks.size() > size + rawHeaderSize) {
        blocks.clear();
        appendRawBlocks(part, size, blocks);
    }
    sink(blocks.data(), blocks.size());
    started = true;
    // The window the next part's matches may reach back into.
    const std::size_t keep = std::min<std::size_t>(held + size, maxDValue);
    // This moves the bytes `part` points to, so it has to come after the blocks are built.
    text.erase(text.begin(), text.end() - static_cast<std::ptrdiff_t>(keep));
    held = keep;
}

std::size_t decodedSizeHint(const std::uint8_t* data, std::size_t size) {
    // Beyond this the output grows as it is decoded.
    const std::uint64_t hintLimit = std::uint64_t(size) * 16 + (1u << 20);
    return static_cast<std::size_t>(std::min(announcedSize(data, size), hintLimit));
}

DecodeResult decode(const std::uint8_t* data, std::size_t size) {
    Decoder decoder;
    DecodeResult result;
    decoder.reserveOutput(decodedSizeHint(data, size));
    std::size_t offset = 0;
    for (;;) {
        // `step` gets all the remaining input each time, so `needInput` is final here and means
        // truncation. What was decoded up to then is still returned, whereas a malformed stream
        // returns no bytes. Input after the end block is not looked at.
        std::size_t consumed = 0;
        Decoder::Result r = decoder.step(data + offset, size - offset, consumed);
        offset += consumed;
        switch (r) {
        case Decoder::Result::progress:
            continue;
        case Decoder::Result::end:
            result.status = DecodeStatus::complete;
            result.bytes = decoder.takeOutput();
            return result;
        case Decoder::Result::needInput:
            result.status = DecodeStatus::truncated;
            result.bytes = decoder.takeOutput();
            return result;
        case Decoder::Result::malformed:
            result.status = DecodeStatus::malformed;
            return result;
        }
    }
}

} // namespace lzfse
