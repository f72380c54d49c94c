#include "platform/cloudkit/CKPostgres.h"
#include "platform/cloudkit/CKStoreBackend.h"
#include "platform/file/WholeFile.h"

namespace {

// One schema set-up at a time, whichever machine makes it.
constexpr const char* schema = R"(
SELECT pg_advisory_xact_lock(7306316505362923841);
CREATE COLLATION IF NOT EXISTS vorlane_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE TABLE IF NOT EXISTS accounts(
  name TEXT PRIMARY KEY,
  user_record_name TEXT NOT NULL UNIQUE,
  email TEXT COLLATE vorlane_nocase NOT NULL UNIQUE,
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
  created BIGINT NOT NULL,
  modified BIGINT NOT NULL,
  parent TEXT,
  root TEXT,
  token TEXT UNIQUE,
  fields BYTEA NOT NULL,
  PRIMARY KEY(owner, zone, name),
  FOREIGN KEY(owner, zone) REFERENCES zones(owner, name) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS participants(
  owner TEXT NOT NULL,
  zone TEXT NOT NULL,
  share TEXT NOT NULL,
  "user" TEXT NOT NULL,
  email TEXT,
  type BIGINT NOT NULL,
  status BIGINT NOT NULL,
  permission BIGINT NOT NULL,
  position BIGINT NOT NULL,
  PRIMARY KEY(owner, zone, share, "user"),
  FOREIGN KEY(owner, zone, share) REFERENCES records(owner, zone, name) ON DELETE CASCADE);
CREATE INDEX IF NOT EXISTS participants_by_user ON participants("user", status);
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
  since BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS assets(
  name TEXT PRIMARY KEY,
  content BYTEA NOT NULL);
ALTER TABLE assets ALTER COLUMN content SET STORAGE EXTERNAL;
)";

/// The connection URI as it may be shown: without a password, should the user have put one in.
std::string withoutPassword(const std::string& uri) {
    std::string shown = uri;
    auto start = shown.find("://");
    if (start != std::string::npos) {
        start += 3;
        auto end = shown.find_first_of("/?", start);
        auto at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start) {
            auto colon = shown.find(':', start);
            if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
        }
    }
    if (auto query = shown.find("password="); query != std::string::npos) {
        auto end = shown.find('&', query);
        shown.erase(query, end == std::string::npos ? std::string::npos : end + 1 - query);
    }
    return shown;
}

/// A cloud on a PostgreSQL server that several machines reach. The content of assets lives in the
/// database, named by its SHA-256; each machine keeps the files it wrote or read in its own folder.
class PostgresBackend final : public CKStoreBackend {
public:
    PostgresBackend(const std::string& connectionString, const std::filesystem::path& assetCopies)
        : CKStoreBackend(withoutPassword(connectionString), assetCopies), connectionString_(connectionString) {}

    std::unique_ptr<CKConnection> connect() override {
        std::error_code error;
        std::filesystem::create_directories(assetFiles().root(), error);
        if (error)
            throw CKError(CKError::Code::networkUnavailable, "folder of cloud asset copies not usable: " + error.message());
        return std::make_unique<CKPostgresConnection>(connectionString_);
    }

    void createSchema(CKConnection& connection) override {
        CKTransaction transaction(connection);
        connection.execute(schema);
        transaction.commit();
    }

    void publishAsset(CKConnection& connection, const std::string& name) override {
        {
            auto query = connection.query("SELECT 1 FROM assets WHERE name = ?");
            query.bind(1, name);
            if (query.step()) return;
        }
        FileContent content;
        try {
            content = readWholeFile(assetFiles().path(name));
        } catch (const std::filesystem::filesystem_error& error) {
            throw CKError(CKError::Code::assetFileNotFound, std::string("asset file not readable: ") + error.what());
        }
        connection.query("INSERT INTO assets(name, content) VALUES(?, ?) ON CONFLICT DO NOTHING")
            .bind(1, name)
            .bind(2, content.view())
            .run();
    }

    std::shared_ptr<CKAsset> asset(CKConnection& connection, const std::string& name) override {
        auto local = assetFiles().asset(name);
        if (local->fileURL() || !CKAssetFolder::isAssetName(name)) return local;
        auto query = connection.query("SELECT content FROM assets WHERE name = ?");
        query.bind(1, name);
        if (!query.step()) return local;
        assetFiles().storeContent(name, query.blob(0));
        return assetFiles().assetInPlace(name);
    }

    void removeAsset(CKConnection& connection, const std::string& name) override {
        connection.query("DELETE FROM assets WHERE name = ?").bind(1, name).run();
        assetFiles().remove(name);
    }

private:
    std::string connectionString_;
};

} // namespace

std::unique_ptr<CKStoreBackend> makePostgresBackend(const std::string& connectionString,
                                                    const std::filesystem::path& assetCopies) {
    return std::make_unique<PostgresBackend>(connectionString, assetCopies);
}
