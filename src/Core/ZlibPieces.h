#pragma once

#include "Core/Bytes.h"

#include <cstdint>
#include <limits>

/// zlib counts input and output in 32 bits, so buffers go to it in pieces of at most this size.
inline constexpr std::size_t zlibPieceLimit = std::numeric_limits<std::uint32_t>::max();

/// inflated() done by zlib alone, the input handed to it in pieces of at most the limit; also what
/// inflated() falls back on for a stream that is cut or damaged.
Bytes inflatedInPieces(ByteView data, std::size_t pieceLimit);
