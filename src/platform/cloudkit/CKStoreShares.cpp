/*
 * Handles what shares have beyond other records: a root record, a link token, and a list of
 * participants kept in a table of its own. A save calls shareColumns before the share's row is
 * written and saveParticipants after it; completeShare does the reverse for a share being read. A
 * link is turned back into a share by locateShare, on which both shareMetadata and acceptShare
 * rest. Accounts other than the owner get through these two only if the share lists them as
 * participants.
 */
#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKStoreSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

using Code = CKError::Code;
using Type = CKShareParticipant::Type;
using Status = CKShareParticipant::AcceptanceStatus;
using Permission = CKShareParticipant::Permission;

// Most participants a share may have, the owner included.
constexpr std::size_t participantLimit = 100;
// Must agree with locateShare, which accepts exactly 32 lowercase hex digits: two for each of
// these 16 bytes.
constexpr std::size_t tokenBytes = 16;

std::string percentEncoded(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Each byte is encoded by itself, so a character of several bytes gives several groups: a
    // space becomes %20 and é, C3 A9 in UTF-8, becomes %C3%A9. The unsigned type keeps such bytes
    // valid for isalnum and as indexes into digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

/// The zone of a located share as the account sees it.
CKZoneRef zoneOfShare(const CKAccount& account, const std::string& owner, const std::string& zone) {
    // Queries use the real owner name, while record IDs shown to the account use the default user
    // name for its own zones. Both forms are kept in the reference.
    bool own = owner == account.userRecordName;
    return CKZoneRef{owner, zone, CKRecordZoneID(zone, own ? CKCurrentUserDefaultName : owner)};
}

} // namespace

void CKStore::shareColumns(CKConnection& connection, const CKZoneRef& zone, const CKShare& share,
                           const std::optional<Existing>& existing, Row& row) {
    if (!share.rootRecordID()) throw ItemFailure{CKError(Code::invalidArguments, "share without root record")};
    if (share.rootRecordID()->zoneID() != share.recordID().zoneID())
        throw ItemFailure{CKError(Code::invalidArguments, "the root record must be in the share's zone")};
    // Only the name is stored, which is why the root must be in the share's zone.
    row.root = share.rootRecordID()->recordName();
    // The root may be saved in the same batch; save flushes the inserts before this call, so the
    // query finds it.
    auto query = connection.query("SELECT 1 FROM records WHERE owner = ? AND zone = ? AND name = ?");
    query.bind(1, zone.owner).bind(2, zone.name).bind(3, *row.root);
    if (!query.step()) throw ItemFailure{CKError(Code::unknownItem, "the share's root record does not exist")};
    // A share keeps its token for as long as it is stored, so links already given out go on
    // working. A new one is drawn when there is none yet.
    row.token = existing && existing->token ? existing->token : std::optional(randomHex(tokenBytes));
}

void CKStore::completeShare(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                            const std::optional<std::string>& root, const std::optional<std::string>& token,
                            CKShare& share) {
    if (root) CKStoreAccess::rootRecordID(share) = CKRecordID(*root, zone.shown);
    auto title = share.get<std::string>(CKShare::SystemFieldKey::title).value_or("");
    // The title follows a # and is decoration: locateShare cuts it off, so a link with an older
    // title still finds the share. For the title "Trip 1" the URL is the prefix, the token and
    // #Trip%201. Without a token the URL is left as it is.
    if (token)
        CKStoreAccess::url(share) =
            std::string(CKShareURLPrefix) + *token + (title.empty() ? std::string() : "#" + percentEncoded(title));
    struct Member {
        std::string user;
        std::optional<std::string> email;
        std::int64_t type, status, permission;
    };
    // The rows are collected first, so that the query is finished before identity uses the same
    // connection for each member.
    std::vector<Member> members;
    {
        auto query = connection.query("SELECT \"user\", email, type, status, permission FROM participants "
                                      "WHERE owner = ? AND zone = ? AND share = ? ORDER BY position");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, share.recordID().recordName());
        while (query.step())
            members.push_back(
                {query.text(0), query.optionalText(1), query.integer(2), query.integer(3), query.integer(4)});
    }
    auto& participants = CKStoreAccess::participants(share);
    for (const auto& member : members) {
        auto participant = CKStoreAccess::makeParticipant(
            identity(connection, member.user, member.email), static_cast<Type>(member.type),
            static_cast<Status>(member.status), static_cast<Permission>(member.permission));
        participants.push_back(participant);
        // The current user is the same object as in the list, not a copy. It is not set when the
        // account is not among the participants.
        if (member.user == account.userRecordName) CKStoreAccess::currentUser(share) = participant;
    }
}

