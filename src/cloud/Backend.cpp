/*
 * Runs each asynchronous operation by queuing its blocking work on the concurrent "backend" queue
 * and then hopping to the main queue with the outcome. Exceptions are turned into exception_ptr
 * values so that they can cross from one queue to the other. Queued blocks hold a shared_ptr to
 * the back end, so an instance must already be owned by one, which make() sees to. Object requests
 * skip the queue and go straight to the fetcher, whose loop runs on its own thread.
 */
#include "cloud/Backend.h"

#include "Store.h"
#include "cloud/CloudKitHelpers.h"
#include "cloud/ObjectFetcher.h"
#include "cloud/Participant.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CloudKit.h"
#include "platform/dispatch/Thread.h"

namespace {

const std::string failedToJoinText = "Failed to join repository";

/// Runs the work, giving back its error instead of throwing it.
template <typename Work>
Backend::Error capturingError(Work&& work) {
    // Catches whatever is thrown, not just std::exception types, so no failure of the work escapes
    // into the queue that runs it. A null result means success.
    try {
        work();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

std::shared_ptr<Backend> Backend::make(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store) {
    if (!container) container = CKContainer::defaultContainer();
    if (!store) store = std::make_shared<Store>();
    // The constructor is private, so std::make_shared could not reach it. The shared_ptr must
    // exist before the thread starts, since the thread's block takes a copy of it.
    std::shared_ptr<Backend> backend(new Backend(std::move(container), std::move(store)));
    // The thread holds the back end for the life of the process.
    startThread("object_fetcher", QualityOfService::userInitiated,
                [backend] { backend->fetcher().runObjectFetcher(); });
    return backend;
}

// Members are initialised in the order the class declares them, and fetcher_ comes last, so the
// container and the store are already set when the fetcher receives its reference to this object.
Backend::Backend(std::shared_ptr<CKContainer> container, std::shared_ptr<Store> store)
    : queue("backend", QualityOfService::userInitiated, DispatchQueue::Attributes::concurrent),
      container_(std::move(container)),
      store_(std::move(store)),
      fetcher_(std::make_unique<ObjectFetcher>(*this)) {}

// Defined here because destroying fetcher_ needs the complete ObjectFetcher type, which the header
// only forward-declares.
Backend::~Backend() = default;

void Backend::setAppStateHooks(AppStateHooks newHooks) {
    std::lock_guard hold(hooksLock);
    hooks = std::move(newHooks);
}

Backend::AppStateHooks Backend::appStateHooks() const {
    std::lock_guard hold(hooksLock);
    // Returns a copy, so callers run a hook after the lock is released; a hook may itself set or
    // read the hooks without deadlocking.
    return hooks;
}

void Backend::prefetchObjects(const std::vector<std::string>& ids, const Repository& repository) {
    fetcher_->prefetchObjects(ids, repository);
}

void Backend::fetchObjects(const std::vector<std::string>& ids, const Repository& repository) {
    fetcher_->fetchObjects(ids, repository);
}

void Backend::fetchObjects(const std::vector<std::string>& ids, const Repository& repository,
                           std::function<void(const std::string& id, Error)> callback) {
    fetcher_->fetchObjects(ids, repository, std::move(callback));
}

std::shared_ptr<CKDatabase> Backend::database(const std::string& owner) const {
    // Ownership is decided by the owner name alone: the user's own repositories must carry the
    // CKCurrentUserDefaultName constant, as any other name selects the shared database.
    return owner == CKCurrentUserDefaultName ? container_->privateCloudDatabase() : container_->sharedCloudDatabase();
}

void Backend::loadRepositories(std::function<void(RepositoryList, Error)> callback) {
    queue.async([self = shared_from_this(), callback = std::move(callback)] {
        RepositoryList repositories;
        Error error = capturingError([&] { repositories = self->loadRepositoriesSync(); });
        if (error) repositories.clear();
        DispatchQueue::main().async(
            [callback, repositories = std::move(repositories), error] { callback(repositories, error); });
    });
}

void Backend::fetchRepository(const std::string& name, const std::string& owner,
                              std::function<void(std::shared_ptr<Repository>, Error)> callback) {
    // The name and owner are captured by value, because the caller's strings may be gone by the
    // time the block runs.
    queue.async([self = shared_from_this(), name, owner, callback = std::move(callback)] {
        std::shared_ptr<Repository> repository;
        Error error = capturingError([&] { repository = self->fetchRepositorySync(name, owner); });
        DispatchQueue::main().async([callback, name, repository, error] {
            // After a failure the callback gets a fresh repository holding just the name, not
            // null. If fetching "notes" throws, it receives Repository("notes") and the error, so
            // receivers must test the error, not the pointer.
            callback(error ? std::make_shared<Repository>(name) : repository, error);
        });
    });
}

void Backend::createRepository(const std::string& name,
                               std::function<void(std::shared_ptr<Repository>, Error)> callback) {
    queue.async([self = shared_from_this(), name, callback = std::move(callback)] {
        std::shared_ptr<Repository> repository;
        Error error = capturingError([&] { repository = self->createRepositorySync(name); });
        DispatchQueue::main().async([callback, name, repository, error] {
            callback(error ? std::make_shared<Repository>(name) : repository, error);
        });
    });
}

/// Runs the work on the queue and hands its error, or none, to the callback on the main queue.
template <typename Work>
static void runReportingError(const DispatchQueue& queue, Work work, std::function<void(Backend::Error)> callback) {
    // The queue reference is used only during this call and is not captured. The callback must not
    // be empty, since it is called on success as well as on failure.
    queue.async([work = std::move(work), callback = std::move(callback)]() mutable {
        Backend::Error error = capturingError(work);
        DispatchQueue::main().async([callback, error] { callback(error); });
    });
}

void Backend::joinRepository(const std::string& shareURL, std::function<void(Error)> callback) {
    runReportingError(
        queue,
        [self = shared_from_this(), shareURL] {
            // If the metadata cannot be fetched, the throw skips the acceptance; a failure of
            // either step reaches the same callback.
            auto metadata = fetchShareMetadata(*self->container(), shareURL);
            self->acceptShareSync(metadata);
        },
        std::move(callback));
}

void Backend::deleteRepository(std::shared_ptr<Repository> repository, std::function<void(Error)> callback) {
    runReportingError(
        queue, [self = shared_from_this(), repository] { self->deleteRepositorySync(*repository); },
        std::move(callback));
}

void Backend::addContributor(const std::string& email, std::shared_ptr<Repository> repository,
                             std::function<void(Error)> callback) {
    runReportingError(
        queue, [self = shared_from_this(), email, repository] { self->addContributorSync(email, *repository); },
        std::move(callback));
}

void Backend::removeContributor(const Participant& participant, std::shared_ptr<Repository> repository,
                                std::function<void(Error)> callback) {
    // The participant is copied into the block, while the repository is shared, so the work acts
    // on the very instance the caller passed.
    runReportingError(
        queue,
        [self = shared_from_this(), participant, repository] { self->removeContributorSync(participant, *repository); },
        std::move(callback));
}

void Backend::acceptShare(std::shared_ptr<CKShareMetadata> metadata) {
    queue.async([self = shared_from_this(), metadata] {
        Error error = capturingError([&] { self->acceptShareSync(metadata); });
        // Success is silent here; only a failure goes on to the main queue.
        if (!error) return;
        DispatchQueue::main().async([self, error] {
            // The hooks are read when the report is delivered, so ones set while the share was
            // being accepted are used. The test matters because calling an empty std::function
            // throws.
            if (auto reportError = self->appStateHooks().reportError) reportError(failedToJoinText, error);
        });
    });
}
