/*
 * Computes SHA-1 digests through OpenSSL's EVP interface and renders or checks them as hexadecimal
 * text. The one-shot functions each build a context, feed it and finish it, so several parts give
 * the digest of their concatenation without being copied together. A context takes any number of
 * updates and then one final.
 */
#include "Core/SHA1.h"

#include "Core/TextError.h"

#include <openssl/evp.h>

struct SHA1Context::State {
    EVP_MD_CTX* md = nullptr;
    // Also runs when the constructor throws, since ctx is already built by then; freeing a null
    // pointer does nothing.
    ~State() { EVP_MD_CTX_free(md); }
};

SHA1Context::SHA1Context() : ctx(std::make_unique<State>()) {
    ctx->md = EVP_MD_CTX_new();
    if (!ctx->md || EVP_DigestInit_ex(ctx->md, EVP_sha1(), nullptr) != 1) {
        throw TextError("SHA-1 error: init");
    }
}

// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
SHA1Context::~SHA1Context() = default;
SHA1Context::SHA1Context(SHA1Context&&) noexcept = default;
SHA1Context& SHA1Context::operator=(SHA1Context&&) noexcept = default;

void SHA1Context::update(ByteView bytes) {
    // Fed in pieces, so that no length is cut down to a narrower type anywhere below.
    constexpr std::size_t piece = std::size_t{1} << 30;
    while (!bytes.empty()) {
        std::size_t count = std::min(bytes.size(), piece);
        EVP_DigestUpdate(ctx->md, bytes.data(), count);
        bytes = bytes.subspan(count);
    }
}

SHA1Digest SHA1Context::final() {
    SHA1Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx->md, digest.data(), &length);
    return digest;
}

SHA1Digest sha1Digest(ByteView bytes) {
    SHA1Context context;
    context.update(bytes);
    return context.final();
}

SHA1Digest sha1Digest(std::initializer_list<ByteView> parts) {
    SHA1Context context;
    for (ByteView part : parts) context.update(part);
    return context.final();
}

SHA1Digest sha1Digest(const std::vector<ByteView>& parts) {
    SHA1Context context;
    for (ByteView part : parts) context.update(part);
    return context.final();
}

namespace {
constexpr char hexDigits[] = "0123456789abcdef";
}

std::vector<std::string> hexStrings(ByteView bytes) {
    std::vector<std::string> result;
    result.reserve(bytes.size());
    for (std::uint8_t byte : bytes) result.push_back({hexDigits[byte >> 4], hexDigits[byte & 15]});
    return result;
}

std::string hexString(ByteView bytes) {
    std::string result(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high four bits come first: 0xA7 gives 'a' from index 10, then '7' from index 7.
        result[2 * i] = hexDigits[bytes[i] >> 4];
        result[2 * i + 1] = hexDigits[bytes[i] & 15];
    }
    return result;
}

bool isSHA1(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// substr clamps the length, so an id shorter than 7 characters comes back whole.
std::string shortID(std::string_view id) { return std::string(id.substr(0, 7)); }
