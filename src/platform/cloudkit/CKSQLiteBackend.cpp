#include "platform/cloudkit/CKSQLite.h"
#include "platform/cloudkit/CKStoreBackend.h"

namespace {

constexpr const char* databaseFileName = "cloud.sqlite";
constexpr const char* assetFolderName = "assets";

constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS accounts(
  name TEXT PRIMARY KEY,
  user_record_name TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name_prefix TEXT, given_name TEXT, middle_name TEXT, family_name TEXT, name_suffix TEXT, nickname TEXT);
CREATE TABLE IF NOT EXISTS zones(
  owner TEXT NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY(owner, name));
CREATE TABLE IF NOT EXISTS records(
  owner TEXT NOT NULL,
  zone TEXT NOT NULL,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  change_tag TEXT NOT NULL,
  created INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  parent TEXT,
  root TEXT,
  token TEXT UNIQUE,
  fields BLOB NOT NULL,
  PRIMARY KEY(owner, zone, name),
  FOREIGN KEY(owner, zone) REFERENCES zones(owner, name) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS participants(
  owner TEXT NOT NULL,
  zone TEXT NOT NULL,
  share TEXT NOT NULL,
  user TEXT NOT NULL,
  email TEXT,
  type INTEGER NOT NULL,
  status INTEGER NOT NULL,
  permission INTEGER NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY(owner, zone, share, user),
  FOREIGN KEY(owner, zone, share) REFERENCES records(owner, zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS participants_by_user ON participants(user, status);
CREATE TABLE IF NOT EXISTS record_assets(
  owner TEXT NOT NULL,
  zone TEXT NOT NULL,
  record TEXT NOT NULL,
  asset TEXT NOT NULL,
  FOREIGN KEY(owner, zone, record) REFERENCES records(owner, zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS record_assets_by_record ON record_assets(owner, zone, record);
CREATE INDEX IF NOT EXISTS record_assets_by_asset ON record_assets(asset);
CREATE TABLE IF NOT EXISTS asset_orphans(
  asset TEXT PRIMARY KEY,
  since INTEGER NOT NULL);
CREATE VIEW IF NOT EXISTS share_links AS SELECT owner, zone, name, token FROM records WHERE token IS NOT NULL;
)";

/// The cloud directory: an SQLite database of every account, and the asset files beside it.
/// Every process of the machine that opens the directory sees the same cloud.
class SQLiteBackend final : public CKStoreBackend {
public:
    explicit SQLiteBackend(const std::filesystem::path& directory)
        : CKStoreBackend(directory, directory / assetFolderName) {}

    // One database for every account of the machine: the store checks each account's rights.
    std::unique_ptr<CKConnection> connect(const std::string&) override {
        std::error_code error;
        std::filesystem::create_directories(assetFiles().root(), error);
        if (error)
            throw CKError(CKError::Code::networkUnavailable, "cloud directory not reachable: " + error.message());
        return std::make_unique<CKSQLiteConnection>(location() / databaseFileName);
    }

    void createSchema(CKConnection& connection) override {
        CKTransaction transaction(connection);
        connection.execute(schema);
        transaction.commit();
    }

    // The files are the cloud's content already.
    void publishAssets(CKConnection&, const std::set<std::string>&) override {}
    std::shared_ptr<CKAsset> asset(CKConnection&, const std::string& name) override {
        return assetFiles().asset(name);
    }
    void removeAsset(CKConnection&, const std::string& name) override { assetFiles().remove(name); }
};

} // namespace

std::unique_ptr<CKStoreBackend> makeSQLiteBackend(const std::filesystem::path& directory) {
    return std::make_unique<SQLiteBackend>(directory);
}
