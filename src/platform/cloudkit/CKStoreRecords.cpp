/*
 * Reads and writes the records of a zone over a leased connection. Reads turn a stored row into a
 * record through build, which decodes the field blob, attaches assets and, for a share, adds what
 * its own columns and the participants table hold. Writes run in transactions: beginBatch stages
 * and publishes assets and may read stored records ahead, apply saves or removes one change, and
 * finishBatch and the asset sweep come before the commit. A WriteBatch carries state between
 * changes: new records and asset links are put off in it, so code that must see them in the
 * database flushes them first.
 */
#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKStoreSupport.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

using Code = CKError::Code;

/// Refuses a save that the policy does not allow over the stored record (or its absence).
void checkPolicy(const CKRecord& record, const std::optional<std::string>& storedType,
                 const std::optional<std::string>& storedChangeTag, CKRecordSavePolicy policy) {
    // Type and tag come from the same stored record, so the tag is there whenever the type is.
    // Example under ifServerRecordUnchanged with stored tag "a1": a record without a tag is
    // refused as a duplicate insert, one with "b2" as changed, and one with "a1" passes. Under the
    // other policies only the type has to match.
    if (storedType) {
        if (*storedType != record.recordType())
            throw ItemFailure{CKError(Code::invalidArguments, "record type differs from the stored record's")};
        if (policy == CKRecordSavePolicy::ifServerRecordUnchanged) {
            if (!record.recordChangeTag())
                throw ItemFailure{CKError(Code::serverRecordChanged, "record to insert already exists")};
            if (*record.recordChangeTag() != *storedChangeTag)
                throw ItemFailure{CKError(Code::serverRecordChanged, "record was changed on the server")};
        }
    } else if (policy == CKRecordSavePolicy::ifServerRecordUnchanged && record.recordChangeTag()) {
        // A tag means the record was once stored, so with no stored record this would be an update
        // of nothing. Under the other policies the save goes on and inserts the record.
        throw ItemFailure{CKError(Code::unknownItem, "record to update does not exist")};
    }
}

/// The name of the record's parent, which must be in the record's zone.
std::optional<std::string> parentName(const CKRecord& record) {
    if (!record.parent()) return std::nullopt;
    // The parent column holds a bare name, and build puts it back into the record's own zone, so a
    // parent from another zone would come back as a different record.
    if (record.parent()->recordID().zoneID() != record.recordID().zoneID())
        throw ItemFailure{CKError(Code::invalidArguments, "the parent must be in the record's zone")};
    return record.parent()->recordID().recordName();
}

