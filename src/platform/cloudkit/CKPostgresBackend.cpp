/*
 * Keeps a store's records and asset content in a PostgreSQL database, with copies of the content
 * as files in a local folder. The schema comes first: the other operations name its tables and
 * functions, and its policies decide which rows an account sees, so a query that finds nothing may
 * mean hidden as well as absent. Uploads skip content the account can see on the server, batch the
 * small files and cut the large ones into chunks. Downloads ask the server for what the folder
 * lacks. Worker threads handle files, while SQL stays on the calling thread, as one connection
 * carries it all.
 */
#include "platform/cloudkit/CKPostgres.h"
#include "platform/cloudkit/CKPostgresChunks.h"
#include "platform/cloudkit/CKSchema.h"
#include "platform/cloudkit/CKStoreBackend.h"
#include "platform/cloudkit/CKWorkers.h"
#include "platform/file/WholeFile.h"

#include <set>
#include <vector>

namespace {

// Besides the tables both engines share: the content of assets, and row-level security. Each account
// signs in as its own role (the account's name) and reaches only its own zones and those it accepted
// read-write shares of. The functions run with the rights of the schema's owner, so that the checks
// see every row.
constexpr const char* collation =
    "CREATE COLLATION IF NOT EXISTS vorlane_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);";
// Runs while share_links does not exist, and CREATE TRIGGER here would fail on a second run. The
// functions look up session_user because inside SECURITY DEFINER current_user is the schema's
// owner, not the account that signed in. The fixed search_path keeps a caller from steering their
// table names elsewhere. A role without a row in accounts gets NULL from vorlane_me, which equals
// no owner; the guard therefore uses IS DISTINCT FROM, which counts NULL as different. The view
// reads with its owner's rights and so passes by the policies of records; a column added to it
// becomes visible to every role.
constexpr const char* serverPart = R"(
CREATE TABLE IF NOT EXISTS assets(
  name TEXT PRIMARY KEY,
  content BYTEA NOT NULL);
ALTER TABLE assets ALTER COLUMN content SET STORAGE EXTERNAL;

CREATE OR REPLACE FUNCTION vorlane_me() RETURNS TEXT LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public
  AS $$ SELECT user_record_name FROM accounts WHERE name = session_user $$;
CREATE OR REPLACE FUNCTION vorlane_shared_with_me(zone_owner TEXT, zone_name TEXT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public
  AS $$ SELECT EXISTS (SELECT 1 FROM participants p WHERE p.owner = zone_owner AND p.zone = zone_name
                       AND p."user" = vorlane_me() AND p.status = 2 AND p.permission = 3) $$;
-- An invited user reads the share and its root before accepting.
CREATE OR REPLACE FUNCTION vorlane_invited_to(zone_owner TEXT, zone_name TEXT, record_name TEXT) RETURNS BOOLEAN
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public
  AS $$ SELECT EXISTS (SELECT 1 FROM participants p JOIN records r
                         ON r.owner = p.owner AND r.zone = p.zone AND r.name = p.share
                       WHERE p.owner = zone_owner AND p.zone = zone_name AND p."user" = vorlane_me()
                       AND (r.name = record_name OR r.root = record_name)) $$;
-- Only the owner changes who takes part and how; a participant changes only its own status.
CREATE OR REPLACE FUNCTION vorlane_guard_participant() RETURNS TRIGGER LANGUAGE plpgsql SET search_path = public AS $$
BEGIN
  IF OLD.owner IS DISTINCT FROM vorlane_me() AND
     (NEW.owner, NEW.zone, NEW.share, NEW."user", NEW.email, NEW.type, NEW.permission, NEW.position) IS DISTINCT FROM
     (OLD.owner, OLD.zone, OLD.share, OLD."user", OLD.email, OLD.type, OLD.permission, OLD.position) THEN
    RAISE EXCEPTION 'only the owner of a share changes its participants' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER participants_guard BEFORE UPDATE ON participants FOR EACH ROW EXECUTE FUNCTION vorlane_guard_participant();
-- A link's holder learns where its share is; what the share holds stays behind the policies.
CREATE OR REPLACE VIEW share_links AS SELECT owner, zone, name, token FROM records WHERE token IS NOT NULL;
GRANT SELECT ON share_links TO PUBLIC;
)";

// What tables of an earlier version lack, run again over them by their owner: content in chunks,
// and policies that look the account up once per statement. Every statement may run twice.
constexpr const char* currentPart = R"(
-- Content of more than one chunk is in asset_chunks, numbered from 0; its own row's content is empty.
ALTER TABLE assets ADD COLUMN IF NOT EXISTS chunks INTEGER NOT NULL DEFAULT 0;
ALTER TABLE assets SET (toast_tuple_target = 8160);
CREATE TABLE IF NOT EXISTS asset_chunks(
  asset TEXT NOT NULL,
  number INTEGER NOT NULL,
  content BYTEA NOT NULL,
  PRIMARY KEY(asset, number));
ALTER TABLE asset_chunks ALTER COLUMN content SET STORAGE EXTERNAL;
CREATE OR REPLACE FUNCTION vorlane_remove_unused_asset(asset_name TEXT) RETURNS BIGINT
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public
  AS $$ WITH gone AS (DELETE FROM assets WHERE name = asset_name
                      AND NOT EXISTS (SELECT 1 FROM record_assets WHERE asset = asset_name) RETURNING 1),
             pieces AS (DELETE FROM asset_chunks WHERE asset = asset_name AND EXISTS (SELECT 1 FROM gone))
        SELECT count(*) FROM gone $$;
-- Content goes in under the SHA-256 of its bytes, checked by the server: no account can put other
-- bytes under the name that another account's content will have.
CREATE OR REPLACE FUNCTION vorlane_check_content() RETURNS TRIGGER
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = public AS $$
DECLARE
  digest TEXT;
  pieces BIGINT;
BEGIN
  IF NEW.chunks = 0 THEN
    digest := encode(sha256(NEW.content), 'hex');
  ELSE
    SELECT encode(sha256(string_agg(content, ''::bytea ORDER BY number)), 'hex'), count(*) INTO digest, pieces
      FROM asset_chunks WHERE asset = NEW.name;
    IF pieces <> NEW.chunks OR length(NEW.content) <> 0 THEN digest := NULL; END IF;
  END IF;
  IF digest IS DISTINCT FROM NEW.name THEN
    RAISE EXCEPTION 'content does not match its name %', NEW.name USING ERRCODE = '23514';
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS assets_content ON assets;
CREATE TRIGGER assets_content BEFORE INSERT ON assets FOR EACH ROW EXECUTE FUNCTION vorlane_check_content();
-- Chunks without their content's row were left by no transaction of ours (the row goes in with them):
-- whoever stores that content first clears them.
CREATE OR REPLACE FUNCTION vorlane_clear_stray_chunks(asset_name TEXT) RETURNS VOID
  LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public
  AS $$ DELETE FROM asset_chunks WHERE asset = asset_name
        AND NOT EXISTS (SELECT 1 FROM assets WHERE name = asset_name) $$;

DROP POLICY IF EXISTS accounts_read ON accounts;
DROP POLICY IF EXISTS accounts_add ON accounts;
DROP POLICY IF EXISTS accounts_change ON accounts;
DROP POLICY IF EXISTS zones_read ON zones;
DROP POLICY IF EXISTS zones_add ON zones;
DROP POLICY IF EXISTS zones_remove ON zones;
DROP POLICY IF EXISTS records_read ON records;
DROP POLICY IF EXISTS records_add ON records;
DROP POLICY IF EXISTS records_change ON records;
DROP POLICY IF EXISTS records_remove ON records;
DROP POLICY IF EXISTS participants_read ON participants;
DROP POLICY IF EXISTS participants_add ON participants;
DROP POLICY IF EXISTS participants_change ON participants;
DROP POLICY IF EXISTS participants_remove ON participants;
DROP POLICY IF EXISTS record_assets_all ON record_assets;
DROP POLICY IF EXISTS assets_read ON assets;
DROP POLICY IF EXISTS assets_add ON assets;
DROP POLICY IF EXISTS asset_chunks_read ON asset_chunks;
DROP POLICY IF EXISTS asset_chunks_add ON asset_chunks;
DROP FUNCTION IF EXISTS vorlane_asset_readable(TEXT);
DROP FUNCTION IF EXISTS vorlane_can_use(TEXT, TEXT);

ALTER TABLE accounts ENABLE ROW LEVEL SECURITY;
CREATE POLICY accounts_read ON accounts FOR SELECT USING (true);
CREATE POLICY accounts_add ON accounts FOR INSERT WITH CHECK (name = session_user);
CREATE POLICY accounts_change ON accounts FOR UPDATE USING (name = session_user) WITH CHECK (name = session_user);
ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
CREATE POLICY zones_read ON zones FOR SELECT USING (true);
CREATE POLICY zones_add ON zones FOR INSERT WITH CHECK (owner = vorlane_me());
CREATE POLICY zones_remove ON zones FOR DELETE USING (owner = vorlane_me());
-- A zone the account may use is its own or shared with it read-write. The account is looked up by
-- a subquery that names no column of the row, so once per statement rather than once per row.
ALTER TABLE records ENABLE ROW LEVEL SECURITY;
CREATE POLICY records_read ON records FOR SELECT
  USING (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone) OR vorlane_invited_to(owner, zone, name));
