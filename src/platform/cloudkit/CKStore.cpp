#include "platform/cloudkit/CKStore.h"
#include "platform/cloudkit/CKStoreAccess.h"
#include "platform/cloudkit/CKValueCoding.h"
#include "platform/dispatch/Thread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <pwd.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Code = CKError::Code;
using Status = CKShareParticipant::AcceptanceStatus;
using Permission = CKShareParticipant::Permission;

constexpr const char* databaseFileName = "cloud.sqlite";
constexpr const char* assetFolderName = "assets";
// Most participants a share may have, the owner included.
constexpr std::size_t participantLimit = 100;
// Unreferenced asset files stay this long, so that readers that fetched them a moment ago still find them.
constexpr std::int64_t orphanGraceMicroseconds = 10LL * 60 * 1000 * 1000;
constexpr std::int64_t sweepIntervalMicroseconds = 60LL * 1000 * 1000;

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

std::int64_t microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CKDate dateFromMicroseconds(std::int64_t value) {
    return CKDate(std::chrono::duration_cast<CKDate::duration>(std::chrono::microseconds(value)));
}

// Names, change tags and link tokens need to be unique, not secret: access is checked on every read.
std::string randomHex(std::size_t bytes) {
    thread_local std::mt19937_64 generator{(std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned char>(generator());
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

bool isLowerHex(const std::string& text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string percentEncoded(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::string hostName() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "localhost";
    return buffer;
}

PersonNameComponents osUserName(const std::string& login) {
    PersonNameComponents components;
    const passwd* entry = getpwnam(login.c_str());
    if (!entry || !entry->pw_gecos) return components;
    std::string full = entry->pw_gecos;
    full = full.substr(0, full.find(','));
    if (full.empty()) return components;
    auto space = full.rfind(' ');
    if (space == std::string::npos) {
        components.givenName = full;
    } else {
        components.givenName = full.substr(0, space);
        components.familyName = full.substr(space + 1);
    }
    return components;
}

void bindOptional(CKQuery& query, int index, const std::optional<std::string>& text) {
    if (text)
        query.bind(index, *text);
    else
        query.bindNull(index);
}

// Binds the six name parts from the index on, in the column order of the accounts table.
void bindNameComponents(CKQuery& query, int first, const PersonNameComponents& c) {
    const std::optional<std::string>* parts[] = {&c.namePrefix, &c.givenName,  &c.middleName,
                                                 &c.familyName, &c.nameSuffix, &c.nickname};
    for (int i = 0; i < 6; ++i) bindOptional(query, first + i, *parts[i]);
}

bool unnamedFilesReachable() {
    // Publishing an unnamed file links it through its descriptor's entry under /proc.
    static const bool reachable = ::access("/proc/self/fd", X_OK) == 0;
    return reachable;
}

/// An asset file being written: unnamed until it is published under its content name, so that
/// nobody sees it half written and a crash leaves nothing behind; a temporary name in the asset
/// folder where the file system has no unnamed files.
/// A descriptor opened for reading, closed when it goes out of scope.
class ReadDescriptor {
public:
    explicit ReadDescriptor(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

class AssetCopy {
public:
    explicit AssetCopy(const std::filesystem::path& folder) : folder_(folder) {}
    ~AssetCopy() {
        if (fd_ >= 0) ::close(fd_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    AssetCopy(const AssetCopy&) = delete;
    AssetCopy& operator=(const AssetCopy&) = delete;

    bool open() {
        if (unnamedFilesReachable()) {
            fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0444);
            if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd_ >= 0;
        }
        temporary_ = folder_ / ("tmp-" + randomHex(8));
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd_ < 0) temporary_.clear();
        return fd_ >= 0;
    }
    int fd() const { return fd_; }

    /// Gives the file its name; an existing file of that name has the same content and stays.
    /// Returns the problem, if any.
    std::optional<std::string> publish(const std::filesystem::path& target) {
        if (!temporary_.empty()) {
            int rc = ::close(fd_);
            fd_ = -1;
            if (rc != 0) return "cannot write asset";
        }
        for (bool retry = true;; retry = false) {
            int rc = temporary_.empty() ? linkUnnamed(target) : moveNamed(target);
            if (rc == 0 || errno == EEXIST) break;
            if (errno != ENOENT || !retry) return "cannot store asset: " + std::string(std::strerror(errno));
            std::error_code error;
            std::filesystem::create_directories(target.parent_path(), error);
        }
        if (fd_ >= 0) {
            int rc = ::close(fd_);
            fd_ = -1;
            if (rc != 0) return "cannot write asset";
        }
        return std::nullopt;
    }

private:
    int linkUnnamed(const std::filesystem::path& target) {
        std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    }
    int moveNamed(const std::filesystem::path& target) {
        int rc = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (rc == 0) {
            temporary_.clear();
            return 0;
        }
        // A file system without the flag: a link leaves the temporary name for the destructor.
        if (errno == EINVAL) return ::link(temporary_.c_str(), target.c_str());
        return rc;
    }

    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    int fd_ = -1;
};

// Asset copies of one modify run on up to this many threads, each with at least this many files.
constexpr std::size_t assetCopyThreads = 8;
constexpr std::size_t assetsPerCopyThread = 8;

/// Calls work(i) for every i below count, on up to `threads` threads (this one among them).
void forEachIndex(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> helpers = startThreads(threads > 1 ? threads - 1 : 0, run);
    run();
    for (auto& helper : helpers) helper.join();
}

/// A failure of one record that fails its whole atomic group.
struct ItemFailure {
    CKError error;
};

} // namespace

class CKStore::Lease {
public:
    Lease(CKStore& store, std::unique_ptr<CKConnection> connection)
        : store_(store), connection_(std::move(connection)) {}
    ~Lease() {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(std::move(connection_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CKConnection& operator*() { return *connection_; }

private:
    CKStore& store_;
    std::unique_ptr<CKConnection> connection_;
};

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
    std::filesystem::create_directories(assets_, error);
    if (error) throw CKError(Code::networkUnavailable, "cloud directory not reachable: " + error.message());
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

std::optional<CKAccount> CKStore::readAccount(CKConnection& connection, const char* sql, const std::string& key) {
    auto query = connection.query(sql);
    query.bind(1, key);
    if (!query.step()) return std::nullopt;
    CKAccount account;
    account.name = query.text(0);
    account.userRecordName = query.text(1);
    account.emailAddress = query.text(2);
    account.nameComponents.namePrefix = query.optionalText(3);
    account.nameComponents.givenName = query.optionalText(4);
    account.nameComponents.middleName = query.optionalText(5);
    account.nameComponents.familyName = query.optionalText(6);
    account.nameComponents.nameSuffix = query.optionalText(7);
    account.nameComponents.nickname = query.optionalText(8);
    return account;
}

#define ACCOUNT_COLUMNS \
    "SELECT name, user_record_name, email, name_prefix, given_name, middle_name, family_name, name_suffix, nickname " \
    "FROM accounts "

CKAccount CKStore::account(const std::string& name) {
    auto lease = connection();
    if (auto found = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name)) return *found;
    CKTransaction transaction(*lease);
    if (auto found = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name)) return *found;
    CKAccount account;
    account.name = name;
    account.userRecordName = "_" + randomHex(16);
    account.emailAddress = name + "@" + hostName();
    if (name == CKContainer::osLoginName()) account.nameComponents = osUserName(name);
    {
        auto insert = (*lease).query(
            "INSERT INTO accounts(name, user_record_name, email, name_prefix, given_name, middle_name, family_name, "
            "name_suffix, nickname) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, account.name).bind(2, account.userRecordName).bind(3, account.emailAddress);
        bindNameComponents(insert, 4, account.nameComponents);
        insert.run();
    }
    (*lease).query("INSERT OR IGNORE INTO zones(owner, name) VALUES(?, ?)")
        .bind(1, account.userRecordName)
        .bind(2, CKRecordZone::defaultZoneName)
        .run();
    transaction.commit();
    return account;
}

CKAccount CKStore::setUpAccount(const std::string& name, const std::string& emailAddress,
                                const PersonNameComponents& nameComponents) {
    account(name);
    auto lease = connection();
    CKTransaction transaction(*lease);
    if (auto other = readAccount(*lease, ACCOUNT_COLUMNS "WHERE email = ?", emailAddress); other && other->name != name)
        throw CKError(Code::invalidArguments, "e-mail address " + emailAddress + " belongs to another account");
    auto update = (*lease).query(
        "UPDATE accounts SET email = ?, name_prefix = ?, given_name = ?, middle_name = ?, family_name = ?, "
        "name_suffix = ?, nickname = ? WHERE name = ?");
    update.bind(1, emailAddress);
    bindNameComponents(update, 2, nameComponents);
    update.bind(8, name);
    update.run();
    auto result = readAccount(*lease, ACCOUNT_COLUMNS "WHERE name = ?", name);
    transaction.commit();
    return *result;
}

CKUserIdentity CKStore::identity(CKConnection& connection, const std::string& userRecordName,
                                 const std::optional<std::string>& email) {
    auto account = readAccount(connection, ACCOUNT_COLUMNS "WHERE user_record_name = ?", userRecordName);
    CKUserIdentity identity;
    std::optional<std::string> address = email;
    if (!address && account) address = account->emailAddress;
    CKStoreAccess::setIdentity(
        identity, CKRecordID(userRecordName),
        address ? std::optional(CKUserIdentityLookupInfo::fromEmailAddress(*address)) : std::nullopt,
        account ? std::optional(account->nameComponents) : std::nullopt, account.has_value());
    return identity;
}

std::vector<CKRecordZoneID> CKStore::allZones(const CKAccount& account, CKDatabaseScope scope) {
    auto lease = connection();
    std::vector<CKRecordZoneID> zones;
    if (scope == CKDatabaseScope::privateScope) {
        auto query = (*lease).query("SELECT name FROM zones WHERE owner = ? ORDER BY name");
        query.bind(1, account.userRecordName);
        while (query.step()) zones.emplace_back(query.text(0), CKCurrentUserDefaultName);
    } else if (scope == CKDatabaseScope::sharedScope) {
        auto query = (*lease).query(
            "SELECT DISTINCT owner, zone FROM participants WHERE user = ? AND status = 2 AND permission = 3 "
            "AND owner <> user ORDER BY owner, zone");
        query.bind(1, account.userRecordName);
        while (query.step()) zones.emplace_back(query.text(1), query.text(0));
    } else {
        throw CKError(Code::permissionFailure, "the public database is not available");
    }
    return zones;
}

CKZoneRef CKStore::zone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    const std::string& owner = zoneID.ownerName();
    bool own = owner == CKCurrentUserDefaultName || owner == account.userRecordName;
    if (scope == CKDatabaseScope::privateScope) {
        if (!own) throw CKError(Code::zoneNotFound, "zone of another owner is not in the private database");
    } else if (scope == CKDatabaseScope::sharedScope) {
        if (own) throw CKError(Code::zoneNotFound, "own zones are not in the shared database");
    } else {
        throw CKError(Code::permissionFailure, "the public database is not available");
    }
    CKZoneRef ref{own ? account.userRecordName : owner, zoneID.zoneName(),
                  CKRecordZoneID(zoneID.zoneName(), own ? CKCurrentUserDefaultName : owner)};
    auto lease = connection();
    {
        auto query = (*lease).query("SELECT 1 FROM zones WHERE owner = ? AND name = ?");
        query.bind(1, ref.owner).bind(2, ref.name);
        if (!query.step()) throw CKError(Code::zoneNotFound, "zone " + ref.name + " does not exist");
    }
    if (!own) {
        auto query = (*lease).query(
            "SELECT 1 FROM participants WHERE owner = ? AND zone = ? AND user = ? AND status = 2 AND permission = 3");
        query.bind(1, ref.owner).bind(2, ref.name).bind(3, account.userRecordName);
        if (!query.step()) throw CKError(Code::permissionFailure, "no access to zone " + ref.name);
    }
    return ref;
}

void CKStore::saveZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    if (scope != CKDatabaseScope::privateScope)
        throw CKError(Code::permissionFailure, "zones can only be created in the private database");
    const std::string& owner = zoneID.ownerName();
    if (owner != CKCurrentUserDefaultName && owner != account.userRecordName)
        throw CKError(Code::permissionFailure, "zones can only be created for the signed-in user");
    if (zoneID.zoneName().empty()) throw CKError(Code::invalidArguments, "zone name is empty");
    auto lease = connection();
    (*lease).query("INSERT OR IGNORE INTO zones(owner, name) VALUES(?, ?)")
        .bind(1, account.userRecordName)
        .bind(2, zoneID.zoneName())
        .run();
}

void CKStore::deleteZone(const CKAccount& account, CKDatabaseScope scope, const CKRecordZoneID& zoneID) {
    if (scope == CKDatabaseScope::sharedScope) {
        // Leaving: the owner's zone and its share stay; the user's participation ends.
        CKZoneRef ref = zone(account, scope, zoneID);
        auto lease = connection();
        (*lease).query("UPDATE participants SET status = 3 WHERE owner = ? AND zone = ? AND user = ?")
            .bind(1, ref.owner)
            .bind(2, ref.name)
            .bind(3, account.userRecordName)
            .run();
        return;
    }
    CKZoneRef ref = zone(account, scope, zoneID);
    if (ref.name == CKRecordZone::defaultZoneName)
        throw CKError(Code::invalidArguments, "the default zone cannot be deleted");
    auto lease = connection();
    CKTransaction transaction(*lease);
    orphanAssets(*lease,
                 "INSERT OR IGNORE INTO asset_orphans(asset, since) SELECT asset, ? FROM record_assets "
                 "WHERE owner = ? AND zone = ?",
                 ref, nullptr);
    (*lease).query("DELETE FROM zones WHERE owner = ? AND name = ?").bind(1, ref.owner).bind(2, ref.name).run();
    sweepAssets(*lease);
    transaction.commit();
}

std::filesystem::path CKStore::assetPath(const std::string& name) const { return assets_ / name.substr(0, 2) / name; }

std::shared_ptr<CKAsset> CKStore::assetFile(const std::string& name) const {
    if (!isLowerHex(name, 64)) return CKStoreAccess::makeAsset(std::nullopt);
    auto path = assetPath(name);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return CKStoreAccess::makeAsset(std::nullopt);
    return CKStoreAccess::makeAsset(path);
}

std::string CKStore::storeAsset(const CKAsset& asset) {
    if (!asset.fileURL()) throw CKError(Code::assetFileNotFound, "asset without file");
    const std::filesystem::path& source = *asset.fileURL();
    // A file of the store itself is already in place under its content name.
    std::string fileName = source.filename().string();
    std::error_code error;
    if (isLowerHex(fileName, 64) && source.parent_path().parent_path() == assets_ &&
        std::filesystem::exists(assetPath(fileName), error))
        return fileName;

    ReadDescriptor input(source);
    if (input.get() < 0)
        throw CKError(Code::assetFileNotFound, "asset file " + source.string() + ": " + std::strerror(errno));
    AssetCopy copy(assets_);
    if (!copy.open()) {
        int saved = errno;
        throw CKError(saved == ENOSPC ? Code::quotaExceeded : Code::networkFailure,
                      "cannot write asset: " + std::string(std::strerror(saved)));
    }
    DigestContext digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        throw CKError(Code::internalError, "cannot hash asset: out of memory");
    char buffer[1 << 16];
    std::optional<CKError> failure;
    for (;;) {
        ssize_t count = ::read(input.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            failure = CKError(Code::assetFileNotFound, "cannot read asset file " + source.string());
            break;
        }
        if (count == 0) break;
        EVP_DigestUpdate(digest.get(), buffer, static_cast<std::size_t>(count));
        for (ssize_t done = 0; done < count;) {
            ssize_t written = ::write(copy.fd(), buffer + done, static_cast<std::size_t>(count - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                failure = CKError(errno == ENOSPC ? Code::quotaExceeded : Code::networkFailure, "cannot write asset");
                break;
            }
            done += written;
        }
        if (failure) break;
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashSize = 0;
    EVP_DigestFinal_ex(digest.get(), hash, &hashSize);
    if (failure) throw *failure;
    static const char* digits = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < hashSize; ++i) {
        name.push_back(digits[hash[i] >> 4]);
        name.push_back(digits[hash[i] & 15]);
    }
    if (auto problem = copy.publish(assetPath(name))) throw CKError(Code::networkFailure, *problem);
    return name;
}

CKStagedAssets CKStore::stageAssets(std::span<const CKChange> changes) {
    std::vector<const CKAsset*> assets;
    for (const auto& change : changes) {
        if (!change.save) continue;
        for (const auto& [key, value] : CKStoreAccess::values(*change.save)) {
            if (const auto* one = std::get_if<std::shared_ptr<CKAsset>>(&value)) {
                if (*one) assets.push_back(one->get());
            } else if (const auto* list = std::get_if<std::vector<std::shared_ptr<CKAsset>>>(&value)) {
                for (const auto& asset : *list)
                    if (asset) assets.push_back(asset.get());
            }
        }
    }
    std::sort(assets.begin(), assets.end());
    assets.erase(std::unique(assets.begin(), assets.end()), assets.end());
    std::vector<CKStagedAsset> results(assets.size());
    forEachIndex(assets.size(), std::min(assetCopyThreads, assets.size() / assetsPerCopyThread), [&](std::size_t i) {
        try {
            results[i].name = storeAsset(*assets[i]);
        } catch (...) {
            results[i].failure = std::current_exception();
        }
    });
    CKStagedAssets staged;
    staged.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) staged.emplace(assets[i], std::move(results[i]));
    return staged;
}

void CKStore::orphanAssets(CKConnection& connection, const char* sql, const CKZoneRef& zone, const std::string* record) {
    auto query = connection.query(sql);
    query.bind(1, microsecondsNow()).bind(2, zone.owner).bind(3, zone.name);
    if (record) query.bind(4, *record);
    query.run();
}

void CKStore::releaseAssets(CKConnection& connection, const CKZoneRef& zone, const std::string& record,
                            const char* sql) {
    orphanAssets(connection,
                 "INSERT OR IGNORE INTO asset_orphans(asset, since) SELECT asset, ? FROM record_assets "
                 "WHERE owner = ? AND zone = ? AND record = ?",
                 zone, &record);
    connection.query(sql).bind(1, zone.owner).bind(2, zone.name).bind(3, record).run();
}

void CKStore::sweepAssets(CKConnection& connection) {
    std::int64_t now = microsecondsNow();
    std::int64_t last = lastSweep_.load();
    if (now - last < sweepIntervalMicroseconds || !lastSweep_.compare_exchange_strong(last, now)) return;
    std::vector<std::string> candidates;
    {
        auto query = connection.query("SELECT asset FROM asset_orphans WHERE since < ? LIMIT 500");
        query.bind(1, now - orphanGraceMicroseconds);
        while (query.step()) candidates.push_back(query.text(0));
    }
    for (const auto& name : candidates) {
        bool used;
        {
            auto query = connection.query("SELECT 1 FROM record_assets WHERE asset = ? LIMIT 1");
            query.bind(1, name);
            used = query.step();
        }
        if (!used && isLowerHex(name, 64)) {
            std::error_code error;
            std::filesystem::remove(assetPath(name), error);
        }
        connection.query("DELETE FROM asset_orphans WHERE asset = ?").bind(1, name).run();
    }
}

std::shared_ptr<CKRecord> CKStore::fetch(const CKAccount& account, const CKZoneRef& zone, const std::string& recordName) {
    auto lease = connection();
    return load(*lease, account, zone, recordName);
}

std::shared_ptr<CKRecord> CKStore::load(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                        const std::string& recordName, const std::set<std::string>* inPlace) {
    auto query = connection.query(
        "SELECT type, change_tag, created, modified, parent, root, token, fields FROM records "
        "WHERE owner = ? AND zone = ? AND name = ?");
    query.bind(1, zone.owner).bind(2, zone.name).bind(3, recordName);
    if (!query.step()) return nullptr;
    std::string type = query.text(0);
    CKRecordID id(recordName, zone.shown);
    std::shared_ptr<CKRecord> record;
    std::shared_ptr<CKShare> share;
    if (type == CKShare::recordTypeName) {
        share = CKStoreAccess::makeShare(id);
        record = share;
    } else {
        record = std::make_shared<CKRecord>(type, id);
    }
    auto fields = query.blob(7);
    CKStoreAccess::values(*record) = decodeValues(fields, zone.shown, [&](const std::string& name) {
        return inPlace && inPlace->contains(name) ? CKStoreAccess::makeAsset(assetPath(name)) : assetFile(name);
    });
    if (auto parent = query.optionalText(4))
        CKStoreAccess::setParentQuietly(*record, CKReference(CKRecordID(*parent, zone.shown)));
    CKStoreAccess::setServerFields(*record, dateFromMicroseconds(query.integer(2)),
                                   dateFromMicroseconds(query.integer(3)), query.text(1));
    if (share) {
        if (auto root = query.optionalText(5)) CKStoreAccess::rootRecordID(*share) = CKRecordID(*root, zone.shown);
        auto title = share->get<std::string>(CKShare::SystemFieldKey::title).value_or("");
        if (auto token = query.optionalText(6))
            CKStoreAccess::url(*share) =
                std::string(CKShareURLPrefix) + *token + (title.empty() ? std::string() : "#" + percentEncoded(title));
        auto& participants = CKStoreAccess::participants(*share);
        struct Row {
            std::string user;
            std::optional<std::string> email;
            std::int64_t type, status, permission;
        };
        std::vector<Row> rows;
        {
            auto members = connection.query(
                "SELECT user, email, type, status, permission FROM participants "
                "WHERE owner = ? AND zone = ? AND share = ? ORDER BY position");
            members.bind(1, zone.owner).bind(2, zone.name).bind(3, recordName);
            while (members.step())
                rows.push_back({members.text(0), members.optionalText(1), members.integer(2), members.integer(3),
                                members.integer(4)});
        }
        for (const auto& row : rows) {
            auto participant = CKStoreAccess::makeParticipant(
                identity(connection, row.user, row.email), static_cast<CKShareParticipant::Type>(row.type),
                static_cast<Status>(row.status), static_cast<Permission>(row.permission));
            participants.push_back(participant);
            if (row.user == account.userRecordName) CKStoreAccess::currentUser(*share) = participant;
        }
    }
    return record;
}

std::vector<CKOutcome> CKStore::modify(const CKAccount& account, const CKZoneRef& zone,
                                       const std::vector<CKChange>& changes, CKRecordSavePolicy policy, bool atomic,
                                       const CKModifyHooks& hooks) {
    std::vector<CKOutcome> outcomes(changes.size());
    auto lease = connection();
    auto cancelledError = [] { return CKError(Code::operationCancelled); };
    if (atomic) {
        std::size_t failed = changes.size();
        try {
            CKTransaction transaction(*lease);
            // Inside the transaction, so that no sweep of another writer removes a file found in place.
            const CKStagedAssets staged = stageAssets(changes);
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (hooks.cancelled && hooks.cancelled()) {
                    failed = i;
                    throw ItemFailure{cancelledError()};
                }
                try {
                    outcomes[i].saved = apply(*lease, account, zone, changes[i], policy, hooks, staged);
                } catch (...) {
                    failed = i;
                    throw;
                }
                if (hooks.afterWrite) hooks.afterWrite(i + 1);
            }
            sweepAssets(*lease);
            transaction.commit();
        } catch (const ItemFailure& failure) {
            for (std::size_t i = 0; i < changes.size(); ++i) {
                outcomes[i].saved = nullptr;
                outcomes[i].error = i == failed ? failure.error
                                                : CKError(Code::batchRequestFailed,
                                                          "another record of the atomic save failed");
            }
        } catch (const CKError& error) {
            for (auto& outcome : outcomes) {
                outcome.saved = nullptr;
                outcome.error = error;
            }
        }
        return outcomes;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (hooks.cancelled && hooks.cancelled()) {
            outcomes[i].error = cancelledError();
            continue;
        }
        try {
            CKTransaction transaction(*lease);
            const CKStagedAssets staged = stageAssets(std::span(changes).subspan(i, 1));
            outcomes[i].saved = apply(*lease, account, zone, changes[i], policy, hooks, staged);
            sweepAssets(*lease);
            transaction.commit();
        } catch (const ItemFailure& failure) {
            outcomes[i].saved = nullptr;
            outcomes[i].error = failure.error;
        } catch (const CKError& error) {
            outcomes[i].saved = nullptr;
            outcomes[i].error = error;
        }
    }
    return outcomes;
}

std::shared_ptr<CKRecord> CKStore::apply(CKConnection& connection, const CKAccount& account, const CKZoneRef& zone,
                                         const CKChange& change, CKRecordSavePolicy policy,
                                         const CKModifyHooks& hooks, const CKStagedAssets& staged) {
    const CKRecordID& id = change.save ? change.save->recordID() : *change.remove;
    if (hooks.recordFault)
        if (auto code = hooks.recordFault(id)) throw ItemFailure{CKError(*code)};
    if (id.recordName().empty()) throw ItemFailure{CKError(Code::invalidArguments, "record name is empty")};

    if (!change.save) {
        if (zone.owner != account.userRecordName) {
            auto query = connection.query("SELECT type FROM records WHERE owner = ? AND zone = ? AND name = ?");
            query.bind(1, zone.owner).bind(2, zone.name).bind(3, id.recordName());
            if (query.step() && query.text(0) == CKShare::recordTypeName)
                throw ItemFailure{CKError(Code::permissionFailure, "only the owner can delete a share")};
        }
        releaseAssets(connection, zone, id.recordName(), "DELETE FROM records WHERE owner = ? AND zone = ? AND name = ?");
        return nullptr;
    }

    const CKRecord& record = *change.save;
    auto share = dynamic_cast<const CKShare*>(&record);
    if (share && zone.owner != account.userRecordName)
        throw ItemFailure{CKError(Code::permissionFailure, "only the owner can change a share")};
    if (!share && record.recordType() == CKShare::recordTypeName)
        throw ItemFailure{CKError(Code::invalidArguments, "share records must be saved as shares")};

    struct Existing {
        std::string type, changeTag;
        std::int64_t created;
        std::optional<std::string> parent, token;
        std::vector<std::uint8_t> fields;
    };
    std::optional<Existing> existing;
    {
        auto query = connection.query(
            "SELECT type, change_tag, created, parent, token, fields FROM records WHERE owner = ? AND zone = ? AND name = ?");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, id.recordName());
        if (query.step())
            existing = Existing{query.text(0), query.text(1), query.integer(2), query.optionalText(3),
                                query.optionalText(4), query.blob(5)};
    }
    if (existing) {
        if (existing->type != record.recordType())
            throw ItemFailure{CKError(Code::invalidArguments, "record type differs from the stored record's")};
        if (policy == CKRecordSavePolicy::ifServerRecordUnchanged) {
            if (!record.recordChangeTag())
                throw ItemFailure{CKError(Code::serverRecordChanged, "record to insert already exists")};
            if (*record.recordChangeTag() != existing->changeTag)
                throw ItemFailure{CKError(Code::serverRecordChanged, "record was changed on the server")};
        }
    } else if (policy == CKRecordSavePolicy::ifServerRecordUnchanged && record.recordChangeTag()) {
        throw ItemFailure{CKError(Code::unknownItem, "record to update does not exist")};
    }

    // A stored record saved without any change stays as it is, change tag included, so that saving it
    // beside a changed record (a share with its root) does not refuse a later save of a copy loaded before.
    if (existing && !share && policy != CKRecordSavePolicy::allKeys && CKStoreAccess::changedKeys(record).empty() &&
        !CKStoreAccess::parentChanged(record))
        return load(connection, account, zone, id.recordName());

    CKStoredValues values = CKStoreAccess::values(record);
    std::optional<std::string> parent;
    if (record.parent()) {
        if (record.parent()->recordID().zoneID() != record.recordID().zoneID())
            throw ItemFailure{CKError(Code::invalidArguments, "the parent must be in the record's zone")};
        parent = record.parent()->recordID().recordName();
    }
    if (existing && policy == CKRecordSavePolicy::changedKeys) {
        CKStoredValues merged = decodeValues(existing->fields, zone.shown,
                                             [this](const std::string& name) { return assetFile(name); });
        for (const auto& key : CKStoreAccess::changedKeys(record)) {
            auto found = values.find(key);
            if (found == values.end())
                merged.erase(key);
            else
                merged.insert_or_assign(key, found->second);
        }
        values = std::move(merged);
        if (!CKStoreAccess::parentChanged(record)) parent = existing->parent;
    }

    std::set<std::string> assets;
    std::vector<std::uint8_t> fields;
    try {
        fields = encodeValues(values, zone.shown, [&](const CKAsset& asset) {
            auto found = staged.find(&asset);
            if (found != staged.end() && found->second.failure) std::rethrow_exception(found->second.failure);
            std::string name = found != staged.end() ? found->second.name : storeAsset(asset);
            assets.insert(name);
            return name;
        });
    } catch (const CKError& error) {
        throw ItemFailure{error};
    }

    std::optional<std::string> root, token;
    if (share) {
        if (!share->rootRecordID())
            throw ItemFailure{CKError(Code::invalidArguments, "share without root record")};
        if (share->rootRecordID()->zoneID() != record.recordID().zoneID())
            throw ItemFailure{CKError(Code::invalidArguments, "the root record must be in the share's zone")};
        root = share->rootRecordID()->recordName();
        auto query = connection.query("SELECT 1 FROM records WHERE owner = ? AND zone = ? AND name = ?");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, *root);
        if (!query.step()) throw ItemFailure{CKError(Code::unknownItem, "the share's root record does not exist")};
        token = existing && existing->token ? existing->token : std::optional(randomHex(16));
    }

    std::int64_t now = microsecondsNow();
    std::string changeTag = randomHex(8);
    if (existing) {
        releaseAssets(connection, zone, id.recordName(),
                      "DELETE FROM record_assets WHERE owner = ? AND zone = ? AND record = ?");
        auto update = connection.query(
            "UPDATE records SET change_tag = ?, modified = ?, parent = ?, root = ?, token = ?, fields = ? "
            "WHERE owner = ? AND zone = ? AND name = ?");
        update.bind(1, changeTag).bind(2, now);
        bindOptional(update, 3, parent);
        bindOptional(update, 4, root);
        bindOptional(update, 5, token);
        update.bind(6, fields).bind(7, zone.owner).bind(8, zone.name).bind(9, id.recordName());
        update.run();
    } else {
        auto insert = connection.query(
            "INSERT INTO records(owner, zone, name, type, change_tag, created, modified, parent, root, token, fields) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, zone.owner).bind(2, zone.name).bind(3, id.recordName()).bind(4, record.recordType());
        insert.bind(5, changeTag).bind(6, now).bind(7, now);
        bindOptional(insert, 8, parent);
        bindOptional(insert, 9, root);
        bindOptional(insert, 10, token);
        insert.bind(11, fields);
        insert.run();
    }
    for (const auto& asset : assets)
        connection.query("INSERT INTO record_assets(owner, zone, record, asset) VALUES(?, ?, ?, ?)")
            .bind(1, zone.owner)
            .bind(2, zone.name)
            .bind(3, id.recordName())
            .bind(4, asset)
            .run();
    if (share) saveParticipants(connection, zone, *share);
    return load(connection, account, zone, id.recordName(), &assets);
}

void CKStore::saveParticipants(CKConnection& connection, const CKZoneRef& zone, const CKShare& share) {
    const std::string& shareName = share.recordID().recordName();
    std::vector<std::pair<std::string, const CKShareParticipant*>> wanted;
    for (const auto& participant : share.participants()) {
        if (!participant || participant->type() == CKShareParticipant::Type::owner) continue;
        const auto& userID = participant->userIdentity().userRecordID();
        if (!userID) throw ItemFailure{CKError(Code::invalidArguments, "participant without user")};
        if (userID->recordName() == zone.owner) continue;
        bool seen = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == userID->recordName(); });
        if (!seen) wanted.emplace_back(userID->recordName(), participant.get());
    }
    if (wanted.size() + 1 > participantLimit)
        throw ItemFailure{CKError(Code::tooManyParticipants, "a share has at most 100 participants")};

    std::set<std::string> stored;
    {
        auto query = connection.query("SELECT user FROM participants WHERE owner = ? AND zone = ? AND share = ?");
        query.bind(1, zone.owner).bind(2, zone.name).bind(3, shareName);
        while (query.step()) stored.insert(query.text(0));
    }
    connection.query(
            "INSERT OR IGNORE INTO participants(owner, zone, share, user, email, type, status, permission, position) "
            "VALUES(?, ?, ?, ?, NULL, 1, 2, 3, 0)")
        .bind(1, zone.owner)
        .bind(2, zone.name)
        .bind(3, shareName)
        .bind(4, zone.owner)
        .run();
    for (const auto& user : stored) {
        if (user == zone.owner) continue;
        if (std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == user; })) continue;
        connection.query("DELETE FROM participants WHERE owner = ? AND zone = ? AND share = ? AND user = ?")
            .bind(1, zone.owner)
            .bind(2, zone.name)
            .bind(3, shareName)
            .bind(4, user)
            .run();
    }
    std::int64_t position = 1;
    for (const auto& [user, participant] : wanted) {
        auto permission = participant->permission();
        if (permission == Permission::unknown) permission = Permission::readOnly;
        std::optional<std::string> email;
        if (const auto& info = participant->userIdentity().lookupInfo()) email = info->emailAddress();
        if (stored.contains(user)) {
            auto update = connection.query(
                "UPDATE participants SET permission = ?, position = ? WHERE owner = ? AND zone = ? AND share = ? "
                "AND user = ?");
            update.bind(1, std::int64_t(permission)).bind(2, position);
            update.bind(3, zone.owner).bind(4, zone.name).bind(5, shareName).bind(6, user);
            update.run();
        } else {
            auto insert = connection.query(
                "INSERT INTO participants(owner, zone, share, user, email, type, status, permission, position) "
                "VALUES(?, ?, ?, ?, ?, 3, 1, ?, ?)");
            insert.bind(1, zone.owner).bind(2, zone.name).bind(3, shareName).bind(4, user);
            bindOptional(insert, 5, email);
            insert.bind(6, std::int64_t(permission)).bind(7, position);
            insert.run();
        }
        ++position;
    }
}

