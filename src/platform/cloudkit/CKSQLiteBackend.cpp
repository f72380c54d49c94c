#include "platform/cloudkit/CKSQLite.h"
#include "platform/cloudkit/CKSchema.h"
#include "platform/cloudkit/CKStoreBackend.h"

namespace {

constexpr const char* databaseFileName = "cloud.sqlite";
constexpr const char* assetFolderName = "assets";

const std::string& schema() {
    static const std::string text =
        cloudTables({"INTEGER", "BLOB", "NOCASE"}) +
        "CREATE VIEW IF NOT EXISTS share_links AS SELECT owner, zone, name, token FROM records WHERE token IS NOT NULL;";
    return text;
}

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
        connection.execute(schema().c_str());
        transaction.commit();
    }

    // The files are the cloud's content already.
    const char* recordsNamedSQL() const override {
        // The names lead, so that each is one look-up of the primary key rather than a scan of the zone.
        return "SELECT r.name, r.type, r.change_tag, r.created, r.modified, r.parent, r.root, r.token, r.fields "
               "FROM json_each(?3) AS j CROSS JOIN records AS r WHERE r.owner = ?1 AND r.zone = ?2 AND r.name = j.value";
    }
    std::size_t recordsPerQuery() const override { return 1; }
    void publishAssets(CKConnection&, const std::set<std::string>&) override {}
    std::shared_ptr<CKAsset> asset(CKConnection&, const std::string& name) override { return assetFiles().asset(name); }
    void removeAsset(CKConnection&, const std::string& name) override { assetFiles().remove(name); }
};

} // namespace

std::unique_ptr<CKStoreBackend> makeSQLiteBackend(const std::filesystem::path& directory) {
    return std::make_unique<SQLiteBackend>(directory);
}
