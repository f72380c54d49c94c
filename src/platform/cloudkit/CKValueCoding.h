#pragma once

#include "platform/cloudkit/CKRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// A record's values as stored: assets as the names of their store files, references as record
/// names within the record's zone.
using CKStoredValues = std::map<std::string, CKRecordValue>;

/// Encodes the values; `assetName` stores an asset's file and gives its name; references must
/// point into `zone` (else CKError invalidArguments).
std::vector<std::uint8_t> encodeValues(const CKStoredValues& values, const CKRecordZoneID& zone,
                                       const std::function<std::string(const CKAsset&)>& assetName);

/// Decodes stored values; `assetFile` makes the asset for a stored name; references get `zone`.
/// Malformed data throws CKError internalError.
CKStoredValues decodeValues(std::span<const std::uint8_t> data, const CKRecordZoneID& zone,
                            const std::function<std::shared_ptr<CKAsset>(const std::string&)>& assetFile);

/// Every asset name in stored data.
std::vector<std::string> assetNames(std::span<const std::uint8_t> data);