std::shared_ptr<CKShareParticipant> CKStore::participant(const CKUserIdentityLookupInfo& lookupInfo) {
    auto lease = connection();
    std::optional<CKAccount> account;
    if (lookupInfo.emailAddress())
        account = readAccount(*lease, ACCOUNT_COLUMNS "WHERE email = ?", *lookupInfo.emailAddress());
    else if (lookupInfo.userRecordID())
        account = readAccount(*lease, ACCOUNT_COLUMNS "WHERE user_record_name = ?",
                              lookupInfo.userRecordID()->recordName());
    if (!account) return nullptr;
    CKUserIdentity identity;
    CKStoreAccess::setIdentity(identity, CKRecordID(account->userRecordName), lookupInfo, account->nameComponents, true);
    return CKStoreAccess::makeParticipant(std::move(identity), CKShareParticipant::Type::privateUser, Status::unknown,
                                          Permission::unknown);
}

std::optional<CKStore::Located> CKStore::locateShare(CKConnection& connection, const std::string& url) {
    if (!url.starts_with(CKShareURLPrefix)) return std::nullopt;
    std::string token = url.substr(CKShareURLPrefix.size());
    token = token.substr(0, token.find('#'));
    if (!isLowerHex(token, 32)) return std::nullopt;
    auto query = connection.query("SELECT owner, zone, name FROM records WHERE token = ?");
    query.bind(1, token);
    if (!query.step()) return std::nullopt;
    return Located{query.text(0), query.text(1), query.text(2)};
}

