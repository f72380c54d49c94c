/*
 * Builds zone and record ids, filling in the default zone and the signed-in user where the caller
 * names none, and hashes them so that they can key unordered containers.
 */
#include "platform/cloudkit/CKRecordID.h"

const std::string CKRecordZone::defaultZoneName = "_defaultZone";

CKRecordZoneID::CKRecordZoneID() : CKRecordZoneID(CKRecordZone::defaultZoneName, CKCurrentUserDefaultName) {}

CKRecordZoneID::CKRecordZoneID(std::string zoneName, std::string ownerName)
    : zoneName_(std::move(zoneName)),
      ownerName_(std::move(ownerName)) {}

CKRecordID::CKRecordID(std::string recordName) : recordName_(std::move(recordName)) {}

CKRecordID::CKRecordID(std::string recordName, CKRecordZoneID zoneID)
    : recordName_(std::move(recordName)),
      zoneID_(std::move(zoneID)) {}

CKRecordZone::CKRecordZone(std::string zoneName) : zoneID_(std::move(zoneName), CKCurrentUserDefaultName) {}

CKRecordZone CKRecordZone::defaultRecordZone() { return CKRecordZone(CKRecordZoneID()); }

namespace {
std::size_t combine(std::size_t seed, std::size_t value) {
    // Mixing in the shifted seed makes the order of the parts count; a plain XOR would give 0
    // whenever both hashes are equal.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
} // namespace

std::size_t std::hash<CKRecordZoneID>::operator()(const CKRecordZoneID& id) const noexcept {
    std::hash<std::string> text;
    // Covers the same two fields as operator==, so equal ids hash alike; a field hashed but not
    // compared would break look-ups.
    return combine(text(id.zoneName()), text(id.ownerName()));
}

std::size_t std::hash<CKRecordID>::operator()(const CKRecordID& id) const noexcept {
    return combine(std::hash<std::string>()(id.recordName()), std::hash<CKRecordZoneID>()(id.zoneID()));
}
