/*
 * Keeps one table definition for several database engines and writes each engine's type names into
 * it. Tables come after those their foreign keys name, and IF NOT EXISTS lets the text run again
 * on an existing database. Deleting a zone cascades to its records, and from these to their
 * participants and record_assets rows; asset_orphans has no foreign key, so its rows outlast such
 * deletions.
 */
#include "platform/cloudkit/CKSchema.h"

namespace {

// "%I" an integer column, "%B" bytes, "%C" the caseless collation.
constexpr std::string_view tables = R"(
CREATE TABLE IF NOT EXISTS accounts(
  name TEXT PRIMARY KEY,
  user_record_name TEXT NOT NULL UNIQUE,
  email TEXT COLLATE %C NOT NULL UNIQUE,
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
  created %I NOT NULL,
  modified %I NOT NULL,
  parent TEXT,
  root TEXT,
  token TEXT UNIQUE,
  fields %B NOT NULL,
  PRIMARY KEY(owner, zone, name),
  FOREIGN KEY(owner, zone) REFERENCES zones(owner, name) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS participants(
  owner TEXT NOT NULL,
  zone TEXT NOT NULL,
  share TEXT NOT NULL,
  "user" TEXT NOT NULL,
  email TEXT,
  type %I NOT NULL,
  status %I NOT NULL,
  permission %I NOT NULL,
  position %I NOT NULL,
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
  since %I NOT NULL);
)";

} // namespace

std::string cloudTables(const CKSchemaTypes& types) {
    std::string out;
    out.reserve(tables.size() + 64);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // A '%' in last place has no letter after it and is copied as it is, which keeps the read
        // of tables[++i] below in range.
        if (tables[i] != '%' || i + 1 == tables.size()) {
            out += tables[i];
            continue;
        }
        // Steps over the marker's letter too, so "%I NOT NULL" becomes "INTEGER NOT NULL" with no
        // stray I.
        switch (tables[++i]) {
        case 'I':
            out += types.integer;
            break;
        case 'B':
            out += types.bytes;
            break;
        case 'C':
            out += types.caseless;
            break;
        default:
            out += '%', out += tables[i];
        }
    }
    return out;
}
