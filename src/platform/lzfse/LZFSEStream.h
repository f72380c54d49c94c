#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// LZFSE streams, shaped like the platform compression library's stream interface:
/// the caller points the stream at a source and a destination, and each process call
/// consumes from the source and produces into the destination, advancing both.
namespace lzfse {

enum class Operation { encode, decode };

enum class Status { ok = 0, end = 1, error = -1 };

/// Process flag: no more source will follow the current one.
constexpr int finalizeFlag = 1;

struct StreamState;

struct Stream {
    std::uint8_t* dstPtr = nullptr;
    std::size_t dstSize = 0;
    const std::uint8_t* srcPtr = nullptr;
    std::size_t srcSize = 0;
    std::unique_ptr<StreamState> state;

    Stream();
    ~Stream();
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
};

/// Prepares the stream for one operation; error when it cannot.
Status streamInit(Stream& stream, Operation operation);

/// Consumes source and produces output. ok: more may follow; end: the stream is complete
/// and all of its output has been produced; error: the input is no valid stream.
Status streamProcess(Stream& stream, int flags);

/// Releases what the stream holds.
void streamDestroy(Stream& stream);

} // namespace lzfse
