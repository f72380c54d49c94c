#pragma once

#include <compare>
#include <functional>
#include <string>

/// The owner name that stands for the signed-in user.
inline const std::string CKCurrentUserDefaultName = "__defaultOwner__";

/// A record zone by name and owner.
class CKRecordZoneID {
public:
    /// The default zone of the signed-in user.
    CKRecordZoneID();
    CKRecordZoneID(std::string zoneName, std::string ownerName);

    const std::string& zoneName() const { return zoneName_; }
    const std::string& ownerName() const { return ownerName_; }

    friend bool operator==(const CKRecordZoneID&, const CKRecordZoneID&) = default;
    friend auto operator<=>(const CKRecordZoneID&, const CKRecordZoneID&) = default;

private:
    std::string zoneName_;
    std::string ownerName_;
};

/// A record by name within a zone.
class CKRecordID {
public:
    /// A record in the default zone.
    explicit CKRecordID(std::string recordName);
    CKRecordID(std::string recordName, CKRecordZoneID zoneID);

    const std::string& recordName() const { return recordName_; }
    const CKRecordZoneID& zoneID() const { return zoneID_; }

    friend bool operator==(const CKRecordID&, const CKRecordID&) = default;
    friend auto operator<=>(const CKRecordID&, const CKRecordID&) = default;

private:
    std::string recordName_;
    CKRecordZoneID zoneID_;
};

/// A record zone; the store knows only its id.
class CKRecordZone {
public:
    /// The name of every database's default zone.
    static const std::string defaultZoneName;

    explicit CKRecordZone(CKRecordZoneID zoneID) : zoneID_(std::move(zoneID)) {}
    /// A zone of the signed-in user.
    explicit CKRecordZone(std::string zoneName);
    /// The default zone of the signed-in user.
    static CKRecordZone defaultRecordZone();

    const CKRecordZoneID& zoneID() const { return zoneID_; }

    friend bool operator==(const CKRecordZone&, const CKRecordZone&) = default;

private:
    CKRecordZoneID zoneID_;
};

template <>
struct std::hash<CKRecordZoneID> {
    std::size_t operator()(const CKRecordZoneID& id) const noexcept;
};

template <>
struct std::hash<CKRecordID> {
    std::size_t operator()(const CKRecordID& id) const noexcept;
};