std::shared_ptr<CKShareMetadata> CKStore::shareMetadata(const CKAccount& account, const std::string& url,
                                                        bool fetchRootRecord, const std::string& containerIdentifier) {
    auto lease = connection();
    auto located = locateShare(*lease, url);
    if (!located) throw CKError(Code::unknownItem, "share not found");
    bool own = located->owner == account.userRecordName;
    auto metadata = CKStoreAccess::makeMetadata();
    if (own) {
        CKStoreAccess::participantType(*metadata) = CKShareParticipant::Type::owner;
        CKStoreAccess::participantStatus(*metadata) = Status::accepted;
        CKStoreAccess::participantPermission(*metadata) = Permission::readWrite;
    } else {
        auto query = (*lease).query(
            "SELECT type, status, permission FROM participants WHERE owner = ? AND zone = ? AND share = ? AND user = ?");
        query.bind(1, located->owner).bind(2, located->zone).bind(3, located->name).bind(4, account.userRecordName);
        if (!query.step()) throw CKError(Code::permissionFailure, "not invited to this share");
        CKStoreAccess::participantType(*metadata) = static_cast<CKShareParticipant::Type>(query.integer(0));
        CKStoreAccess::participantStatus(*metadata) = static_cast<Status>(query.integer(1));
        CKStoreAccess::participantPermission(*metadata) = static_cast<Permission>(query.integer(2));
    }
    CKZoneRef zone{located->owner, located->zone,
                   CKRecordZoneID(located->zone, own ? CKCurrentUserDefaultName : located->owner)};
    auto share = std::dynamic_pointer_cast<CKShare>(load(*lease, account, zone, located->name));
    if (!share || !share->rootRecordID()) throw CKError(Code::unknownItem, "share not found");
    CKStoreAccess::containerIdentifier(*metadata) = containerIdentifier;
    CKStoreAccess::share(*metadata) = share;
    CKStoreAccess::rootRecordID(*metadata) = *share->rootRecordID();
    if (fetchRootRecord)
        CKStoreAccess::rootRecord(*metadata) = load(*lease, account, zone, share->rootRecordID()->recordName());
    CKStoreAccess::ownerIdentity(*metadata) = identity(*lease, located->owner, std::nullopt);
    return metadata;
}

