#pragma once

#include "platform/cloudkit/CKRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The URL scheme of the local cloud's share links.
inline constexpr std::string_view CKShareURLScheme = "cloudkit-local";
/// What every share link of the local cloud begins with: the scheme, the share host and "/".
inline constexpr std::string_view CKShareURLPrefix = "cloudkit-local://share/";

/// The parts of a person's name.
struct PersonNameComponents {
    std::optional<std::string> namePrefix;
    std::optional<std::string> givenName;
    std::optional<std::string> middleName;
    std::optional<std::string> familyName;
    std::optional<std::string> nameSuffix;
    std::optional<std::string> nickname;

    friend bool operator==(const PersonNameComponents&, const PersonNameComponents&) = default;
};

/// How a user is looked up: by e-mail address or by user record id.
class CKUserIdentityLookupInfo {
public:
    static CKUserIdentityLookupInfo fromEmailAddress(std::string emailAddress);
    static CKUserIdentityLookupInfo fromUserRecordID(CKRecordID userRecordID);

    const std::optional<std::string>& emailAddress() const { return emailAddress_; }
    const std::optional<CKRecordID>& userRecordID() const { return userRecordID_; }

    friend bool operator==(const CKUserIdentityLookupInfo&, const CKUserIdentityLookupInfo&) = default;

private:
    CKUserIdentityLookupInfo() = default;
    std::optional<std::string> emailAddress_;
    std::optional<CKRecordID> userRecordID_;
};

/// A user of the cloud as another user sees it.
class CKUserIdentity {
public:
    /// An identity that names nobody.
    CKUserIdentity() = default;

    /// The user's record id ("_" and 32 hexadecimal digits, in the default zone).
    const std::optional<CKRecordID>& userRecordID() const { return userRecordID_; }
    /// How the user was looked up.
    const std::optional<CKUserIdentityLookupInfo>& lookupInfo() const { return lookupInfo_; }
    const std::optional<PersonNameComponents>& nameComponents() const { return nameComponents_; }
    bool hasiCloudAccount() const { return hasiCloudAccount_; }

    friend bool operator==(const CKUserIdentity&, const CKUserIdentity&) = default;

private:
    friend class CKStoreAccess;
    std::optional<CKRecordID> userRecordID_;
    std::optional<CKUserIdentityLookupInfo> lookupInfo_;
    std::optional<PersonNameComponents> nameComponents_;
    bool hasiCloudAccount_ = false;
};

/// One participant of a share.
class CKShareParticipant {
public:
    enum class Type : int { unknown = 0, owner = 1, privateUser = 3, publicUser = 4 };
    enum class AcceptanceStatus : int { unknown = 0, pending = 1, accepted = 2, removed = 3 };
    enum class Permission : int { unknown = 0, none = 1, readOnly = 2, readWrite = 3 };

    const CKUserIdentity& userIdentity() const { return userIdentity_; }
    Type type() const { return type_; }
    AcceptanceStatus acceptanceStatus() const { return acceptanceStatus_; }
    Permission permission() const { return permission_; }
    void setPermission(Permission permission) { permission_ = permission; }

    /// Participants are the same when their user identities are.
    friend bool operator==(const CKShareParticipant& a, const CKShareParticipant& b) {
        return a.userIdentity_ == b.userIdentity_;
    }

private:
    friend class CKStoreAccess;
    CKShareParticipant() = default;
    CKUserIdentity userIdentity_;
    Type type_ = Type::privateUser;
    AcceptanceStatus acceptanceStatus_ = AcceptanceStatus::unknown;
    Permission permission_ = Permission::unknown;
};

/// A share: a record of its own in the zone of its root record, with the participants.
class CKShare : public CKRecord {
public:
    /// The record type of every share.
    static const std::string recordTypeName;

    /// Keys of the share's own fields.
    struct SystemFieldKey {
        static const std::string title;
        static const std::string thumbnailImageData;
    };

    /// A share of the root record, stored under the share id (in the root record's zone).
    CKShare(const std::shared_ptr<CKRecord>& rootRecord, CKRecordID shareID);

    /// The link to the share; made when the share is first saved.
    const std::optional<std::string>& url() const { return url_; }
    /// The participants, the owner first.
    const std::vector<std::shared_ptr<CKShareParticipant>>& participants() const { return participants_; }
    /// The owner's participant; none for a share never saved.
    std::shared_ptr<CKShareParticipant> owner() const;
    /// The participant of the signed-in user, if any.
    const std::shared_ptr<CKShareParticipant>& currentUserParticipant() const { return currentUser_; }
    /// The root record's id.
    const std::optional<CKRecordID>& rootRecordID() const { return rootRecordID_; }

    /// Adds a participant found by a participant lookup; one already present is not added again.
    void addParticipant(const std::shared_ptr<CKShareParticipant>& participant);
    /// Removes the participant equal to this one; the owner cannot be removed.
    void removeParticipant(const std::shared_ptr<CKShareParticipant>& participant);

    std::shared_ptr<CKRecord> copy() const override;

protected:
    CKShare(const CKShare&) = default;

private:
    friend class CKStoreAccess;
    explicit CKShare(CKRecordID shareID);

    std::optional<std::string> url_;
    std::vector<std::shared_ptr<CKShareParticipant>> participants_;
    std::shared_ptr<CKShareParticipant> currentUser_;
    std::optional<CKRecordID> rootRecordID_;
};

/// What a share link tells the user it reaches.
class CKShareMetadata {
public:
    const std::string& containerIdentifier() const { return containerIdentifier_; }
    const std::shared_ptr<CKShare>& share() const { return share_; }
    const CKRecordID& rootRecordID() const { return rootRecordID_; }
    /// The root record, when the fetch asked for it.
    const std::shared_ptr<CKRecord>& rootRecord() const { return rootRecord_; }
    const CKUserIdentity& ownerIdentity() const { return ownerIdentity_; }
    CKShareParticipant::Type participantType() const { return participantType_; }
    CKShareParticipant::AcceptanceStatus participantStatus() const { return participantStatus_; }
    CKShareParticipant::Permission participantPermission() const { return participantPermission_; }

private:
    friend class CKStoreAccess;
    CKShareMetadata() : rootRecordID_(std::string()) {}
    std::string containerIdentifier_;
    std::shared_ptr<CKShare> share_;
    CKRecordID rootRecordID_;
    std::shared_ptr<CKRecord> rootRecord_;
    CKUserIdentity ownerIdentity_;
    CKShareParticipant::Type participantType_ = CKShareParticipant::Type::unknown;
    CKShareParticipant::AcceptanceStatus participantStatus_ = CKShareParticipant::AcceptanceStatus::unknown;
    CKShareParticipant::Permission participantPermission_ = CKShareParticipant::Permission::unknown;
};
