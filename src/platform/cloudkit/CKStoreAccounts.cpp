/*
 * Keeps the accounts table: finds or makes the account of a name, changes its address and name
 * parts, and turns accounts into identities and share participants. Lookups go through
 * readAccount, whose SQL starts with the shared column list and ends in a WHERE clause with one
 * placeholder. An account is written together with its default zone in one transaction, and
 * conflicting inserts are resolved by reading the row that won.
 */
#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKStoreSupport.h"

#include <pwd.h>
#include <unistd.h>

namespace {

using Code = CKError::Code;

std::string hostName() {
    char buffer[256] = {};
    // The zeroed buffer and the length one short of its size keep the text terminated even when a
    // long name is cut off. A failed call or an empty name gives "localhost".
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "localhost";
    return buffer;
}

PersonNameComponents osUserName(const std::string& login) {
    PersonNameComponents components;
    const passwd* entry = getpwnam(login.c_str());
    if (!entry || !entry->pw_gecos) return components;
    std::string full = entry->pw_gecos;
    // The name is the part of the GECOS field before the first comma; without a comma, find
    // returns npos and the whole text stays.
    full = full.substr(0, full.find(','));
    if (full.empty()) return components;
    // Splits at the last space: "Ada Marie Lovelace,Room 5" gives the given name "Ada Marie" and
    // the family name "Lovelace". A single word becomes the given name alone.
    auto space = full.rfind(' ');
    if (space == std::string::npos) {
        components.givenName = full;
    } else {
        components.givenName = full.substr(0, space);
        components.familyName = full.substr(space + 1);
    }
    return components;
}

// Binds the six name parts from the index on, in the column order of the accounts table.
void bindNameComponents(CKQuery& query, int first, const PersonNameComponents& c) {
    const std::optional<std::string>* parts[] = {&c.namePrefix, &c.givenName,  &c.middleName,
                                                 &c.familyName, &c.nameSuffix, &c.nickname};
    // Takes six consecutive placeholders: from 4 these are 4 to 9, from 2 they are 2 to 7. The
    // order of the array must match the column order in the caller's SQL.
    for (int i = 0; i < 6; ++i) bindOptional(query, first + i, *parts[i]);
}

} // namespace

// readAccount reads these columns by position, so a change of their order or number has to be made
// there too.
#define ACCOUNT_COLUMNS                                                                                                \
    "SELECT name, user_record_name, email, name_prefix, given_name, middle_name, family_name, name_suffix, nickname "  \
    "FROM accounts "

std::optional<CKAccount> CKStore::readAccount(CKConnection& connection, const char* sql, const std::string& key) {
    auto query = connection.query(sql);
    // Placeholders count from 1, result columns from 0.
    query.bind(1, key);
    if (!query.step()) return std::nullopt;
    CKAccount account;
    account.name = query.text(0);
    account.userRecordName = query.text(1);
    account.emailAddress = query.text(2);
    account.nameComponents.namePrefix = query.optionalText(3);
    account.nameComponents.givenName = query.optionalText(4);
    account.nameComponents.middleName = query.optionalText(5);
    account.nameComponents.familyName = query.optionalText(6);
    account.nameComponents.nameSuffix = query.optionalText(7);
    account.nameComponents.nickname = query.optionalText(8);
    return account;
}

CKAccount CKStore::account(const std::string& name) {
    auto lease = connection(name);
    // An account that exists is returned here without opening a transaction.
    if (auto found = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name)) return *found;
    CKTransaction transaction(*lease);
    // Read again inside the transaction, since another connection may have made the account after
    // the first read.
    if (auto found = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name)) return *found;
    CKAccount account;
    account.name = name;
    account.userRecordName = "_" + randomHex(16);
    // A made-up address to start with: "ada" on the host "box" gets "ada@box". setUpAccount can
    // replace it.
    account.emailAddress = name + "@" + hostName();
    // Only the account named after the current login takes its name parts from the system; others
    // start without them.
    if (name == CKContainer::osLoginName()) account.nameComponents = osUserName(name);
    {
        auto insert = (*lease).query(
            "INSERT INTO accounts(name, user_record_name, email, name_prefix, given_name, middle_name, family_name, "
            "name_suffix, nickname) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, account.name).bind(2, account.userRecordName).bind(3, account.emailAddress);
        bindNameComponents(insert, 4, account.nameComponents);
        insert.run();
        // Another machine made it between the read and the insert (its name or its address, both
        // unique, can be the one found first): theirs stands.
        if (insert.changes() == 0) {
            if (auto found = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name)) return *found;
            // No row of this name after a conflict means another account holds one of the unique
            // values, for instance one whose address was set to the one generated here.
            throw CKError(CKError::Code::internalError, "account " + name + " could not be made");
        }
    }
    (*lease)
        .query("INSERT INTO zones(owner, name) VALUES(?, ?) ON CONFLICT DO NOTHING")
        .bind(1, account.userRecordName)
        .bind(2, CKRecordZone::defaultZoneName)
        .run();
    // Account and default zone become visible together, so no reader finds the account without its
    // zone.
    transaction.commit();
    return account;
}

