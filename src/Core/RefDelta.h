#pragma once

#include "Core/Bytes.h"
#include "Core/Object.h"

#include <cstddef>
#include <cstdint>

/// Rebuilds an object from a delta against its base; the result has the base's type and its own id.
/// Throws TextError "Invalid ref_delta" on any fault of the delta.
Object applyRefDelta(ByteView delta, const Object& base);

/// Reads one size (7 bits per byte, least significant first) at the offset and advances past it.
/// Throws TextError "Invalid ref_delta" when the size exceeds the largest signed 64-bit value.
std::uint64_t readDeltaSize(ByteView delta, std::size_t& offset);
