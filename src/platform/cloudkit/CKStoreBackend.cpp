#include "platform/cloudkit/CKStoreBackend.h"

#include "platform/user/HomeDirectory.h"

#include <cstdlib>

namespace {

/// Where this machine keeps its copies of a server cloud's asset content: the application's
/// folder in the user's cache directory.
std::filesystem::path assetCopyFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::filesystem::path(cache) / "vorlane" / "CloudAssets";
    auto home = homeDirectory();
    if (!home)
        throw CKError(CKError::Code::badContainer, "no cache folder for cloud assets: the user has no home directory");
    return *home / ".cache" / "vorlane" / "CloudAssets";
}

} // namespace

void CKStoreBackend::linkAssets(CKConnection& connection, const std::string& owner, const std::string& zone,
                                const std::map<std::string, std::set<std::string>>& assetsByRecord) {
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
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<CKStoreBackend> makeStoreBackend(const std::filesystem::path& location) {
    if (isServerLocation(location.string())) return makePostgresBackend(location.string(), assetCopyFolder());
    return makeSQLiteBackend(location);
}
