#include "Core/InternedID.h"

#include "Core/TextError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace {

using Digest = std::array<std::uint8_t, InternedID::rawSize>;

/// Digests in fixed chunks that never move, so that a digest is read without the lock: a
/// number reaches a reader only after the call that made it returned, and its chunk was in
/// place before.
constexpr std::size_t chunkBits = 16;
constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;
constexpr std::size_t chunkCount = std::size_t{1} << (32 - chunkBits);

/// Open addressing over numbers into the digests: 4 bytes a slot, the digests kept once.
class Table {
public:
    const Digest& digest(std::uint32_t number) const {
        return chunks[number >> chunkBits].load(std::memory_order_acquire)[number & (chunkSize - 1)];
    }

    std::optional<std::uint32_t> find(const Digest& digest) const {
        std::shared_lock hold(lock);
        std::size_t slot = home(digest);
        return probe(digest, slot);
    }

    /// The numbers of the digests, each added when new. Most ids of a tree are met before (in
    /// earlier versions of it), so they are looked up together under the shared lock first;
    /// only the new ones take the lock alone.
    void add(std::span<const Digest* const> digests, std::vector<std::uint32_t>& numbers) {
        numbers.resize(digests.size());
        bool missing = false;
        {
            std::shared_lock hold(lock);
            for (std::size_t i = 0; i < digests.size(); ++i) {
                std::size_t slot = home(*digests[i]);
                numbers[i] = probe(*digests[i], slot).value_or(absent);
                missing = missing || numbers[i] == absent;
            }
        }
        if (!missing) return;
        std::lock_guard hold(lock);
        for (std::size_t i = 0; i < digests.size(); ++i) {
            if (numbers[i] == absent) numbers[i] = addHeld(*digests[i]);
        }
    }

    std::uint32_t add(const Digest& digest) {
        {
            std::shared_lock hold(lock);
            std::size_t slot = home(digest);
            if (auto found = probe(digest, slot)) return *found;
        }
        std::lock_guard hold(lock);
        return addHeld(digest);
    }

    std::size_t size() const {
        std::shared_lock hold(lock);
        return count;
    }

private:
    static constexpr std::uint32_t empty = 0;
    /// No number: the table never holds as many ids.
    static constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();

    std::uint32_t addHeld(const Digest& digest) {
        std::size_t slot = home(digest);
        if (auto found = probe(digest, slot)) return *found;
        if ((count + 1) * 4 > slots.size() * 3) {
            grow();
            slot = home(digest);
            probe(digest, slot);
        }
        if (count >= absent - 1) throw TextError("Too many object ids for one process");
        auto number = static_cast<std::uint32_t>(count);
        auto& chunk = chunks[number >> chunkBits];
        if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Digest[chunkSize], std::memory_order_release);
        chunk.load(std::memory_order_relaxed)[number & (chunkSize - 1)] = digest;
        slots[slot] = number + 1;
        ++count;
        return number;
    }

    std::size_t home(const Digest& digest) const {
        // Hashed whole: ids from documents and clients need not be digests of anything, and
        // ids alike in their first bytes must not crowd into one run of slots.
        std::size_t hash = std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
        return slots.empty() ? 0 : hash & (slots.size() - 1);
    }

    /// The number of the digest, or none with slot at the free place where it would go.
    std::optional<std::uint32_t> probe(const Digest& wanted, std::size_t& slot) const {
        if (slots.empty()) return std::nullopt;
        for (;; slot = (slot + 1) & (slots.size() - 1)) {
            std::uint32_t held = slots[slot];
            if (held == empty) return std::nullopt;
            if (digest(held - 1) == wanted) return held - 1;
        }
    }

    void grow() {
        std::vector<std::uint32_t> old(std::max<std::size_t>(1024, slots.size() * 2), empty);
        old.swap(slots);
        for (std::uint32_t held : old) {
            if (held == empty) continue;
            std::size_t slot = home(digest(held - 1));
            while (slots[slot] != empty) slot = (slot + 1) & (slots.size() - 1);
            slots[slot] = held;
        }
    }

    mutable std::shared_mutex lock;
    std::vector<std::uint32_t> slots;
    std::size_t count = 0;
    std::unique_ptr<std::atomic<Digest*>[]> chunks = std::make_unique<std::atomic<Digest*>[]>(chunkCount);
};

// Never destroyed: ids may be used by other statics' destructors.
Table& table() {
    static Table* const instance = new Table;
    return *instance;
}

