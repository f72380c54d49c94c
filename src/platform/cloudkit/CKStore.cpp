#include "platform/cloudkit/CKStore.h"

#include "platform/cloudkit/CKStoreSupport.h"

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
)";

} // namespace

CKStore::CKStore(std::filesystem::path directory)
    : directory_(std::move(directory)), assets_(directory_ / assetFolderName) {}

CKStore::~CKStore() = default;

CKStore::Lease CKStore::connection() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    std::error_code error;
    std::filesystem::create_directories(assets_.root(), error);
    if (error) throw CKError(CKError::Code::networkUnavailable, "cloud directory not reachable: " + error.message());
    auto connection = std::make_unique<CKConnection>(directory_ / databaseFileName);
    bool ready;
    {
        std::lock_guard lock(mutex_);
        ready = schemaReady_;
    }
    if (!ready) {
        createSchema(*connection);
        std::lock_guard lock(mutex_);
        schemaReady_ = true;
    }
    return Lease(*this, std::move(connection));
}

void CKStore::createSchema(CKConnection& connection) {
    CKTransaction transaction(connection);
    connection.execute(schema);
    transaction.commit();
}
