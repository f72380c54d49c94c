#pragma once

#include "platform/cloudkit/CKAssetFolder.h"
#include "platform/cloudkit/CKConnection.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

/// A record to insert: its columns besides its zone.
struct CKNewRecord {
    std::string name, type, changeTag;
    std::int64_t created;
    std::optional<std::string> parent, root, token;
    std::vector<std::uint8_t> fields;
};

/// The engine under the cloud store: where its database is, how to connect, and where the content
/// of assets lives. The store's logic and SQL are the same on every engine.
class CKStoreBackend {
public:
    virtual ~CKStoreBackend() = default;

    /// The cloud as the user named it: a directory, or a connection string.
    const std::filesystem::path& location() const { return location_; }
    /// Asset files on this machine, named by content: the cloud's own files, or copies of the
    /// server's content.
    const CKAssetFolder& assetFiles() const { return assetFiles_; }

    /// A new connection signed in as the account of that name; throws CKError.
    virtual std::unique_ptr<CKConnection> connect(const std::string& accountName) = 0;
    /// The statement reading the records of a zone (owner, zone) whose names are in a JSON array of
    /// texts, columns as name, type, change_tag, created, modified, parent, root, token, fields.
    virtual const char* recordsNamedSQL() const = 0;
    /// How many records a fetch reads with one query: many where each query is a round trip to a
    /// server, one where reading them one by one lets the caller work on each sooner.
    virtual std::size_t recordsPerQuery() const = 0;
    /// Creates what is missing of the tables, inside no transaction of the caller's.
    virtual void createSchema(CKConnection& connection) = 0;

    /// Makes the content of the asset files of those names part of the cloud, inside the caller's transaction.
    virtual void publishAssets(CKConnection& connection, const std::set<std::string>& names) = 0;
    /// Inserts the records into the zone, each unless a record of its name is there; the names inserted.
    virtual std::set<std::string> insertRecords(CKConnection& connection, const std::string& owner,
                                                const std::string& zone, std::span<const CKNewRecord> records);
    /// Records that each record (by name) of the zone uses the assets named with it.
    virtual void linkAssets(CKConnection& connection, const std::string& owner, const std::string& zone,
                            const std::map<std::string, std::set<std::string>>& assetsByRecord);
    /// Brings the content of a record's assets (their names, when asked) to this machine all at
    /// once, ahead of asset() for each.
    virtual void fetchAssets(CKConnection&, const std::function<std::vector<std::string>()>&) {}
    /// The asset of a stored name, its file on this machine when the cloud has its content.
    virtual std::shared_ptr<CKAsset> asset(CKConnection& connection, const std::string& name) = 0;
    /// Removes the content that no record uses any more.
    virtual void removeAsset(CKConnection& connection, const std::string& name) = 0;

protected:
    CKStoreBackend(std::filesystem::path location, std::filesystem::path assetFolder)
        : location_(std::move(location)),
          assetFiles_(std::move(assetFolder)) {}

private:
    std::filesystem::path location_;
    CKAssetFolder assetFiles_;
};

/// Whether the location is a PostgreSQL connection URI ("postgresql://..." or "postgres://...").
bool isServerLocation(const std::string& location);
std::unique_ptr<CKStoreBackend> makeSQLiteBackend(const std::filesystem::path& directory);
/// A backend on the server of the connection URI, with this machine's copies of asset content in the folder.
std::unique_ptr<CKStoreBackend> makePostgresBackend(const std::string& connectionURI,
                                                    const std::filesystem::path& assetCopies);
/// The backend of the location: a PostgreSQL server for a connection URI, else the SQLite cloud directory.
std::unique_ptr<CKStoreBackend> makeStoreBackend(const std::filesystem::path& location);