#ifndef __SSE2__
/// The value of each lower-case hexadecimal digit; 0x80 marks any other character, so that the
/// digits of a whole id are checked with one test at the end.
constexpr std::array<std::uint8_t, 256> hexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0x80);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    return values;
}();
#endif

std::optional<Digest> digestOfHex(std::string_view hex) {
    Digest digest;
    if (!InternedID::parseHex(hex, digest.data())) return std::nullopt;
    return digest;
}

#ifdef __SSE2__
/// The values of 16 digits at text, eight bytes of the digest each two of them stand for, or
/// false when one is no lower-case hexadecimal digit.
bool hexBlock(const char* text, __m128i& pairs) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Signed compares: bytes from 0x80 up are negative, so they are neither digits nor letters.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(block, _mm_set1_epi8('9' + 1)));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(block, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xffff) return false;
    const __m128i values =
        _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(block, _mm_set1_epi8('0'))),
                     _mm_and_si128(letter, _mm_sub_epi8(block, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds a high digit in its low byte and a low digit in its high byte.
    pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00ff)), 4), _mm_srli_epi16(values, 8));
    return true;
}
#endif

} // namespace

bool InternedID::parseHex(std::string_view hex, std::uint8_t* raw) {
    if (hex.size() != 2 * rawSize) return false;
#ifdef __SSE2__
    // Digits 0-15, 16-31 and 24-39: the last block overlaps the second by four bytes.
    __m128i first, second, last;
    if (!hexBlock(hex.data(), first) || !hexBlock(hex.data() + 16, second) || !hexBlock(hex.data() + 24, last)) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw), _mm_packus_epi16(first, second));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + 12), _mm_packus_epi16(last, last));
    return true;
#else
    std::uint8_t invalid = 0;
    for (std::size_t i = 0; i < rawSize; ++i) {
        std::uint8_t high = hexValues[static_cast<unsigned char>(hex[2 * i])];
        std::uint8_t low = hexValues[static_cast<unsigned char>(hex[2 * i + 1])];
        invalid |= high | low;
        raw[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return (invalid & 0x80) == 0;
#endif
}

void InternedID::ofPacked(ByteView packed, std::vector<InternedID>& ids) {
    if (packed.size() % rawSize != 0) {
        throw TextError("Packed object ids need 20 bytes each, not " + std::to_string(packed.size()) + " in all");
    }
    thread_local std::vector<const std::uint8_t*> raws;
    raws.clear();
    for (std::size_t at = 0; at < packed.size(); at += rawSize) raws.push_back(packed.data() + at);
    of(raws, ids);
}

void InternedID::of(std::span<const std::uint8_t* const> raws, std::vector<InternedID>& ids) {
    static_assert(sizeof(Digest) == rawSize && alignof(Digest) == 1);
    // A Digest is its 20 bytes, so the raw bytes are looked up where they are.
    std::span<const Digest* const> digests(reinterpret_cast<const Digest* const*>(raws.data()), raws.size());
    thread_local std::vector<std::uint32_t> numbers;
    table().add(digests, numbers);
    for (std::uint32_t number : numbers) ids.push_back(InternedID(number));
}

InternedID InternedID::of(ByteView raw) {
    if (raw.size() < rawSize) throw TextError("An object id needs 20 bytes, not " + std::to_string(raw.size()));
    Digest digest;
    std::memcpy(digest.data(), raw.data(), rawSize);
    return InternedID(table().add(digest));
}

std::optional<InternedID> InternedID::ofHex(std::string_view hex) {
    auto digest = digestOfHex(hex);
    if (!digest) return std::nullopt;
    return InternedID(table().add(*digest));
}

std::optional<InternedID> InternedID::find(std::string_view hex) {
    auto digest = digestOfHex(hex);
    if (!digest) return std::nullopt;
    auto number = table().find(*digest);
    if (!number) return std::nullopt;
    return InternedID(*number);
}

std::size_t InternedID::tableSize() { return table().size(); }

ByteView InternedID::raw() const { return ByteView(table().digest(index).data(), rawSize); }

std::string InternedID::hex() const {
    std::string text;
    hex(text);
    return text;
}

void InternedID::hex(std::string& text) const {
    static constexpr char digits[] = "0123456789abcdef";
    const Digest& digest = table().digest(index);
    text.resize(2 * rawSize);
    for (std::size_t i = 0; i < rawSize; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
}
