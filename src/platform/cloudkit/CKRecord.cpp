/*
 * Holds a record's values with marks of what changed, and extends the record to a share with
 * participants. Setters write at once and mark the key or the parent; changedKeys() reports the
 * marked keys. A share compares participants by user identity when its list is edited. The
 * functions at the end build the lookup infos and participants that such lists work with.
 */
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKShare.h"
#include "platform/cloudkit/CKStoreAccess.h"

#include <algorithm>

CKRecord::CKRecord(std::string recordType, CKRecordID recordID)
    : recordType_(std::move(recordType)),
      recordID_(std::move(recordID)) {}

std::optional<CKRecordValue> CKRecord::objectForKey(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void CKRecord::setObject(const std::string& key, std::optional<CKRecordValue> value) {
    if (value)
        values_.insert_or_assign(key, std::move(*value));
    else
        values_.erase(key);
    // Marked after either branch, so a removal is reported too, as is setting a key to the value
    // it already holds.
    changedKeys_.insert(key);
}

std::vector<std::string> CKRecord::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

std::vector<std::string> CKRecord::changedKeys() const { return {changedKeys_.begin(), changedKeys_.end()}; }

void CKRecord::setParent(std::optional<CKReference> parent) {
    parent_ = std::move(parent);
    // The parent is not in values_, so changedKeys() cannot show it; the flag tells a parent
    // cleared to none from one never touched.
    parentChanged_ = true;
}

void CKRecord::setParentReferenceFromRecordID(const std::optional<CKRecordID>& parentID) {
    setParent(parentID ? std::optional<CKReference>(CKReference(*parentID)) : std::nullopt);
}

// Plain new, because the copy constructor is protected and std::make_shared could not call it.
// Change marks are copied too.
std::shared_ptr<CKRecord> CKRecord::copy() const { return std::shared_ptr<CKRecord>(new CKRecord(*this)); }

const std::string CKShare::recordTypeName = "cloudkit.share";
const std::string CKShare::SystemFieldKey::title = "cloudkit.title";
const std::string CKShare::SystemFieldKey::thumbnailImageData = "cloudkit.thumbnailImageData";

CKShare::CKShare(const std::shared_ptr<CKRecord>& rootRecord, CKRecordID shareID) : CKShare(std::move(shareID)) {
    if (rootRecord) rootRecordID_ = rootRecord->recordID();
}

CKShare::CKShare(CKRecordID shareID) : CKRecord(recordTypeName, std::move(shareID)) {}

std::shared_ptr<CKShareParticipant> CKShare::owner() const {
    for (const auto& participant : participants_)
        if (participant->type() == CKShareParticipant::Type::owner) return participant;
    return nullptr;
}

void CKShare::addParticipant(const std::shared_ptr<CKShareParticipant>& participant) {
    if (!participant) return;
    // Equality ignores permission: adding a readWrite participant whose identity is already listed
    // as readOnly changes nothing, and the entry stays readOnly.
    for (const auto& present : participants_)
        if (*present == *participant) return;
    participants_.push_back(participant);
}

void CKShare::removeParticipant(const std::shared_ptr<CKShareParticipant>& participant) {
    if (!participant || participant->type() == CKShareParticipant::Type::owner) return;
    std::erase_if(participants_, [&](const auto& present) {
        // The listed entry's type is checked as well, since equality ignores it: a privateUser
        // argument with the owner's identity passes the test above and would otherwise erase the
        // owner.
        return present->type() != CKShareParticipant::Type::owner && *present == *participant;
    });
}

std::shared_ptr<CKRecord> CKShare::copy() const {
    auto share = std::shared_ptr<CKShare>(new CKShare(*this));
    // The member-wise copy shares the source's participants; without this, setPermission() on the
    // copy would change the source too.
    for (auto& participant : share->participants_) participant = std::make_shared<CKShareParticipant>(*participant);
    // currentUser_ still points at the source's participant, so it moves to the equal entry of the
    // new list.
    if (share->currentUser_) {
        for (const auto& participant : share->participants_)
            if (*participant == *share->currentUser_) share->currentUser_ = participant;
    }
    return share;
}

CKUserIdentityLookupInfo CKUserIdentityLookupInfo::fromEmailAddress(std::string emailAddress) {
    CKUserIdentityLookupInfo info;
    info.emailAddress_ = std::move(emailAddress);
    return info;
}

CKUserIdentityLookupInfo CKUserIdentityLookupInfo::fromUserRecordID(CKRecordID userRecordID) {
    CKUserIdentityLookupInfo info;
    info.userRecordID_ = std::move(userRecordID);
    return info;
}

std::shared_ptr<CKShareParticipant>
makeShareParticipant(std::optional<PersonNameComponents> nameComponents, std::optional<std::string> emailAddress,
                     CKShareParticipant::Type type, CKShareParticipant::AcceptanceStatus status,
                     CKShareParticipant::Permission permission, bool hasiCloudAccount) {
    CKUserIdentity identity;
    // Without an address there is no lookup info, rather than one holding an empty address.
    CKStoreAccess::setIdentity(identity, std::nullopt,
                               emailAddress ? std::optional(CKUserIdentityLookupInfo::fromEmailAddress(*emailAddress))
                                            : std::nullopt,
                               std::move(nameComponents), hasiCloudAccount);
    return CKStoreAccess::makeParticipant(std::move(identity), type, status, permission);
}
