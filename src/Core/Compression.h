#pragma once

#include "Core/Bytes.h"
#include "platform/lzfse/LZFSEStream.h"

#include <functional>
#include <string>

/// How hard deflate works: zlib's default level, or its fastest (for files written while a
/// client waits; every inflater reads both).
enum class DeflateLevel { standard, fast };

/// A complete zlib stream of the bytes; throws TextError.
Bytes deflated(ByteView data, DeflateLevel level = DeflateLevel::standard);

/// The content of a zlib stream; an input that ends early gives what was decoded; bytes after
/// the stream are not read; throws TextError.
Bytes inflated(ByteView data);

/// One direction of the LZFSE driver: how to set the stream up, the process flags, the
/// text thrown when a process call fails, and the output size the input announces (0 when it
/// tells none; only for sizing the output ahead).
struct LZFSEStep {
    std::function<void(lzfse::Stream&)> initialise;
    int flags;
    std::string failure;
    std::function<std::size_t(ByteView)> announcedSize;
};

extern const LZFSEStep lzfseEncodeStep;
extern const LZFSEStep lzfseDecodeStep;

/// One run of a step over an input, its output taken piece by piece into the caller's buffers.
class LZFSERun {
public:
    /// Sets the stream up over the input; throws the step's init error.
    LZFSERun(ByteView input, const LZFSEStep& step);
    ~LZFSERun();
    LZFSERun(const LZFSERun&) = delete;
    LZFSERun& operator=(const LZFSERun&) = delete;

    /// Fills at most `room` bytes at `out` and says how many it made; throws the step's error.
    std::size_t process(std::uint8_t* out, std::size_t room);
    /// Whether nothing more will come: the stream is complete, or its input ended before the
    /// end marker (a call that made nothing), or the input was empty.
    bool ended() const { return ended_; }

private:
    const LZFSEStep& step_;
    lzfse::Stream stream_;
    bool ended_;
};

/// Runs the whole input through the step, the output growing by at least 4096 bytes at a time;
/// throws the step's error. An input that ends before its end-of-stream marker gives what was
/// decoded.
Bytes lzfseStream(ByteView input, const LZFSEStep& step);

/// A complete LZFSE stream of the bytes; throws TextError.
Bytes lzfseCompressed(ByteView data);

/// The content of an LZFSE stream; throws TextError.
Bytes lzfseDecompressed(ByteView data);
