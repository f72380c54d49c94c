#include "platform/cloudkit/CKStoreSupport.h"

#include <algorithm>
#include <chrono>
#include <random>

std::int64_t microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CKDate dateFromMicroseconds(std::int64_t value) {
    return CKDate(std::chrono::duration_cast<CKDate::duration>(std::chrono::microseconds(value)));
}

std::string lowerHex(const unsigned char* bytes, std::size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

std::string randomHex(std::size_t bytes) {
    thread_local std::mt19937_64 generator{(std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
    std::string random(bytes, '\0');
    for (auto& byte : random) byte = static_cast<char>(static_cast<unsigned char>(generator()));
    return lowerHex(reinterpret_cast<const unsigned char*>(random.data()), random.size());
}

bool isLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void bindOptional(CKQuery& query, int index, const std::optional<std::string>& text) {
    if (text)
        query.bind(index, *text);
    else
        query.bindNull(index);
}
