#pragma once

// What the files of the cloud store share: times, names and the binding of optional values.

#include "platform/cloudkit/CKConnection.h"
#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

std::int64_t microsecondsNow();
CKDate dateFromMicroseconds(std::int64_t value);

/// Random lower-case hex digits for that many bytes. Names, change tags and link tokens need to
/// be unique, not secret: access is checked on every read.
std::string randomHex(std::size_t bytes);
/// The bytes as lower-case hex digits.
std::string lowerHex(const unsigned char* bytes, std::size_t count);
bool isLowerHex(const std::string& text, std::size_t length);

void bindOptional(CKQuery& query, int index, const std::optional<std::string>& text);

/// The stored column value of a participant's type, acceptance status or permission.
template <typename Enum>
std::int64_t storedValue(Enum value) {
    return static_cast<std::int64_t>(value);
}

/// A failure of one record that fails its whole atomic group.
struct ItemFailure {
    CKError error;
    /// The index of the failed change, when it is not the change being applied (a write put off).
    std::optional<std::size_t> change = std::nullopt;
};
