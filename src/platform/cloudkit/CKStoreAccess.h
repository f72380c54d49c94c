/*
 * Gives store code one narrow door to state in records, shares, participants, assets and metadata
 * that is otherwise the server's to set. The make functions build objects, setIdentity and
 * setServerFields overwrite whole groups of fields, and the small accessors hand out references
 * into the object itself. Such a reference lives no longer than its object, and a write through it
 * leaves the record's change tracking untouched.
 */
#pragma once

#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"

#include <memory>
#include <optional>
#include <string>

/// The store's access to the fields that only the server sets.
class CKStoreAccess {
public:
    static void setIdentity(CKUserIdentity& identity, std::optional<CKRecordID> userRecordID,
                            std::optional<CKUserIdentityLookupInfo> lookupInfo,
                            std::optional<PersonNameComponents> nameComponents, bool hasAccount) {
        // All four fields are replaced, so passing nullopt erases what the identity held before.
        identity.userRecordID_ = std::move(userRecordID);
        identity.lookupInfo_ = std::move(lookupInfo);
        identity.nameComponents_ = std::move(nameComponents);
        identity.hasiCloudAccount_ = hasAccount;
    }

    static std::shared_ptr<CKShareParticipant> makeParticipant(CKUserIdentity identity, CKShareParticipant::Type type,
                                                               CKShareParticipant::AcceptanceStatus status,
                                                               CKShareParticipant::Permission permission) {
        // Built with new because make_shared would run the constructor from library code, which
        // cannot reach a non-public one.
        auto participant = std::shared_ptr<CKShareParticipant>(new CKShareParticipant());
        participant->userIdentity_ = std::move(identity);
        participant->type_ = type;
        participant->acceptanceStatus_ = status;
        participant->permission_ = permission;
        return participant;
    }

    static std::shared_ptr<CKAsset> makeAsset(std::optional<std::filesystem::path> file) {
        auto asset = std::shared_ptr<CKAsset>(new CKAsset());
        // With nullopt the result is an asset that has no file.
        asset->fileURL_ = std::move(file);
        return asset;
    }

    static std::shared_ptr<CKShare> makeShare(CKRecordID shareID) {
        return std::shared_ptr<CKShare>(new CKShare(std::move(shareID)));
    }

    static std::shared_ptr<CKShareMetadata> makeMetadata() {
        // Starts out blank; the metadata accessors below fill it piece by piece.
        return std::shared_ptr<CKShareMetadata>(new CKShareMetadata());
    }

    // Record internals.
    static auto& values(CKRecord& record) { return record.values_; }
    static const auto& values(const CKRecord& record) { return record.values_; }
    // Read this before setServerFields runs on the record, as that empties it.
    static const auto& changedKeys(const CKRecord& record) { return record.changedKeys_; }
    static bool parentChanged(const CKRecord& record) { return record.parentChanged_; }
    static void setServerFields(CKRecord& record, std::optional<CKDate> created, std::optional<CKDate> modified,
                                std::optional<std::string> changeTag) {
        record.creationDate_ = created;
        record.modificationDate_ = modified;
        record.changeTag_ = std::move(changeTag);
        // From here the record counts as equal to the stored one. Changes noted earlier are
        // forgotten, so call this after the values and parent are in place.
        record.changedKeys_.clear();
        record.parentChanged_ = false;
    }
    static void setParentQuietly(CKRecord& record, std::optional<CKReference> parent) {
        // Leaves parentChanged_ as it was, so a parent filled in from the store does not pass for
        // an edit by the caller.
        record.parent_ = std::move(parent);
    }

    // Share internals.
    static auto& url(CKShare& share) { return share.url_; }
    static auto& participants(CKShare& share) { return share.participants_; }
    static auto& currentUser(CKShare& share) { return share.currentUser_; }
    static auto& rootRecordID(CKShare& share) { return share.rootRecordID_; }

    // Metadata internals.
    static auto& containerIdentifier(CKShareMetadata& m) { return m.containerIdentifier_; }
    static auto& share(CKShareMetadata& m) { return m.share_; }
    static auto& rootRecordID(CKShareMetadata& m) { return m.rootRecordID_; }
    static auto& rootRecord(CKShareMetadata& m) { return m.rootRecord_; }
    static auto& ownerIdentity(CKShareMetadata& m) { return m.ownerIdentity_; }
    static auto& participantType(CKShareMetadata& m) { return m.participantType_; }
    static auto& participantStatus(CKShareMetadata& m) { return m.participantStatus_; }
    static auto& participantPermission(CKShareMetadata& m) { return m.participantPermission_; }
};