/// The texts as a JSON array.
std::string jsonArray(const std::vector<std::string>& texts) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string json = "[";
    for (const auto& text : texts) {
        // The string is longer than its opening bracket once a text has been written, so the comma
        // goes between texts only; an empty list gives [].
        if (json.size() > 1) json += ',';
        json += '"';
        for (char c : text) {
            // Plain char may be signed; without the cast the bytes of UTF-8 sequences from 0x80 up
            // would be negative, pass for control characters and index hex out of range.
            auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (byte < 0x20) {
                json += "\\u00";
                json += hex[byte >> 4];
                json += hex[byte & 15];
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

} // namespace

std::shared_ptr<CKRecord> CKStore::fetch(const CKAccount& account, const CKZoneRef& zone,
                                         const std::string& recordName) {
    auto lease = connection(account.name);
    // Null when the zone has no record of that name.
    return load(*lease, account, zone, recordName);
}

std::vector<std::shared_ptr<CKRecord>> CKStore::fetchAll(const CKAccount& account, const CKZoneRef& zone,
                                                         const std::vector<std::string>& recordNames) {
    auto lease = connection(account.name);
    // A single name needs neither the JSON array nor the map; the result is still one entry, null
    // when there is no record.
    if (recordNames.size() == 1) return {load(*lease, account, zone, recordNames.front())};
    std::map<std::string, Stored> found;
    {
        // The block ends the query before the connection is used for assets and shares below.
        auto query = (*lease).query(backend_->recordsNamedSQL());
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, jsonArray(recordNames));
        while (query.step())
            found.emplace(query.text(0),
                          Stored{query.text(1), query.text(2), query.integer(3), query.integer(4),
                                 query.optionalText(5), query.optionalText(6), query.optionalText(7), query.blob(8)});
    }
    // The names are worked out only if the backend calls the function; the default fetchAssets
    // ignores it, so no blob is decoded here for nothing. The decoding serves just to collect
    // names: each asset gets a placeholder without a file, and the decoded values are dropped.
    backend_->fetchAssets(*lease, [&] {
        std::vector<std::string> names;
        for (const auto& [name, stored] : found)
            decodeValues(stored.fields, zone.shown, [&](const std::string& asset) {
                names.push_back(asset);
                return CKStoreAccess::makeAsset(std::nullopt);
            });
        return names;
    });
    std::vector<std::shared_ptr<CKRecord>> records;
    records.reserve(recordNames.size());
    // Names compare exactly on every engine: a name the query did not give back has no record.
    for (const auto& name : recordNames) {
        // Results follow the order of the names asked for, not that of the query, with null for a
        // missing record. A name asked for twice gives two separate record objects.
        auto stored = found.find(name);
        records.push_back(stored == found.end() ? nullptr : build(*lease, account, zone, name, stored->second));
    }
    return records;
}

std::shared_ptr<CKRecord> CKStore::load(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                        const std::string& recordName) {
    auto query =
        connection.query("SELECT type, change_tag, created, modified, parent, root, token, fields FROM records "
                         "WHERE owner = ? AND zone = ? AND name = ?");
    query.bind(1, zone.owner).bind(2, zone.name).bind(3, recordName);
    if (!query.step()) return nullptr;
    // The columns are selected in the order of the members of Stored, without the name, so the
    // indexes are one lower than those fetchAll uses.
    Stored stored{query.text(0),         query.text(1),         query.integer(2),      query.integer(3),
                  query.optionalText(4), query.optionalText(5), query.optionalText(6), query.blob(7)};
    return build(connection, account, zone, recordName, stored);
}

// Makes the record from its stored columns. inPlace is given by a save and names the assets that
// the save has just encoded; reads leave it null.
std::shared_ptr<CKRecord> CKStore::build(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                         const std::string& recordName, const Stored& stored,
                                         const std::set<std::string>* inPlace) {
    CKRecordID id(recordName, zone.shown);
    std::shared_ptr<CKRecord> record;
    std::shared_ptr<CKShare> share;
    // A share has to be made as a CKShare from the start, since save tells shares by their dynamic
    // type. Both pointers then hold the same object: record for the common steps, share for
    // completeShare.
    if (stored.type == CKShare::recordTypeName) {
        share = CKStoreAccess::makeShare(id);
        record = share;
    } else {
        record = std::make_shared<CKRecord>(stored.type, id);
    }
    // After a save the content of the named assets is already among the local asset files, so the
    // fetch ahead is skipped.
    if (!inPlace)
        backend_->fetchAssets(connection, [&] {
            std::vector<std::string> names;
            decodeValues(stored.fields, zone.shown, [&](const std::string& name) {
                names.push_back(name);
                return CKStoreAccess::makeAsset(std::nullopt);
            });
            return names;
        });
    // Names in inPlace are opened straight from the asset folder; others go through the backend,
    // which may have to bring their content to this machine.
    CKStoreAccess::values(*record) = decodeValues(stored.fields, zone.shown, [&](const std::string& name) {
        return inPlace && inPlace->contains(name) ? backend_->assetFiles().assetInPlace(name)
                                                  : backend_->asset(connection, name);
    });
    // Only the parent's name is stored; its zone is the record's, in the form this account sees.
    if (stored.parent) CKStoreAccess::setParentQuietly(*record, CKReference(CKRecordID(*stored.parent, zone.shown)));
    CKStoreAccess::setServerFields(*record, dateFromMicroseconds(stored.created), dateFromMicroseconds(stored.modified),
                                   stored.changeTag);
    // This comes after the values are set, because completeShare reads the share's title from them
    // to make the URL.
    if (share) completeShare(connection, account, zone, stored.root, stored.token, *share);
    return record;
}

std::vector<CKOutcome> CKStore::modify(const CKAccount& account, const CKZoneRef& zone,
                                       const std::vector<CKChange>& changes, CKRecordSavePolicy policy, bool atomic,
                                       const CKModifyHooks& hooks) {
    // There is one outcome for each change, at the same index. A removal that succeeds leaves both
    // the saved record and the error unset.
    std::vector<CKOutcome> outcomes(changes.size());
    auto lease = connection(account.name);
    if (atomic)
        modifyAtomically(*lease, account, zone, changes, policy, hooks, outcomes);
    else
        modifyEach(*lease, account, zone, changes, policy, hooks, outcomes);
    return outcomes;
}

// Runs the changes in one transaction: either they are committed together or each outcome carries
// an error and no saved record.
void CKStore::modifyAtomically(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                               const std::vector<CKChange>& changes, CKRecordSavePolicy policy,
                               const CKModifyHooks& hooks, std::vector<CKOutcome>& outcomes) {
    // This index matches no change. It stays so if an item failure without an index arises outside
    // the loop, and then every outcome reads batchRequestFailed.
    std::size_t failed = changes.size();
    try {
        CKTransaction transaction(connection);
        // Inside the transaction, so that no sweep of another writer removes a file found in place.
        WriteBatch batch = beginBatch(connection, zone, changes);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // Cancellation is asked before each change; the change not yet begun is blamed with
            // operationCancelled, and those before it are given up too.
            if (hooks.cancelled && hooks.cancelled()) {
                failed = i;
                throw ItemFailure{CKError(Code::operationCancelled)};
            }
            try {
                // writeRecord keeps this index beside an insert it puts off, so that a conflict
                // found later can be traced to the change that caused it.
                batch.change = i;
                outcomes[i].saved = apply(connection, account, zone, changes[i], policy, hooks, batch);
            } catch (...) {
                failed = i;
                throw;
            }
            // The hook gets the number of changes applied so far, from 1. The transaction is still
            // open at this point, and inserts may still be waiting in the batch.
            if (hooks.afterWrite) hooks.afterWrite(i + 1);
        }
        // The batch still holds inserts and links that were put off, so it is finished before the
        // sweep looks for unused assets, and the commit comes last.
        finishBatch(connection, zone, batch);
        sweepAssets(connection);
        transaction.commit();
    } catch (const ItemFailure& failure) {
        // An index in the failure outranks the change being applied. Example: change 0 inserts a
        // record and change 1 is a share, whose save flushes the inserts. If the record of change
        // 0 already exists, the throw comes while change 1 is applied and failed is 1, but the
        // failure carries 0, so change 0 gets the conflict and change 1 batchRequestFailed.
        failed = failure.change.value_or(failed);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // Changes applied before the failure have a saved record here already; it must go,
            // since nothing was committed.
            outcomes[i].saved = nullptr;
            outcomes[i].error = i == failed
                                    ? failure.error
                                    : CKError(Code::batchRequestFailed, "another record of the atomic save failed");
        }
    } catch (const CKError& error) {
        // Such an error belongs to no single change, so all of them report it.
        for (auto& outcome : outcomes) {
            outcome.saved = nullptr;
            outcome.error = error;
        }
    }
}

