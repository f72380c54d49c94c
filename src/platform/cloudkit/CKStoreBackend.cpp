/*
 * Holds the parts of the store that work alike on any engine, and picks the engine for a location.
 * The shared SQL writes one row per statement and relies on the caller's transaction. A PostgreSQL
 * URL selects the server backend, which also gets a local folder for asset copies; anything else
 * is taken as an SQLite location.
 */
#include "platform/cloudkit/CKStoreBackend.h"

#include "platform/cloudkit/CKStoreSupport.h"
#include "platform/user/HomeDirectory.h"

#include <cstdlib>

namespace {

/// Where this machine keeps its copies of a server cloud's asset content: the application's
/// folder in the user's cache directory.
std::filesystem::path assetCopyFolder() {
    // An empty variable counts as unset and falls through to the home directory.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::filesystem::path(cache) / "vorlane" / "CloudAssets";
    auto home = homeDirectory();
    if (!home)
        throw CKError(CKError::Code::badContainer, "no cache folder for cloud assets: the user has no home directory");
    return *home / ".cache" / "vorlane" / "CloudAssets";
}

} // namespace

std::set<std::string> CKStoreBackend::insertRecords(CKConnection& connection, const std::string& owner,
                                                    const std::string& zone, std::span<const CKNewRecord> records) {
    // Names absent from the result were already taken; the caller must compare, as a conflict
    // raises no error.
    std::set<std::string> inserted;
    for (const auto& record : records) {
        auto insert = connection.query(
            "INSERT INTO records(owner, zone, name, type, change_tag, created, modified, parent, root, token, fields) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        insert.bind(1, owner).bind(2, zone).bind(3, record.name).bind(4, record.type);
        // A new record's modification time equals its creation time, hence the same value twice.
        insert.bind(5, record.changeTag).bind(6, record.created).bind(7, record.created);
        bindOptional(insert, 8, record.parent);
        bindOptional(insert, 9, record.root);
        bindOptional(insert, 10, record.token);
        insert.bind(11, record.fields);
        insert.run();
        // A skipped insert changes 0 rows.
        if (insert.changes() == 1) inserted.insert(record.name);
    }
    return inserted;
}

void CKStoreBackend::linkAssets(CKConnection& connection, const std::string& owner, const std::string& zone,
                                const std::map<std::string, std::set<std::string>>& assetsByRecord) {
    // One row per pair: r1 with a and b plus r2 with a makes three inserts. Records with an empty
    // set add none.
    for (const auto& [record, names] : assetsByRecord)
        for (const auto& asset : names)
            connection.query("INSERT INTO record_assets(owner, zone, record, asset) VALUES(?, ?, ?, ?)")
                .bind(1, owner)
                .bind(2, zone)
                .bind(3, record)
                .bind(4, asset)
                .run();
}

bool isServerLocation(const std::string& location) {
    // The match is on the exact lower-case prefix, so a plain path never qualifies.
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<CKStoreBackend> makeStoreBackend(const std::filesystem::path& location) {
    // The copy folder is worked out only on this branch, so a user without a home directory can
    // still open an SQLite cloud.
    if (isServerLocation(location.string())) return makePostgresBackend(location.string(), assetCopyFolder());
    return makeSQLiteBackend(location);
}