CKAccount CKStore::setUpAccount(const std::string& name, const std::string& emailAddress,
                                const PersonNameComponents& nameComponents) {
    // Makes the row that the UPDATE below needs. Its lease has ended by the time the next line
    // runs, so the same connection can be taken from the pool again.
    account(name);
    auto lease = connection(name);
    CKTransaction transaction(*lease);
    // Finding the address on this very account is fine, so setting up twice with the same address
    // works.
    if (auto other = readAccount(*lease, ACCOUNT_COLUMNS "WHERE email = ?", emailAddress); other && other->name != name)
        throw CKError(Code::invalidArguments, "e-mail address " + emailAddress + " belongs to another account");
    auto update = (*lease).query(
        "UPDATE accounts SET email = ?, name_prefix = ?, given_name = ?, middle_name = ?, family_name = ?, "
        "name_suffix = ?, nickname = ? WHERE name = ?");
    update.bind(1, emailAddress);
    bindNameComponents(update, 2, nameComponents);
    update.bind(8, name);
    update.run();
    // Read back within the transaction, so the caller also gets the user record name, which the
    // update does not touch.
    auto result = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name);
    transaction.commit();
    return *result;
}

CKUserIdentity CKStore::identity(CKConnection& connection, const std::string& userRecordName,
                                 const std::optional<std::string>& email) {
    auto account = readAccount(connection, ACCOUNT_COLUMNS "WHERE user_record_name = ?", userRecordName);
    CKUserIdentity identity;
    std::optional<std::string> address = email;
    // An address passed in wins over the account's own.
    if (!address && account) address = account->emailAddress;
    // An unknown user still gets an identity with the record ID, but without name parts and with
    // hasAccount false.
    CKStoreAccess::setIdentity(identity, CKRecordID(userRecordName),
                               address ? std::optional(CKUserIdentityLookupInfo::fromEmailAddress(*address))
                                       : std::nullopt,
                               account ? std::optional(account->nameComponents) : std::nullopt, account.has_value());
    return identity;
}

std::shared_ptr<CKShareParticipant> CKStore::participant(const CKAccount& signedIn,
                                                         const CKUserIdentityLookupInfo& lookupInfo) {
    auto lease = connection(signedIn.name);
    std::optional<CKAccount> account;
    // The address decides when both are given; the record ID is tried only without one. With
    // neither, or with no match, the result is nullptr.
    if (lookupInfo.emailAddress())
        account = readAccount(*lease, ACCOUNT_COLUMNS "WHERE email = ?", *lookupInfo.emailAddress());
    else if (lookupInfo.userRecordID())
        account =
            readAccount(*lease, ACCOUNT_COLUMNS "WHERE user_record_name = ?", lookupInfo.userRecordID()->recordName());
    if (!account) return nullptr;
    CKUserIdentity identity;
    // Keeps the lookup info as the caller gave it, so a search by record ID does not reveal the
    // account's address here.
    CKStoreAccess::setIdentity(identity, CKRecordID(account->userRecordName), lookupInfo, account->nameComponents,
                               true);
    return CKStoreAccess::makeParticipant(std::move(identity), CKShareParticipant::Type::privateUser,
                                          CKShareParticipant::AcceptanceStatus::unknown,
                                          CKShareParticipant::Permission::unknown);
}