// Gives each change its own transaction and batch, so a failure is reported for that change alone
// and the loop goes on. Changes committed before stay committed.
void CKStore::modifyEach(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                         const std::vector<CKChange>& changes, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                         std::vector<CKOutcome>& outcomes) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // After a cancellation the loop still runs to the end, so that each remaining change gets
        // an outcome.
        if (hooks.cancelled && hooks.cancelled()) {
            outcomes[i].error = CKError(Code::operationCancelled);
            continue;
        }
        try {
            CKTransaction transaction(connection);
            // The batch sees just this change, so what was put off is written before the commit
            // below and nothing carries over to the next one.
            WriteBatch batch = beginBatch(connection, zone, std::span(changes).subspan(i, 1));
            outcomes[i].saved = apply(connection, account, zone, changes[i], policy, hooks, batch);
            finishBatch(connection, zone, batch);
            sweepAssets(connection);
            transaction.commit();
        } catch (const ItemFailure& failure) {
            outcomes[i].saved = nullptr;
            outcomes[i].error = failure.error;
        } catch (const CKError& error) {
            outcomes[i].saved = nullptr;
            outcomes[i].error = error;
        }
    }
}

std::shared_ptr<CKRecord> CKStore::apply(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                         const CKChange& change, CKRecordSavePolicy policy, const CKModifyHooks& hooks,
                                         WriteBatch& batch) {
    // A change without a record to save must name one to remove, as the optional is read
    // unchecked.
    const CKRecordID& id = change.save ? change.save->recordID() : *change.remove;
    // The hook can fail a change by its ID before anything is checked or written for it.
    if (hooks.recordFault)
        if (auto code = hooks.recordFault(id)) throw ItemFailure{CKError(*code)};
    if (id.recordName().empty()) throw ItemFailure{CKError(Code::invalidArguments, "record name is empty")};
    if (!change.save) {
        remove(connection, account, zone, id, batch);
        return nullptr;
    }
    return save(connection, account, zone, *change.save, policy, batch);
}

