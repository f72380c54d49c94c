#pragma once

#include "Core/Bytes.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using SHA1Digest = std::array<std::uint8_t, 20>;

/// One running SHA-1 computation.
class SHA1Context {
public:
    SHA1Context();
    ~SHA1Context();
    SHA1Context(SHA1Context&&) noexcept;
    SHA1Context& operator=(SHA1Context&&) noexcept;

    /// Feeds all bytes, in place; buffers of any size.
    void update(ByteView bytes);
    /// The digest of everything fed; the context is finished afterwards.
    SHA1Digest final();

private:
    struct State;
    std::unique_ptr<State> ctx;
};

SHA1Digest sha1Digest(ByteView bytes);
/// The digest of the concatenation of the parts, in order.
SHA1Digest sha1Digest(std::initializer_list<ByteView> parts);
SHA1Digest sha1Digest(const std::vector<ByteView>& parts);

/// Two lower-case hexadecimal digits per byte.
std::vector<std::string> hexStrings(ByteView bytes);
/// The hexadecimal digits of all bytes as one text.
std::string hexString(ByteView bytes);

/// True when the text is exactly 40 lower-case hexadecimal digits.
bool isSHA1(std::string_view text);

/// The first 7 characters of an id, as the window shows it.
std::string shortID(std::string_view id);
