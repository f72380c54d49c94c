/*
 * Runs cloud work for one signed-in account on worker threads. Operations and zone changes end up
 * in one private run method, which builds a session on the worker and hands it to the work; test
 * faults are read through that session under their own mutex. The container owns its two databases
 * while they point back weakly, so work handed to a database first checks that the container is
 * still alive. The default container is built once, from settings guarded by a separate mutex.
 */
#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKSession.h"
#include "platform/cloudkit/CKStore.h"
#include "platform/cloudkit/CKWorkers.h"
#include "platform/dispatch/Thread.h"
#include "platform/user/HomeDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

struct DefaultConfiguration {
    std::mutex mutex;
    std::optional<std::filesystem::path> directory;
    std::optional<std::string> accountName;
};

// A function-local static exists from its first use, so configure() works even while other static
// objects are still being initialised.
DefaultConfiguration& defaultConfiguration() {
    static DefaultConfiguration configuration;
    return configuration;
}

} // namespace

void CKFaults::failNextOperation(CKError::Code code, std::optional<std::string> serverDescription) {
    std::lock_guard lock(mutex_);
    nextOperation_ = CKError(code, std::move(serverDescription));
}

void CKFaults::failRecord(const CKRecordID& recordID, CKError::Code code) {
    std::lock_guard lock(mutex_);
    records_[recordID] = code;
}

void CKFaults::clearRecordFailures() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void CKFaults::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void CKFaults::setSignedOut(bool signedOut) {
    std::lock_guard lock(mutex_);
    signedOut_ = signedOut;
}

bool CKFaults::signedOut() const {
    std::lock_guard lock(mutex_);
    return signedOut_;
}

void CKFaults::crashDuringNextSave(std::size_t afterRecords) {
    std::lock_guard lock(mutex_);
    crashAfter_ = afterRecords;
}

std::optional<CKError> CKSession::startError() {
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(faults_.mutex_);
        delay = faults_.delay_;
    }
    // Sleeps with the mutex released, so setters and other sessions are not held up for the length
    // of the delay. The lock is then taken afresh, so a fault set during the sleep still counts.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard lock(faults_.mutex_);
    // Checked before the one-time fault, which therefore stays armed while the account is signed
    // out.
    if (faults_.signedOut_) return CKError(CKError::Code::notAuthenticated);
    if (faults_.nextOperation_) {
        auto error = std::move(faults_.nextOperation_);
        // A moved-from optional still holds a value, so without the reset the fault would fire
        // again for the next operation.
        faults_.nextOperation_.reset();
        return error;
    }
    return std::nullopt;
}

// Only reads the fault, so the record keeps failing on later calls until clearRecordFailures().
std::optional<CKError::Code> CKSession::recordFault(const CKRecordID& recordID) {
    std::lock_guard lock(faults_.mutex_);
    auto found = faults_.records_.find(recordID);
    if (found == faults_.records_.end()) return std::nullopt;
    return found->second;
}

// Copies and clears the count under one lock, so of several saves running at once just one gets
// it.
std::optional<std::size_t> CKSession::takeCrashPoint() {
    std::lock_guard lock(faults_.mutex_);
    auto point = faults_.crashAfter_;
    faults_.crashAfter_.reset();
    return point;
}

std::filesystem::path CKContainer::defaultDirectory() {
    // An empty variable counts as unset, here and in the checks below. The server URL is returned
    // as a path too, so the result need not name a folder.
    if (const char* server = std::getenv("VORLANE_CLOUD_URL"); server && *server) return server;
    if (const char* chosen = std::getenv("VORLANE_CLOUD_DIRECTORY"); chosen && *chosen) return chosen;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::filesystem::path(data) / "vorlane" / "cloud";
    // Never a shared folder such as /tmp: other users could read or replace the cloud there.
    auto home = homeDirectory();
    if (!home) throw std::runtime_error("Cannot find the cloud directory: the user has no home directory");
    return *home / ".local" / "share" / "vorlane" / "cloud";
}

std::string CKContainer::defaultAccountName() {
    if (const char* chosen = std::getenv("VORLANE_CLOUD_ACCOUNT"); chosen && *chosen) return chosen;
    return osLoginName();
}

std::string CKContainer::osLoginName() {
    // getpwuid returns null for a user id without an entry in the user database; id 1000 then
    // gives "user1000".
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return entry->pw_name;
    return "user" + std::to_string(getuid());
}

// Sets both values under one lock, so the default container never pairs the directory of one call
// with the account of another. Once that container exists, a call no longer affects it.
void CKContainer::configure(std::filesystem::path directory, std::string accountName) {
    auto& configuration = defaultConfiguration();
    std::lock_guard lock(configuration.mutex);
    configuration.directory = std::move(directory);
    configuration.accountName = std::move(accountName);
}

std::shared_ptr<CKContainer> CKContainer::defaultContainer() {
    // The language runs this initialiser once even when several threads arrive together. If it
    // throws, nothing is stored and the next call tries again.
    static std::shared_ptr<CKContainer> container = [] {
        auto& configuration = defaultConfiguration();
        std::lock_guard lock(configuration.mutex);
        return open(configuration.directory.value_or(defaultDirectory()),
                    configuration.accountName.value_or(defaultAccountName()));
    }();
    return container;
}

