#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreSupport.h"

namespace {

using Code = CKError::Code;
using Status = CKShareParticipant::AcceptanceStatus;
using Permission = CKShareParticipant::Permission;

} // namespace

std::vector<CKRecordZoneID> CKStore::allZones(const CKAccount& account, CKDatabaseScope scope) {
    auto lease = connection(account.name);
    std::vector<CKRecordZoneID> zones;
    if (scope == CKDatabaseScope::privateScope) {
        auto query = (*lease).query("SELECT name FROM zones WHERE owner = ? ORDER BY name");
        query.bind(1, account.userRecordName);
        while (query.step()) zones.emplace_back(query.text(0), CKCurrentUserDefaultName);
    } else if (scope == CKDatabaseScope::sharedScope) {
        auto query =
            (*lease).query("SELECT DISTINCT owner, zone FROM participants WHERE \"user\" = ? AND status = :accepted "
                           "AND permission = :readWrite AND owner <> \"user\" ORDER BY owner, zone");
        query.bind(1, account.userRecordName);
        query.bind(":accepted", storedValue(Status::accepted)).bind(":readWrite", storedValue(Permission::readWrite));
        while (query.step()) zones.emplace_back(query.text(1), query.text(0));
    } else {
        throw CKError(Code::permissionFailure, "the public database is not available");
    }
    return zones;
}

CKZoneRef CKStore::zone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    const std::string& owner = zoneID.ownerName();
    bool own = owner == CKCurrentUserDefaultName || owner == account.userRecordName;
    if (scope == CKDatabaseScope::privateScope) {
        if (!own) throw CKError(Code::zoneNotFound, "zone of another owner is not in the private database");
    } else if (scope == CKDatabaseScope::sharedScope) {
        if (own) throw CKError(Code::zoneNotFound, "own zones are not in the shared database");
    } else {
        throw CKError(Code::permissionFailure, "the public database is not available");
    }
    CKZoneRef ref{own ? account.userRecordName : owner, zoneID.zoneName(),
                  CKRecordZoneID(zoneID.zoneName(), own ? CKCurrentUserDefaultName : owner)};
    auto lease = connection(account.name);
    {
        auto query = (*lease).query("SELECT 1 FROM zones WHERE owner = ? AND name = ?");
        query.bind(1, ref.owner).bind(2, ref.name);
        if (!query.step()) throw CKError(Code::zoneNotFound, "zone " + ref.name + " does not exist");
    }
    if (!own) {
        auto query = (*lease).query(
            "SELECT 1 FROM participants WHERE owner = ? AND zone = ? AND \"user\" = ? AND status = :accepted "
            "AND permission = :readWrite");
        query.bind(1, ref.owner).bind(2, ref.name).bind(3, account.userRecordName);
        query.bind(":accepted", storedValue(Status::accepted)).bind(":readWrite", storedValue(Permission::readWrite));
        if (!query.step()) throw CKError(Code::permissionFailure, "no access to zone " + ref.name);
    }
    return ref;
}

void CKStore::saveZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    if (scope != CKDatabaseScope::privateScope)
        throw CKError(Code::permissionFailure, "zones can only be created in the private database");
    const std::string& owner = zoneID.ownerName();
    if (owner != CKCurrentUserDefaultName && owner != account.userRecordName)
        throw CKError(Code::permissionFailure, "zones can only be created for the signed-in user");
    if (zoneID.zoneName().empty()) throw CKError(Code::invalidArguments, "zone name is empty");
    auto lease = connection(account.name);
    (*lease)
        .query("INSERT INTO zones(owner, name) VALUES(?, ?) ON CONFLICT DO NOTHING")
        .bind(1, account.userRecordName)
        .bind(2, zoneID.zoneName())
        .run();
}

void CKStore::deleteZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    if (scope == CKDatabaseScope::sharedScope) {
        // Leaving: the owner's zone and its share stay; the user's participation ends.
        CKZoneRef ref = zone(account, scope, zoneID);
        auto lease = connection(account.name);
        (*lease)
            .query(
                "UPDATE participants SET status = :removed WHERE owner = :owner AND zone = :zone AND \"user\" = :user")
            .bind(":removed", storedValue(Status::removed))
            .bind(":owner", ref.owner)
            .bind(":zone", ref.name)
            .bind(":user", account.userRecordName)
            .run();
        return;
    }
    CKZoneRef ref = zone(account, scope, zoneID);
    if (ref.name == CKRecordZone::defaultZoneName)
        throw CKError(Code::invalidArguments, "the default zone cannot be deleted");
    auto lease = connection(account.name);
    CKTransaction transaction(*lease);
    orphanAssets(*lease,
                 "INSERT INTO asset_orphans(asset, since) SELECT asset, ? FROM record_assets "
                 "WHERE owner = ? AND zone = ? ON CONFLICT DO NOTHING",
                 ref, nullptr);
    (*lease).query("DELETE FROM zones WHERE owner = ? AND name = ?").bind(1, ref.owner).bind(2, ref.name).run();
    sweepAssets(*lease);
    transaction.commit();
}
