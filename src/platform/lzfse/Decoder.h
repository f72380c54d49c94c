#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzfse {

/// Decodes a stream block by block into one output buffer, which is also the match window.
/// Raw and LZVN blocks are decoded as far as the input goes; an LZFSE block waits until all
/// of it is there.
class Decoder {
public:
    /// What one step did.
    enum class Result {
        progress,  // consumed input or produced output; call again
        needInput, // the input given ends inside the next block or before it
        end,       // the end-of-stream block was consumed
        malformed, // the stream is invalid
    };

    /// Decodes from `size` bytes at `input`; `consumed` tells how many were used.
    Result step(const std::uint8_t* input, std::size_t size, std::size_t& consumed);

    /// Decoded bytes; `outputSize()` bytes at `output()`.
    const std::uint8_t* output() const { return out_.data(); }
    std::size_t outputSize() const { return size_; }

    /// Makes room for `size` more bytes of output ahead of time.
    void reserveOutput(std::size_t size) { reserve(size); }

    /// Drops all but the last `keep` bytes of output (they stay as match window).
    void discardOutput(std::size_t keep);

    /// Hands the output over (trimmed to its size) and leaves the decoder empty.
    std::vector<std::uint8_t> takeOutput();

private:
    enum class Block { none, raw, lzvn };

    Result startBlock(const std::uint8_t* input, std::size_t size, std::size_t& consumed);
    Result rawStep(const std::uint8_t* input, std::size_t size, std::size_t& consumed);
    Result lzvnStep(const std::uint8_t* input, std::size_t size, std::size_t& consumed);
    Result lzfseBlock(const std::uint8_t* input, std::size_t size, std::size_t& consumed, bool v2);
    void reserve(std::size_t extra);

    std::vector<std::uint8_t> out_; // size() is the capacity, with slack for wide copies
    std::size_t size_ = 0;
    Block block_ = Block::none;
    std::uint64_t rawRemaining_ = 0;     // output the current raw or LZVN block still owes
    std::uint64_t payloadRemaining_ = 0; // LZVN opcode bytes still to come
    std::uint64_t previousDistance_ = 0;
    std::vector<std::uint8_t> literals_;
};

} // namespace lzfse