std::shared_ptr<CKContainer> CKContainer::open(std::filesystem::path directory, std::string accountName) {
    // The databases need a weak pointer to the container, which is available only once a shared
    // pointer owns it, so they are made after the constructor has returned. Plain new is used
    // because make_shared cannot reach the private constructors.
    auto container = std::shared_ptr<CKContainer>(new CKContainer(std::move(directory), std::move(accountName)));
    container->private_ = std::shared_ptr<CKDatabase>(new CKDatabase(container, CKDatabaseScope::privateScope));
    container->shared_ = std::shared_ptr<CKDatabase>(new CKDatabase(container, CKDatabaseScope::sharedScope));
    return container;
}

CKContainer::CKContainer(std::filesystem::path directory, std::string accountName)
    : store_(std::make_shared<CKStore>(makeStoreBackend(directory))),
      accountName_(std::move(accountName)) {}

CKContainer::~CKContainer() = default;

const std::string& CKContainer::containerIdentifier() const {
    static const std::string identifier = "iCloud.local.vorlane";
    return identifier;
}

const std::filesystem::path& CKContainer::directory() const { return store_->directory(); }

CKAccount CKContainer::account() const { return store_->account(accountName_); }

CKAccount CKContainer::setUpAccount(const std::filesystem::path& directory, const std::string& name,
                                    const std::string& email, const PersonNameComponents& components) {
    return CKStore(makeStoreBackend(directory)).setUpAccount(name, email, components);
}

void CKContainer::add(const std::shared_ptr<CKOperation>& operation) {
    auto scope = CKDatabaseScope::privateScope;
    // A null operation fails the cast and is then ignored by start(). Only the scope comes from
    // the operation's database; the session still belongs to this container.
    if (auto databaseOperation = std::dynamic_pointer_cast<CKDatabaseOperation>(operation);
        databaseOperation && databaseOperation->database)
        scope = databaseOperation->database->databaseScope();
    start(operation, scope);
}

void CKContainer::start(const std::shared_ptr<CKOperation>& operation, CKDatabaseScope scope) {
    if (operation)
        run(
            scope, [operation](CKSession& session) { operation->run(session); }, operation->qualityOfService);
}

namespace {

/// The error of work handed to a database whose container no longer exists.
CKError containerGone() {
    return CKError(CKError::Code::badContainer, "the container of the database no longer exists");
}

} // namespace

void CKDatabase::add(const std::shared_ptr<CKDatabaseOperation>& operation) {
    if (!operation) return;
    if (auto owner = container_.lock()) return owner->start(operation, scope_);
    // Completed all the same, on a store thread as always: its waiters would hang otherwise.
    runOnStoreThread([operation] { operation->finish(containerGone()); });
}

void CKDatabase::save(const CKRecordZone& zone,
                      std::function<void(std::optional<CKRecordZone>, std::optional<CKError>)> completionHandler) {
    // On success the completion gets the caller's zone back, not one read from the store.
    changeZone(zone.zoneID(), false, [zone, completionHandler](std::optional<CKError> error) {
        if (completionHandler) completionHandler(error ? std::nullopt : std::optional(zone), error);
    });
}

void CKDatabase::deleteRecordZone(
    const CKRecordZoneID& zoneID,
    std::function<void(std::optional<CKRecordZoneID>, std::optional<CKError>)> completionHandler) {
    changeZone(zoneID, true, [zoneID, completionHandler](std::optional<CKError> error) {
        if (completionHandler) completionHandler(error ? std::nullopt : std::optional(zoneID), error);
    });
}

void CKDatabase::changeZone(const CKRecordZoneID& zoneID, bool remove,
                            std::function<void(std::optional<CKError>)> done) {
    auto owner = container_.lock();
    if (!owner) return runOnStoreThread([done] { done(containerGone()); });
    owner->run(scope_, [scope = scope_, zoneID, remove, done](CKSession& session) {
        std::optional<CKError> error = session.startError();
        if (!error) {
            try {
                if (remove)
                    session.store().deleteZone(session.account(), scope, zoneID);
                else
                    session.store().saveZone(session.account(), scope, zoneID);
            } catch (const CKError& failure) {
                error = failure;
            }
        }
        // Called outside the try block, so a CKError thrown by the completion is not taken for a
        // failed zone change and reported a second time.
        done(error);
    });
}

void CKContainer::run(CKDatabaseScope scope, std::function<void(CKSession&)> call, QualityOfService qos) {
    // The work owns the container until it ends, since the session reads the container's faults by
    // reference. This needs a container already held by a shared pointer, as open() ensures.
    auto self = shared_from_this();
    auto work = [self, call = std::move(call), scope] {
        CKSession session(self->store_, self->accountName_, scope, self->faults_, self->containerIdentifier());
        call(session);
    };
    // Background work gets a thread of its own at lower priority, which a pooled thread could not drop again.
    if (qos == QualityOfService::background)
        startThread("cloudkit", qos, std::move(work));
    else
        runOnStoreThread(std::move(work));
}