void CKStore::remove(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone, const CKRecordID& id,
                     WriteBatch& batch) {
    // A record saved earlier in this batch may still be waiting as an insert; it must be in the
    // table for the query and the delete below to find it.
    insertRecords(connection, zone, batch);
    // The owner may delete anything in the zone, so the type is looked up for other accounts only.
    // A missing record passes this check: removing it is not refused.
    if (zone.owner != account.userRecordName) {
        auto query = connection.query("SELECT type FROM records WHERE owner = ? AND zone = ? AND name = ?");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, id.recordName());
        if (query.step() && query.text(0) == CKShare::recordTypeName)
            throw ItemFailure{CKError(Code::permissionFailure, "only the owner can delete a share")};
    }
    // A later save of the name finds the record gone, and the links of this batch's save of it are released.
    batch.readAhead.erase(id.recordName());
    if (batch.links.contains(id.recordName())) linkAssets(connection, zone, batch);
    // The statement passed here deletes the whole record; writeRecord passes one that deletes just
    // the asset links of a record it is about to update.
    releaseAssets(connection, zone, id.recordName(), "DELETE FROM records WHERE owner = ? AND zone = ? AND name = ?");
}

std::shared_ptr<CKRecord> CKStore::save(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                        const CKRecord& record, CKRecordSavePolicy policy, WriteBatch& batch) {
    const std::string& name = record.recordID().recordName();
    // Null for a plain record. This decides the way taken below, as a share also writes its root,
    // token and participants.
    auto share = dynamic_cast<const CKShare*>(&record);
    if (share && zone.owner != account.userRecordName)
        throw ItemFailure{CKError(Code::permissionFailure, "only the owner can change a share")};
    // A plain record of the share type would have no root or participants to store.
    if (!share && record.recordType() == CKShare::recordTypeName)
        throw ItemFailure{CKError(Code::invalidArguments, "share records must be saved as shares")};
    // A share's root and participants need the records of the batch in place.
    if (share) insertRecords(connection, zone, batch);

    std::optional<Existing> existing = readExisting(connection, zone, name, batch);
    // Both optionals come from the same record, as checkPolicy needs.
    checkPolicy(record, existing ? std::optional(existing->type) : std::nullopt,
                existing ? std::optional(existing->changeTag) : std::nullopt, policy);

    // A stored record saved without any change stays as it is, change tag included, so that saving it
    // beside a changed record (a share with its root) does not refuse a later save of a copy loaded before.
    if (existing && !share && policy != CKRecordSavePolicy::allKeys && CKStoreAccess::changedKeys(record).empty() &&
        !CKStoreAccess::parentChanged(record))
        return load(connection, account, zone, name);

    Row row;
    // The row starts as the record holds it, which is what allKeys and ifServerRecordUnchanged
    // write. Only changedKeys, over a stored record, merges it with the stored values.
    row.values = CKStoreAccess::values(record);
    row.parent = parentName(record);
    if (existing && policy == CKRecordSavePolicy::changedKeys)
        mergeChangedKeys(connection, zone, record, *existing, row);
    // This has to follow the merge: the blob and the set of asset names must cover the stored
    // values kept as well as the new ones.
    encodeFields(zone, batch.staged, row);
    if (share) shareColumns(connection, zone, *share, existing, row);
    Stored stored = writeRecord(connection, zone, record, existing, row, batch);
    if (share) {
        insertRecords(connection, zone, batch);
        saveParticipants(connection, zone, *share);
    }
    // The saved copy is what was just written: no need to read it back.
    return build(connection, account, zone, name, stored, &row.assets);
}

CKStore::WriteBatch CKStore::beginBatch(CKConnection& connection, const CKZoneRef& zone,
                                        std::span<const CKChange> changes) {
    WriteBatch batch;
    batch.staged = stageAssets(changes);
    // A failed staging does not stop the batch here. Its exception is kept and thrown by
    // encodeFields for the record that uses the asset, so the failure falls on that change. Only
    // the names staged without failure are published.
    for (const auto& [asset, staged] : batch.staged)
        if (!staged.failure) batch.published.insert(staged.name);
    readAhead(connection, zone, changes, batch);
    // Last, so that the server may store the content while the records are made ready.
    backend_->publishAssets(connection, batch.published);
    return batch;
}

