#pragma once

#include "Core/Bytes.h"

#include <functional>

/// A complete zlib stream of the bytes (default level); throws TextError.
Bytes deflated(ByteView data);

/// The content of a zlib stream; an input that ends early gives what was decoded; throws TextError.
Bytes inflated(ByteView data);

/// A complete LZFSE stream of the bytes; throws TextError.
Bytes lzfseCompressed(ByteView data);

/// The content of an LZFSE stream; throws TextError.
Bytes lzfseDecompressed(ByteView data);