CREATE POLICY records_add ON records FOR INSERT
  WITH CHECK (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone));
CREATE POLICY records_change ON records FOR UPDATE
  USING (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone))
  WITH CHECK (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone));
CREATE POLICY records_remove ON records FOR DELETE
  USING (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone));
ALTER TABLE participants ENABLE ROW LEVEL SECURITY;
CREATE POLICY participants_read ON participants FOR SELECT
  USING (owner = (SELECT vorlane_me()) OR "user" = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone));
CREATE POLICY participants_add ON participants FOR INSERT WITH CHECK (owner = vorlane_me());
CREATE POLICY participants_change ON participants FOR UPDATE USING (owner = vorlane_me() OR "user" = vorlane_me());
CREATE POLICY participants_remove ON participants FOR DELETE USING (owner = vorlane_me());
ALTER TABLE record_assets ENABLE ROW LEVEL SECURITY;
CREATE POLICY record_assets_all ON record_assets
  USING (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone))
  WITH CHECK (owner = (SELECT vorlane_me()) OR vorlane_shared_with_me(owner, zone));
-- Content is readable where a record of a zone the account may use uses it: the policy of record_assets
-- limits the rows the subquery sees.
ALTER TABLE assets ENABLE ROW LEVEL SECURITY;
CREATE POLICY assets_read ON assets FOR SELECT
  USING (EXISTS (SELECT 1 FROM record_assets a WHERE a.asset = assets.name));