std::shared_ptr<CKShare> CKStore::acceptShare(const CKAccount& account, const CKShareMetadata& metadata) {
    if (!metadata.share() || !metadata.share()->url()) throw CKError(Code::invalidArguments, "metadata without share");
    auto lease = connection();
    auto located = locateShare(*lease, *metadata.share()->url());
    if (!located) throw CKError(Code::unknownItem, "share not found");
    bool own = located->owner == account.userRecordName;
    if (!own) {
        CKTransaction transaction(*lease);
        {
            auto query = (*lease).query(
                "SELECT 1 FROM participants WHERE owner = ? AND zone = ? AND share = ? AND user = ?");
            query.bind(1, located->owner).bind(2, located->zone).bind(3, located->name).bind(4, account.userRecordName);
            if (!query.step()) throw CKError(Code::permissionFailure, "not invited to this share");
        }
        (*lease).query("UPDATE participants SET status = 2 WHERE owner = ? AND zone = ? AND share = ? AND user = ?")
            .bind(1, located->owner)
            .bind(2, located->zone)
            .bind(3, located->name)
            .bind(4, account.userRecordName)
            .run();
        transaction.commit();
    }
    CKZoneRef zone{located->owner, located->zone,
                   CKRecordZoneID(located->zone, own ? CKCurrentUserDefaultName : located->owner)};
    return std::dynamic_pointer_cast<CKShare>(load(*lease, account, zone, located->name));
}