void CKStore::readAhead(CKConnection& connection, const CKZoneRef& zone, std::span<const CKChange> changes,
                        WriteBatch& batch) {
    // Where a query costs no round trip, each save reads its record when it comes to it.
    const std::size_t perQuery = backend_->recordsPerQuery();
    // Below 2 the map stays empty, and readExisting queries for each record.
    if (perQuery < 2) return;
    std::vector<std::string> names;
    for (const auto& change : changes) {
        if (!change.save) continue;
        const std::string& name = change.save->recordID().recordName();
        // Each name is entered as absent first and filled in if the query finds it, so an entry
        // left empty means known to be missing. The emplace fails for a name saved twice in the
        // batch, which is thus asked for once.
        if (batch.readAhead.emplace(name, std::nullopt).second) names.push_back(name);
    }
    // Names go out in parts. With 250 names and 100 to a query, the parts start at 0, 100 and 200
    // and hold 100, 100 and 50 names; the min keeps the last one inside the vector.
    for (std::size_t start = 0; start < names.size(); start += perQuery) {
        auto first = names.begin() + static_cast<std::ptrdiff_t>(start);
        std::vector<std::string> part(first,
                                      first + static_cast<std::ptrdiff_t>(std::min(perQuery, names.size() - start)));
        auto query = connection.query(backend_->recordsNamedSQL());
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, jsonArray(part));
        // Column 0 is the name. Columns 4 and 6, modified and root, are skipped because a save
        // does not need the stored ones.
        while (query.step()) {
            auto found = batch.readAhead.find(query.text(0));
            if (found != batch.readAhead.end())
                found->second = Existing{query.text(1),         query.text(2),         query.integer(3),
                                         query.optionalText(5), query.optionalText(7), query.blob(8)};
        }
    }
}

// Writes the inserts the batch has put off. Callers use it before any step that must find those
// records in the table.
void CKStore::insertRecords(CKConnection& connection, const CKZoneRef& zone, WriteBatch& batch) {
    if (batch.inserts.empty()) return;
    // Both lists are emptied before the backend is called, so a second flush does not insert the
    // same records again. They stay parallel: changes[i] is the change that made inserts[i].
    std::vector<CKNewRecord> inserts = std::exchange(batch.inserts, {});
    std::vector<std::size_t> changes = std::exchange(batch.insertChanges, {});
    // The backend skips a name that already has a record and leaves it out of the result, so a
    // missing name means another record got there first; the failure then blames the change of
    // that insert.
    std::set<std::string> inserted = backend_->insertRecords(connection, zone.owner, zone.name, inserts);
    for (std::size_t i = 0; i < inserts.size(); ++i)
        if (!inserted.contains(inserts[i].name))
            throw ItemFailure{CKError(Code::serverRecordChanged, "record to insert already exists"), changes[i]};
}

std::optional<CKStore::Existing> CKStore::readExisting(CKConnection& connection, const CKZoneRef& zone,
                                                       const std::string& name, WriteBatch& batch) {
    // An entry answers without a query even when it is empty, since that means the record is known
    // to be absent. No entry means it was not read ahead or was already used.
    if (auto ahead = batch.readAhead.find(name); ahead != batch.readAhead.end()) {
        std::optional<Existing> existing = std::move(ahead->second);
        // An entry serves once. If the batch saves the same name twice, the second save must not
        // see the old state: it finds no entry, flushes the inserts and reads what the first one
        // wrote.
        batch.readAhead.erase(ahead);
        return existing;
    }
    // What the batch has put off is read as written.
    insertRecords(connection, zone, batch);
    auto query = connection.query(
        "SELECT type, change_tag, created, parent, token, fields FROM records WHERE owner = ? AND zone = ? AND name = ?");
    query.bind(1, zone.owner).bind(2, zone.name).bind(3, name);
    if (!query.step()) return std::nullopt;
    return Existing{query.text(0),         query.text(1),         query.integer(2),
                    query.optionalText(3), query.optionalText(4), query.blob(5)};
}