CREATE POLICY assets_add ON assets FOR INSERT WITH CHECK (true);
ALTER TABLE asset_chunks ENABLE ROW LEVEL SECURITY;
CREATE POLICY asset_chunks_read ON asset_chunks FOR SELECT
  USING (EXISTS (SELECT 1 FROM record_assets a WHERE a.asset = asset_chunks.asset));
CREATE POLICY asset_chunks_add ON asset_chunks FOR INSERT WITH CHECK (true);

GRANT SELECT, INSERT, UPDATE, DELETE ON accounts, zones, records, participants, record_assets, asset_orphans TO PUBLIC;
GRANT SELECT, INSERT ON assets, asset_chunks TO PUBLIC;
)";

// Asset uploads send up to about this many bytes in one statement.
constexpr std::size_t uploadBatchBytes = 32 << 20;

/// Asset names (hex digits) separated by spaces, for string_to_array.
template <typename Names>
std::string joined(const Names& names) {
    std::string text;
    for (const auto& name : names) {
        // The space goes before every name but the first, so "ab" and "cd" give "ab cd", which
        // string_to_array splits back into two names. A name with a space in it would come back as
        // two.
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

using Parameter = CKPostgresConnection::Parameter;

/// The connection of this backend, which made it.
CKPostgresConnection& server(CKConnection& connection) { return static_cast<CKPostgresConnection&>(connection); }

/// The connection URI as it may be shown: without a password, should the user have put one in.
std::string withoutPassword(const std::string& uri) {
    std::string shown = uri;
    auto start = shown.find("://");
    if (start != std::string::npos) {
        start += 3;
        auto end = shown.find_first_of("/?", start);
        // The search runs backwards from the end of the host part, so an @ inside the password
        // stays part of what is erased, and an @ in the path or the query is not taken for the
        // separator.
        auto at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at != std::string::npos && at >= start) {
            auto colon = shown.find(':', start);
            // A colon after the @ belongs to the port, as in ann@host:5432, and stays.
            if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
        }
    }
    // A password may also be given as a parameter. The & after it goes too, so
    // ?password=pw&sslmode=require becomes ?sslmode=require; with no & after it, the text is cut
    // from there to its end.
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
    // The base class gets the text without the password, while connectionString_ keeps the full
    // one, which connect needs to sign in.
    PostgresBackend(const std::string& connectionString, const std::filesystem::path& assetCopies)
        : CKStoreBackend(withoutPassword(connectionString), assetCopies),
          connectionString_(connectionString) {}

    // The account name becomes the role of the connection, and the policies compare that role, as
    // session_user, with accounts.name.
    std::unique_ptr<CKConnection> connect(const std::string& accountName) override {
        std::error_code error;
        // A folder that is already there is no error. Making it before connecting means an
        // unusable folder is reported without a sign-in to the server.
        std::filesystem::create_directories(assetFiles().root(), error);
        if (error)
            throw CKError(CKError::Code::networkUnavailable,
                          "folder of cloud asset copies not usable: " + error.message());
        return std::make_unique<CKPostgresConnection>(connectionString_, accountName);
    }

    // Made by the first role that connects with the right to (the database's owner); one at a time.
    void createSchema(CKConnection& connection) override {
        // PostgreSQL runs DDL inside transactions, so other sessions see either none of the new
        // schema or all of it.
        CKTransaction transaction(connection);
        // The lock is held until the transaction ends and has to be taken before the tests for
        // tables below. A second client waits here, then finds the tables of the first and skips
        // making them; without the lock both could find none and collide. Every client must use
        // the same number, or they do not exclude each other.
        connection.execute("SELECT pg_advisory_xact_lock(7306316505362923841)");
        auto exists = [&](const char* table) {
            // to_regclass gives NULL for a name that does not exist. A plain reference to the
            // table would raise an error instead, and an error aborts the whole transaction.
            auto query = connection.query("SELECT to_regclass(?) IS NOT NULL");
            query.bind(1, table);
            return query.step() && query.integer(0) != 0;
        };
        // The view is the last object serverPart creates, so its presence stands for that whole
        // part.
        if (!exists("public.share_links")) {
            connection.execute(collation);
            // The order matters: the tables are given the collation by name, and the functions,
            // trigger and view of serverPart refer to the tables.
            connection.execute(cloudTables({"BIGINT", "BYTEA", "vorlane_nocase"}).c_str());
            connection.execute(serverPart);
        }
        // A new database gets both parts in this one transaction; one that has share_links but no
        // asset_chunks gets just this part. Once asset_chunks exists the part is not run again, so
        // a later change to its text needs a test of its own to reach such databases.
        if (!exists("public.asset_chunks")) {
            try {
                // Policies are dropped before the functions they may call, because PostgreSQL
                // refuses to drop a function that a policy depends on. The check on assets runs at
                // the insert of its row and counts the chunks then, so chunks have to go in first.
                // It runs with the owner's rights because the read policy hides chunks from the
                // uploader until a record links to the asset.
                connection.execute(currentPart);
            } catch (const CKError& error) {
                // Altering a table takes its owner's rights, so another role ends up here. The
                // code is kept, so callers can still tell the kinds of failure apart, and the
                // server's own message follows the advice.
                throw CKError(error.code(), std::string("the cloud's tables are of an earlier version; the "
                                                        "database's owner brings them up to date by opening it "
                                                        "once: ") +
                                                error.what());
            }
        }
        // The commit also releases the advisory lock, which lets the next waiting client go on.
        transaction.commit();
    }

    // Each name is one look-up of the primary key, whatever the planner guesses of the zone's size (a
    // new zone's table has no statistics yet): OFFSET 0 keeps the subquery from becoming a join that
    // scans the zone, which it otherwise chose, 3 ms for 100 names in a zone of 4,000 records.
    const char* recordsNamedSQL() const override {
        // The parameters are the owner, the zone and a JSON array of names; JSON carries names
        // with spaces or quotes intact, which the space-separated form used for assets could not.
        // A name without a visible record gives no row, and a name listed twice gives its record
        // twice.
        return "SELECT r.name, r.type, r.change_tag, r.created, r.modified, r.parent, r.root, r.token, r.fields "
               "FROM json_array_elements_text(CAST($3 AS json)) AS n(name), LATERAL (SELECT * FROM records "
               "WHERE owner = $1 AND zone = $2 AND name = n.name OFFSET 0) AS r";
    }

    std::size_t recordsPerQuery() const override { return 100; }

    void publishAssets(CKConnection& connection, const std::set<std::string>& names) override {
        if (names.empty()) return;
        std::set<std::string> present;
        {
            // The policy on assets shows content that a record within the account's reach uses.
            // Content stored by another account can thus look missing here; it is then sent again
            // and the insert drops it through ON CONFLICT DO NOTHING.
            auto query = connection.query("SELECT name FROM assets WHERE name = ANY(string_to_array(?, ' '))");
            query.bind(1, joined(names));
            while (query.step()) present.insert(query.text(0));
        }
        std::vector<std::string> missing;
        for (const auto& name : names)
            if (!present.contains(name)) missing.push_back(name);
        // The sizes decide what goes in chunks and which files share a statement; files are looked
        // at and read on several threads, as reading them one by one took longer than sending them.
        std::vector<std::uintmax_t> sizes(missing.size());
        // Each index writes its own element of sizes, which was given its full length beforehand,
        // so the threads need no lock.
        forEachIndexInParallel(missing.size(), [&](std::size_t i) {
            std::error_code unknown;
            sizes[i] = std::filesystem::file_size(assetFiles().path(missing[i]), unknown);
            if (unknown) sizes[i] = 0; // the read says what is wrong
        });
        // There is no step in this loop head because the inner loop advances next. It takes at
        // least one file per round, since bytes starts at 0, so the outer loop ends.
        for (std::size_t next = 0; next < missing.size();) {
            std::vector<std::string> batch;
            // The limit is tested before a file is added, so a batch may pass it by less than one
            // file. Eight files of 4 MiB make exactly 32 MiB and close the batch; files just short
            // of that total still take one more, which stays below 36 MiB.
            for (std::size_t bytes = 0; next < missing.size() && bytes < uploadBatchBytes; ++next) {
                // A file of exactly 4 MiB still goes in one row; one byte more makes two chunks.
                // Large files are sent at once and count nothing towards the batch, and continue
                // still advances next.
                if (sizes[next] > assetChunkBytes) {
                    uploadAssetInChunks(connection, missing[next], assetFiles().path(missing[next]));
                    continue;
                }
                batch.push_back(missing[next]);
                bytes += sizes[next];
            }
            // The batch is empty when only large files were left. The server may still be storing
            // a batch while the next one is read from disk, and after the last one this method
            // returns without waiting: a failure then surfaces at the connection's next statement,
            // at the latest the commit.
            sendContent(connection, batch);
        }
    }

    std::set<std::string> insertRecords(CKConnection& connection, const std::string& owner, const std::string& zone,
                                        std::span<const CKNewRecord> records) override {
        // One array per column, where element i of each belongs to record i. Every array needs an
        // entry for every record, as unnest fills a shorter one up with NULL instead of failing.
        // The fields are views, so the caller's records must stay in place until the statement has
        // been sent.
        std::vector<std::string> names, types, changeTags;
        std::vector<std::int64_t> times;
        std::vector<std::optional<std::string>> parents, roots, tokens;
        std::vector<std::span<const std::uint8_t>> fields;
        for (const auto& record : records) {
            names.push_back(record.name);
            types.push_back(record.type);
            changeTags.push_back(record.changeTag);
            times.push_back(record.created);
            parents.push_back(record.parent);
            roots.push_back(record.root);
            tokens.push_back(record.token);
            fields.push_back(record.fields);
        }
        // The position in this list is the parameter's number in the SQL: owner is $1, the names
        // are $3 and the fields $10. A new column has to be added in the same place in the array,
        // the casts and the alias list.
        const Parameter parameters[] = {Parameter::text(owner),
                                        Parameter::text(zone),
                                        Parameter::texts(names),
                                        Parameter::texts(types),
                                        Parameter::texts(changeTags),
                                        Parameter::integers(times),
                                        Parameter::optionalTexts(parents),
                                        Parameter::optionalTexts(roots),
                                        Parameter::optionalTexts(tokens),
                                        Parameter::blobs(fields)};
        // RETURNING gives the names that really went in. If A is new and B is already in the zone,
        // the result is A alone, and the caller learns of the conflict by what is absent. The
        // creation time fills both created and modified.
        auto inserted =
            server(connection)
                .executeWith(
                    "INSERT INTO records(owner, zone, name, type, change_tag, created, modified, parent, root, token, fields) "
                    "SELECT $1, $2, r.name, r.type, r.change_tag, r.created, r.created, r.parent, r.root, r.token, r.fields "
                    "FROM unnest($3::text[], $4::text[], $5::text[], $6::int8[], $7::text[], $8::text[], $9::text[], $10::bytea[]) "
                    "AS r(name, type, change_tag, created, parent, root, token, fields) ON CONFLICT DO NOTHING RETURNING name",
                    parameters);
        return {inserted.begin(), inserted.end()};
    }

    void linkAssets(CKConnection& connection, const std::string& owner, const std::string& zone,
                    const std::map<std::string, std::set<std::string>>& assetsByRecord) override {
        std::vector<std::string> records, assets;
        // Flattens the map into pairs: r1 with a and b and r2 with a become the records r1, r1, r2
        // and the assets a, b, a. The arrays are equally long, so the rows pair up without NULLs.
        for (const auto& [record, names] : assetsByRecord)
            for (const auto& name : names) {
                records.push_back(record);
                assets.push_back(name);
            }
        if (assets.empty()) return;
        // Every link of the batch in one statement: the two arrays unnest side by side.
        const Parameter parameters[] = {Parameter::text(owner), Parameter::text(zone), Parameter::texts(records),
                                        Parameter::texts(assets)};
        // These links are what makes content readable to an account, as the policies of assets and
        // asset_chunks look for them, and what keeps vorlane_remove_unused_asset from deleting it.
        server(connection)
            .executeWith("INSERT INTO record_assets(owner, zone, record, asset) "
                         "SELECT $1, $2, unnest($3::text[]), unnest($4::text[])",
                         parameters);
    }

    void fetchAssets(CKConnection& connection, const std::function<std::vector<std::string>()>& names) override {
        std::set<std::string> missing;
        // A name that is no asset name is passed over without an error, and a file already in the
        // folder is not fetched again.
        for (const auto& name : names())
            if (CKAssetFolder::isAssetName(name) && !assetFiles().asset(name)->fileURL()) missing.insert(name);
        if (missing.empty()) return;
        struct Content {
            std::string name;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Content> contents;
        std::vector<std::pair<std::string, std::int64_t>> chunked;
        {
            // A name the server does not have, or hides from this account, gives no row and is
            // left out silently; its file stays missing.
            auto query =
                connection.query("SELECT name, content, chunks FROM assets WHERE name = ANY(string_to_array(?, ' '))");
            query.bind(1, joined(missing));
            while (query.step()) {
                // A chunked asset has an empty content column, so just its name and count are
                // noted. Its chunks are read after this block, when the query has ended, because
                // that takes further queries on the same connection.
                if (query.integer(2) > 0)
                    chunked.emplace_back(query.text(0), query.integer(2));
                else
                    contents.push_back({query.text(0), query.blob(1)});
            }
        }
        // Checked and written on several threads: a file each is most of the time of a first clone.
        forEachIndexInParallel(contents.size(),
                               [&](std::size_t i) { assetFiles().storeContent(contents[i].name, contents[i].bytes); });
        // One after another on this thread, unlike the small files, because every chunk is a query
        // on the connection.
        for (const auto& [name, chunks] : chunked) downloadAssetInChunks(connection, assetFiles(), name, chunks);
    }

    std::shared_ptr<CKAsset> asset(CKConnection& connection, const std::string& name) override {
        auto local = assetFiles().asset(name);
        // Without a file and with a name that cannot be an asset's, there is nothing to ask the
        // server for.
        if (local->fileURL() || !CKAssetFolder::isAssetName(name)) return local;
        std::int64_t chunks;
        {
            auto query = connection.query("SELECT content, chunks FROM assets WHERE name = ?");
            query.bind(1, name);
            // With no row the caller gets the asset without a file rather than an exception. This
            // return also means chunks is always set where it is read below.
            if (!query.step()) return local;
            chunks = query.integer(1);
            if (chunks == 0) assetFiles().storeContent(name, query.blob(0));
        }
        if (chunks > 0) downloadAssetInChunks(connection, assetFiles(), name, chunks);
        // Looked up anew, since local was taken before the file was in the folder.
        return assetFiles().assetInPlace(name);
    }

    void removeAsset(CKConnection& connection, const std::string& name) override {
        // Other accounts' records may use the content: only the schema's owner sees them all.
        auto query = connection.query("SELECT vorlane_remove_unused_asset(?)");
        // The function gives 1 if it deleted the row and 0 if a record still links to the content
        // or there was no such row. The local copy goes only in the first case.
        query.bind(1, name);
        if (query.step() && query.integer(0) > 0) assetFiles().remove(name);
    }

private:
    /// Sends the content of the asset files of those names in one statement.
    void sendContent(CKConnection& connection, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::vector<FileContent> contents(names.size());
        // The file error is turned into a CKError inside the worker's function, so that a file
        // gone since its size was taken is reported like other failures of the store.
        forEachIndexInParallel(names.size(), [&](std::size_t i) {
            try {
                contents[i] = readWholeFile(assetFiles().path(names[i]));
            } catch (const std::filesystem::filesystem_error& error) {
                throw CKError(CKError::Code::assetFileNotFound,
                              std::string("asset file not readable: ") + error.what());
            }
        });
        // The views point into contents, which therefore must not change or go out of scope before
        // the parameters are built.
        std::vector<std::span<const std::uint8_t>> views;
        views.reserve(contents.size());
        for (const auto& content : contents) views.push_back(content.view());
        // The insert leaves out chunks, so it defaults to 0 and the server hashes the content
        // column itself. A file whose bytes do not hash to its name fails the whole statement.
        const Parameter parameters[] = {Parameter::texts(names), Parameter::blobs(views)};
        // The server stores it while the caller goes on with the records of its transaction.
        server(connection)
            .sendWith(
                "INSERT INTO assets(name, content) SELECT * FROM unnest($1::text[], $2::bytea[]) ON CONFLICT DO NOTHING",
                parameters);
    }

    // May hold the user's password, so messages and the interface should use the base class's text
    // instead.
    std::string connectionString_;
};

} // namespace

// Makes no connection yet; a wrong address or a refused login shows at connect.
std::unique_ptr<CKStoreBackend> makePostgresBackend(const std::string& connectionString,
                                                    const std::filesystem::path& assetCopies) {
    return std::make_unique<PostgresBackend>(connectionString, assetCopies);
}
