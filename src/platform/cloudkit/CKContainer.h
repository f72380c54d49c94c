#pragma once

#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKOperation.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKShare.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CKContainer;
class CKStore;
class CKSession;

/// The scope of a database, with CloudKit's raw values.
enum class CKDatabaseScope : int { publicScope = 1, privateScope = 2, sharedScope = 3 };

/// One database of the signed-in user: the private one (own zones) or the shared one (zones of
/// other owners whose share the user accepted, under the owner's user record name).
class CKDatabase : public std::enable_shared_from_this<CKDatabase> {
public:
    CKDatabaseScope databaseScope() const { return scope_; }

    /// Starts the operation; its callbacks run on the store's threads.
    void add(const std::shared_ptr<CKDatabaseOperation>& operation);

    /// Creates the zone (saving an existing zone succeeds); the completion gets the zone or the error.
    void save(const CKRecordZone& zone,
              std::function<void(std::optional<CKRecordZone>, std::optional<CKError>)> completionHandler);
    /// Deletes the zone with everything in it; in the shared database the user leaves the share instead
    /// and the owner's data stays.
    void deleteRecordZone(const CKRecordZoneID& zoneID,
                          std::function<void(std::optional<CKRecordZoneID>, std::optional<CKError>)> completionHandler);

    std::shared_ptr<CKContainer> container() const { return container_.lock(); }

private:
    friend class CKContainer;
    CKDatabase(std::weak_ptr<CKContainer> container, CKDatabaseScope scope)
        : container_(std::move(container)),
          scope_(scope) {}
    void changeZone(const CKRecordZoneID& zoneID, bool remove, std::function<void(std::optional<CKError>)> done);

    std::weak_ptr<CKContainer> container_;
    CKDatabaseScope scope_;
};

/// A user account of the local cloud.
struct CKAccount {
    /// The name a process signs in with (the OS user's login name for the default account).
    std::string name;
    /// CloudKit style: "_" and 32 lower-case hexadecimal digits.
    std::string userRecordName;
    std::string emailAddress;
    PersonNameComponents nameComponents;
};

/// Faults that tests make the store report.
class CKFaults {
public:
    /// The next operation started fails as a whole with the code, doing nothing.
    void failNextOperation(CKError::Code code, std::optional<std::string> serverDescription = std::nullopt);
    /// Every read or write of the record fails with the code until cleared.
    void failRecord(const CKRecordID& recordID, CKError::Code code);
    void clearRecordFailures();
    /// Each operation waits this long before it starts its work.
    void setDelay(std::chrono::milliseconds delay);
    /// A signed-out account makes every operation fail with notAuthenticated.
    void setSignedOut(bool signedOut);
    bool signedOut() const;
    /// The next atomic save ends the process, as a crash would, after writing this many records
    /// inside its transaction.
    void crashDuringNextSave(std::size_t afterRecords);

private:
    friend class CKSession;
    friend class CKContainer;
    mutable std::mutex mutex_;
    std::optional<CKError> nextOperation_;
    std::map<CKRecordID, CKError::Code> records_;
    std::chrono::milliseconds delay_{0};
    bool signedOut_ = false;
    std::optional<std::size_t> crashAfter_;
};

/// The cloud container: a cloud directory (SQLite database and asset folder) seen through one
/// signed-in account. Every container on the same directory, in any process, sees the same cloud.
class CKContainer : public std::enable_shared_from_this<CKContainer> {
public:
    /// The application's container: the directory and account given to configure(), else the
    /// default directory and the OS user's account.
    static std::shared_ptr<CKContainer> defaultContainer();
    /// Chooses the default container's directory and account; only before its first use.
    static void configure(std::filesystem::path directory, std::string accountName);
    /// A container on the directory signed in as the account (made on first use).
    static std::shared_ptr<CKContainer> open(std::filesystem::path directory, std::string accountName);

    /// $VORLANE_CLOUD_URL (a PostgreSQL server that several machines share, "postgresql://host/db"),
    /// else $VORLANE_CLOUD_DIRECTORY, else $XDG_DATA_HOME/vorlane/cloud, else ~/.local/share/vorlane/cloud
    /// (the home directory from the user database when HOME is unset); throws std::runtime_error
    /// when the user has no home directory.
    static std::filesystem::path defaultDirectory();
    /// $VORLANE_CLOUD_ACCOUNT (a second user on the machine), else the OS user's login name.
    static std::string defaultAccountName();
    /// The OS user's login name.
    static std::string osLoginName();

    ~CKContainer();

    const std::string& containerIdentifier() const;
    std::shared_ptr<CKDatabase> privateCloudDatabase() const { return private_; }
    std::shared_ptr<CKDatabase> sharedCloudDatabase() const { return shared_; }

    /// Starts a container operation; a database operation runs on its database (private when none).
    void add(const std::shared_ptr<CKOperation>& operation);

    const std::filesystem::path& directory() const;
    /// The signed-in account.
    CKAccount account() const;
    /// Makes or updates an account of the cloud directory (e.g. the e-mail and name of a second user).
    static CKAccount setUpAccount(const std::filesystem::path& directory, const std::string& name,
                                  const std::string& emailAddress, const PersonNameComponents& nameComponents);
    CKFaults& faults() { return faults_; }

private:
    CKContainer(std::filesystem::path directory, std::string accountName);
    void start(const std::shared_ptr<CKOperation>& operation, CKDatabaseScope scope);
    /// Runs the work on a store thread with a session of this container.
    void run(CKDatabaseScope scope, std::function<void(CKSession&)> work,
             QualityOfService qos = QualityOfService::default_);

    friend class CKDatabase;
    std::shared_ptr<CKStore> store_;
    std::string accountName_;
    std::shared_ptr<CKDatabase> private_;
    std::shared_ptr<CKDatabase> shared_;
    CKFaults faults_;
};

/// A participant made without a store, for tests of code that reads participants.
std::shared_ptr<CKShareParticipant>
makeShareParticipant(std::optional<PersonNameComponents> nameComponents, std::optional<std::string> emailAddress,
                     CKShareParticipant::Type type, CKShareParticipant::AcceptanceStatus status,
                     CKShareParticipant::Permission permission = CKShareParticipant::Permission::readWrite,
                     bool hasiCloudAccount = true);
