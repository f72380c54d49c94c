#pragma once

#include "Core/Bytes.h"

#include <cstdint>
#include <limits>

/// zlib counts input and output in 32 bits, so buffers go to it in pieces of at most this size.
inline constexpr std::size_t zlibPieceLimit = std::numeric_limits<std::uint32_t>::max();

/// deflated() with the pieces handed to zlib cut at the limit; the stream is the same.
Bytes deflatedInPieces(ByteView data, std::size_t pieceLimit);

/// inflated() with the input handed to zlib in pieces of at most the limit.
Bytes inflatedInPieces(ByteView data, std::size_t pieceLimit);