// Brings the table in line with the share's list: the owner is ensured, those no longer listed are
// deleted, those known are updated, and new ones are added as pending.
void CKStore::saveParticipants(CKConnection& connection, const CKZoneRef& zone, const CKShare& share) {
    const std::string& shareName = share.recordID().recordName();
    // The pointers refer to participants held by the share, which outlives this list.
    std::vector<std::pair<std::string, const CKShareParticipant*>> wanted;
    for (const auto& participant : share.participants()) {
        if (!participant || participant->type() == Type::owner) continue;
        const auto& userID = participant->userIdentity().userRecordID();
        if (!userID) throw ItemFailure{CKError(Code::invalidArguments, "participant without user")};
        // The zone's owner gets a row of its own below, so it is left out here even if listed as
        // another type.
        if (userID->recordName() == zone.owner) continue;
        // If a user is listed twice, the first entry counts and the later ones are dropped.
        bool seen =
            std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == userID->recordName(); });
        if (!seen) wanted.emplace_back(userID->recordName(), participant.get());
    }
    // The owner is counted too: 99 others pass and 100 are refused. This comes before the first
    // write to the table.
    if (wanted.size() + 1 > participantLimit)
        throw ItemFailure{CKError(Code::tooManyParticipants, "a share has at most 100 participants")};

    // Taken before any change to the table, as it decides below who is deleted, who is updated and
    // who is inserted.
    std::set<std::string> stored;
    {
        auto query = connection.query("SELECT \"user\" FROM participants WHERE owner = ? AND zone = ? AND share = ?");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, shareName);
        while (query.step()) stored.insert(query.text(0));
    }
    // The owner stands at position 0. On later saves the row is already there and stays as it is.
    connection
        .query("INSERT INTO participants(owner, zone, share, \"user\", email, type, status, permission, position) "
               "VALUES(?, ?, ?, ?, NULL, :ownerType, :accepted, :readWrite, 0) ON CONFLICT DO NOTHING")
        .bind(1, zone.owner)
        .bind(2, zone.name)
        .bind(3, shareName)
        .bind(4, zone.owner)
        .bind(":ownerType", storedValue(Type::owner))
        .bind(":accepted", storedValue(Status::accepted))
        .bind(":readWrite", storedValue(Permission::readWrite))
        .run();
    for (const auto& user : stored) {
        if (user == zone.owner) continue;
        if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == user; })) continue;
        connection.query("DELETE FROM participants WHERE owner = ? AND zone = ? AND share = ? AND \"user\" = ?")
            .bind(1, zone.owner)
            .bind(2, zone.name)
            .bind(3, shareName)
            .bind(4, user)
            .run();
    }
    // The others follow the owner in the order of the share's list, and completeShare reads them
    // back by this position.
    std::int64_t position = 1;
    for (const auto& [user, participant] : wanted) {
        auto permission = participant->permission();
        // An unknown permission is stored as the lowest one that still grants access.
        if (permission == Permission::unknown) permission = Permission::readOnly;
        std::optional<std::string> email;
        if (const auto& info = participant->userIdentity().lookupInfo()) email = info->emailAddress();
        if (stored.contains(user)) {
            // Only permission and position are taken from the saved share. The status is left
            // alone, so saving a share again does not turn an accepted participant back to
            // pending.
            auto update = connection.query(
                "UPDATE participants SET permission = ?, position = ? WHERE owner = ? AND zone = ? AND share = ? "
                "AND \"user\" = ?");
            update.bind(1, storedValue(permission)).bind(2, position);
            update.bind(3, zone.owner).bind(4, zone.name).bind(5, shareName).bind(6, user);
            update.run();
        } else {
            auto insert = connection.query(
                "INSERT INTO participants(owner, zone, share, \"user\", email, type, status, permission, position) "
                "VALUES(?, ?, ?, ?, ?, :privateUser, :pending, ?, ?)");
            insert.bind(1, zone.owner).bind(2, zone.name).bind(3, shareName).bind(4, user);
            bindOptional(insert, 5, email);
            insert.bind(":privateUser", storedValue(Type::privateUser)).bind(":pending", storedValue(Status::pending));
            // The named parameters have taken places 6 and 7, after the five plain ones, so the
            // last two marks are 8 and 9.
            insert.bind(8, storedValue(permission)).bind(9, position);
            insert.run();
        }
        ++position;
    }
}

// Nothing is returned both for text that is no share link and for a token that no share has;
// callers report the two alike.
std::optional<CKStore::Located> CKStore::locateShare(CKConnection& connection, const std::string& url) {
    if (!url.starts_with(CKShareURLPrefix)) return std::nullopt;
    std::string token = url.substr(CKShareURLPrefix.size());
    // Without a # find gives npos, and the whole text is kept.
    token = token.substr(0, token.find('#'));
    // A malformed token is turned away without a query.
    if (!isLowerHex(token, 32)) return std::nullopt;
    auto query = connection.query("SELECT owner, zone, name FROM share_links WHERE token = ?");
    query.bind(1, token);
    if (!query.step()) return std::nullopt;
    return Located{query.text(0), query.text(1), query.text(2)};
}