void CKStore::mergeChangedKeys(CKConnection& connection, const CKZoneRef& zone, const CKRecord& record,
                               const Existing& existing, Row& row) {
    // The stored values are the base and the record's changed keys are laid over them. Example:
    // stored a=1, b=2, c=3; the record set a to 5 and removed b; the result is a=5, c=3. Stored
    // assets are decoded to real ones because encodeFields encodes them again.
    CKStoredValues merged = decodeValues(existing.fields, zone.shown,
                                         [&](const std::string& name) { return backend_->asset(connection, name); });
    for (const auto& key : CKStoreAccess::changedKeys(record)) {
        auto found = row.values.find(key);
        // A key that is marked changed but has no value was removed from the record.
        if (found == row.values.end())
            merged.erase(key);
        else
            merged.insert_or_assign(key, found->second);
    }
    row.values = std::move(merged);
    // The parent follows the same rule as the keys: the record's counts if it was changed, a
    // removal included, otherwise the stored one stays.
    if (!CKStoreAccess::parentChanged(record)) row.parent = existing.parent;
}

void CKStore::encodeFields(const CKZoneRef& zone, const CKStagedAssets& staged, Row& row) {
    try {
        row.fields = encodeValues(row.values, zone.shown, [&](const CKAsset& asset) {
            // Staged assets are found by the address of the asset object, so the row must hold the
            // very objects that were staged. An asset not found, such as one kept from the stored
            // record, is stored in the folder now.
            auto found = staged.find(&asset);
            if (found != staged.end() && found->second.failure) std::rethrow_exception(found->second.failure);
            std::string name = found != staged.end() ? found->second.name : backend_->assetFiles().store(asset);
            row.assets.insert(name);
            return name;
        });
    } catch (const CKError& error) {
        // As an item failure the error counts against this change; a bare CKError would be
        // reported for every change of an atomic batch.
        throw ItemFailure{error};
    }
}

CKStore::Stored CKStore::writeRecord(CKConnection& connection, const CKZoneRef& zone, const CKRecord& record,
                                     const std::optional<Existing>& existing, const Row& row, WriteBatch& batch) {
    const std::string& name = record.recordID().recordName();
    std::int64_t now = microsecondsNow();
    // Each write gets a new tag, which is how copies loaded before it are told to be out of date.
    std::string changeTag = randomHex(8);
    if (existing) {
        // Links this batch wrote for the record are released with the others.
        if (batch.links.contains(name)) linkAssets(connection, zone, batch);
        // The old links go first; the links of the new row are put into the batch further down.
        releaseAssets(connection, zone, name, "DELETE FROM record_assets WHERE owner = ? AND zone = ? AND record = ?");
        auto update = connection.query(
            "UPDATE records SET change_tag = ?, modified = ?, parent = ?, root = ?, token = ?, fields = ? "
            "WHERE owner = ? AND zone = ? AND name = ? AND change_tag = ?");
        update.bind(1, changeTag).bind(2, now);
        bindOptional(update, 3, row.parent);
        bindOptional(update, 4, row.root);
        bindOptional(update, 5, row.token);
        update.bind(6, row.fields).bind(7, zone.owner).bind(8, zone.name).bind(9, name).bind(10, existing->changeTag);
        update.run();
        // Compare and set: a writer that changed the record since it was read wins, this save fails whole.
        if (update.changes() != 1)
            throw ItemFailure{CKError(Code::serverRecordChanged, "record was changed on the server")};
    } else {
        // Inserted with the batch's other new records, in one statement where the engine can.
        batch.inserts.push_back(
            {name, record.recordType(), changeTag, now, row.parent, row.root, row.token, row.fields});
        // Pushed together with the insert, so that the two lists keep matching indexes.
        batch.insertChanges.push_back(batch.change);
    }
    // Assets the batch did not stage (kept from the stored record) are published here.
    std::set<std::string> unpublished;
    // Both sets are sorted, as set_difference requires. With assets a, b, c in the row and b
    // published, a and c are published now.
    std::set_difference(row.assets.begin(), row.assets.end(), batch.published.begin(), batch.published.end(),
                        std::inserter(unpublished, unpublished.end()));
    backend_->publishAssets(connection, unpublished);
    // Remembered for the whole batch, so that a later record using the same asset does not publish
    // it again.
    batch.published.merge(unpublished);
    batch.links[name].insert(row.assets.begin(), row.assets.end());
    // An update keeps the stored creation time; a new record has the same time for creation and
    // modification. These are the values written above, or waiting in the batch, so build can use
    // them as a stored row.
    return Stored{record.recordType(), changeTag, existing ? existing->created : now, now, row.parent, row.root,
                  row.token,           row.fields};
}