std::shared_ptr<CKShareMetadata> CKStore::shareMetadata(const CKAccount& account, const std::string& url,
                                                        bool fetchRootRecord, const std::string& containerIdentifier) {
    auto lease = connection(account.name);
    auto located = locateShare(*lease, url);
    if (!located) throw CKError(Code::unknownItem, "share not found");
    bool own = located->owner == account.userRecordName;
    auto metadata = CKStoreAccess::makeMetadata();
    // The owner's standing follows from owning the zone, so it does not depend on a participant
    // row.
    if (own) {
        CKStoreAccess::participantType(*metadata) = Type::owner;
        CKStoreAccess::participantStatus(*metadata) = Status::accepted;
        CKStoreAccess::participantPermission(*metadata) = Permission::readWrite;
    } else {
        auto query = (*lease).query(
            "SELECT type, status, permission FROM participants WHERE owner = ? AND zone = ? AND share = ? AND \"user\" = ?");
        query.bind(1, located->owner).bind(2, located->zone).bind(3, located->name).bind(4, account.userRecordName);
        // A valid link alone is not enough: the account must already be listed, whatever its
        // status, so a pending invitation can be looked at before it is accepted.
        if (!query.step()) throw CKError(Code::permissionFailure, "not invited to this share");
        CKStoreAccess::participantType(*metadata) = static_cast<CKShareParticipant::Type>(query.integer(0));
        CKStoreAccess::participantStatus(*metadata) = static_cast<Status>(query.integer(1));
        CKStoreAccess::participantPermission(*metadata) = static_cast<Permission>(query.integer(2));
    }
    CKZoneRef zone = zoneOfShare(account, located->owner, located->zone);
    auto share = std::dynamic_pointer_cast<CKShare>(load(*lease, account, zone, located->name));
    // The share is loaded by a separate query after the link was looked up, so a missing record,
    // or one that is not a share, is handled here as an unknown link.
    if (!share || !share->rootRecordID()) throw CKError(Code::unknownItem, "share not found");
    CKStoreAccess::containerIdentifier(*metadata) = containerIdentifier;
    CKStoreAccess::share(*metadata) = share;
    CKStoreAccess::rootRecordID(*metadata) = *share->rootRecordID();
    // Left unset unless asked for; it may also be null if the root no longer exists.
    if (fetchRootRecord)
        CKStoreAccess::rootRecord(*metadata) = load(*lease, account, zone, share->rootRecordID()->recordName());
    CKStoreAccess::ownerIdentity(*metadata) = identity(*lease, located->owner, std::nullopt);
    return metadata;
}

std::shared_ptr<CKShare> CKStore::acceptShare(const CKAccount& account, const CKShareMetadata& metadata) {
    if (!metadata.share() || !metadata.share()->url()) throw CKError(Code::invalidArguments, "metadata without share");
    auto lease = connection(account.name);
    // Owner, zone and name are looked up again from the URL instead of being taken from the
    // metadata, which may be out of date.
    auto located = locateShare(*lease, *metadata.share()->url());
    if (!located) throw CKError(Code::unknownItem, "share not found");
    bool own = located->owner == account.userRecordName;
    // The owner has nothing to accept and just gets the share back.
    if (!own) {
        // The check and the update belong to one transaction. Accepting again writes the same
        // status and does no harm.
        CKTransaction transaction(*lease);
        {
            auto query = (*lease).query(
                "SELECT 1 FROM participants WHERE owner = ? AND zone = ? AND share = ? AND \"user\" = ?");
            query.bind(1, located->owner).bind(2, located->zone).bind(3, located->name).bind(4, account.userRecordName);
            if (!query.step()) throw CKError(Code::permissionFailure, "not invited to this share");
        }
        (*lease)
            .query("UPDATE participants SET status = :accepted WHERE owner = :owner AND zone = :zone "
                   "AND share = :share AND \"user\" = :user")
            .bind(":accepted", storedValue(Status::accepted))
            .bind(":owner", located->owner)
            .bind(":zone", located->zone)
            .bind(":share", located->name)
            .bind(":user", account.userRecordName)
            .run();
        transaction.commit();
    }
    // Loaded after the commit, so that the share returned shows the account as accepted.
    CKZoneRef zone = zoneOfShare(account, located->owner, located->zone);
    return std::dynamic_pointer_cast<CKShare>(load(*lease, account, zone, located->name));
}
