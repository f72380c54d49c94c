/*
 * Keeps the repositories, the selection and the event receivers, and runs the operations on them
 * against the back end. An operation such as createRepository changes the local map first, posts
 * an event so that the change shows at once, and then calls the back end; its completion reports a
 * failure and loads again, so that the cloud's answer replaces the local guess. Events and pushed
 * updates pass through the main dispatch queue and so take effect only after the caller has moved
 * on. appState() builds the one shared instance on first use, and configure() has to run before
 * that.
 */
#include "cloud/AppState.h"

#include "Core/TextError.h"
#include "Core/TextUtilities.h"
#include "Core/Trace.h"
#include "Store.h"
#include "platform/cloudkit/CKContainer.h"
#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

/// What configure() chose for appState(), and whether appState() has been made.
struct Configuration {
    // Guards both fields below; configure() and appState() may race on different threads.
    std::mutex mutex;
    // Without a value, appState() uses Store::defaultRoot().
    std::optional<std::filesystem::path> cacheRoot;
    // Goes from false to true once and is never reset, so configure() is refused from then on.
    bool made = false;
};

// A function-local static is made on first call, so this works even when it is called while other
// globals are still being initialized.
Configuration& configuration() {
    static Configuration value;
    return value;
}

/// The identity of the participant's share participant; null when it has none.
const CKUserIdentity* userIdentityOf(const Participant& participant) {
    // The pointer is borrowed from the participant's data, so it must not be kept longer than that
    // data lives.
    return participant.shareParticipant ? &participant.shareParticipant->userIdentity() : nullptr;
}

// The value 0 to 15 of a hexadecimal digit in either case, or -1 for any other character, which
// percentDecoded() uses as its test.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The text with each "%" and two hexadecimal digits replaced by that byte; other "%" stay.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length is tested before the two digits are read, so a "%" too near the end, as in
        // "50%" or "%4", is copied like any other character.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            // For "%2F" this gives 2 * 16 + 15 = 47, the byte "/". Bytes are decoded singly, so a
            // UTF-8 character written as "%C3%A9" comes out as its two bytes.
            decoded.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            // Skips the two digits; the loop's own step skips the "%".
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

} // namespace

// Throws TextError once appState() has started to build the instance, and then changes neither
// setting.
void AppState::configure(std::filesystem::path cacheRoot, std::filesystem::path cloudDirectory,
                         std::string accountName) {
    auto& config = configuration();
    // Held to the end, so that appState() cannot mark the state as made between the check and the
    // new settings.
    std::lock_guard hold(config.mutex);
    if (config.made) throw TextError("The application state is already in use");
    config.cacheRoot = std::move(cacheRoot);
    CKContainer::configure(std::move(cloudDirectory), std::move(accountName));
}

AppState& appState() {
    // Never destroyed: the back end's threads and queued deliveries use it until the process ends.
    static std::shared_ptr<AppState>* const state = [] {
        // The static's initializer runs once even when several threads make the first call; the
        // others wait for it.
        std::optional<std::filesystem::path> cacheRoot;
        {
            auto& config = configuration();
            std::lock_guard hold(config.mutex);
            // Set before the store and back end exist: a configure() call during their
            // construction would come too late to affect them.
            config.made = true;
            cacheRoot = config.cacheRoot;
        }
        // Built outside the block above, so the configuration mutex is not held while the store is
        // set up.
        auto store = std::make_shared<Store>(cacheRoot ? *cacheRoot : Store::defaultRoot());
        auto backend = Backend::make(CKContainer::defaultContainer(), store);
        // connectBackend() has to wait until a shared_ptr owns the object, because
        // weak_from_this() gives an empty pointer before that, as it would in the constructor.
        auto* made = new std::shared_ptr<AppState>(new AppState(std::move(backend), std::move(store)));
        (*made)->connectBackend();
        return made;
    }();
    return **state;
}

// The selection starts as an empty Repository, not null, because the methods below read
// selectedRepository_->url without a null check.
AppState::AppState(std::shared_ptr<Backend> backend, std::shared_ptr<Store> store)
    : backend_(std::move(backend)),
      store_(std::move(store)),
      selectedRepository_(std::make_shared<Repository>()) {}

void AppState::connectBackend() {
    // The state owns the back end and the back end holds these hooks, so a strong pointer here
    // would form a cycle. Each hook locks the weak pointer and does nothing when the state is
    // gone.
    std::weak_ptr<AppState> weak = weak_from_this();
    Backend::AppStateHooks hooks;
    hooks.update = [weak](std::shared_ptr<Repository> repository) {
        if (auto self = weak.lock()) self->update(std::move(repository));
    };
    hooks.reportError = [weak](const std::string& what, Error error) {
        if (auto self = weak.lock()) self->reportError(what, std::move(error));
    };
    hooks.objectsLoaded = [weak](const std::set<std::string>& ids) {
        if (auto self = weak.lock()) self->post(Event::ObjectsLoaded{ids});
    };
    backend_->setAppStateHooks(std::move(hooks));
}

// Event bus

void AppState::registerDelegate(const std::shared_ptr<EventDelegate>& delegate) {
    // Held weakly, so registering does not keep a receiver alive. Duplicates are not filtered: a
    // delegate registered twice handles each event twice.
    registry_.push_back(WeakEventDelegate{delegate});
}

void AppState::post(Event event) {
    // Queued even on the main thread, so that no receiver runs inside the caller.
    DispatchQueue::main().async([self = shared_from_this(), event = std::move(event)] { self->deliver(event); });
}

void AppState::deliver(const Event& event) {
    // The registry is pruned here, so a receiver needs no call to unregister.
    std::erase_if(registry_, [](const WeakEventDelegate& entry) { return entry.value.expired(); });
    // A copy, so that receivers may register others while they handle the event.
    const std::vector<WeakEventDelegate> receivers = registry_;
    for (const auto& entry : receivers) {
        // Locked just before its turn: a receiver destroyed by an earlier one is skipped, and one
        // being called stays alive until it returns.
        if (auto delegate = entry.value.lock()) delegate->handle(event);
    }
}

// State changes

void AppState::update(std::shared_ptr<Repository> repository) {
    // Pushes call this on a connection's worker while the main thread reads the state: the whole
    // change runs as one main-queue item. Nothing waits for it, so no worker can deadlock on a
    // main thread that waits for that worker.
    DispatchQueue::main().async(
        [self = shared_from_this(), repository = std::move(repository)] { self->applyUpdate(repository); });
}

// Swaps in the new instance for its url, or adds it when the url is new. The view state lives on
// the instance, so it is carried over before the old one is replaced.
void AppState::applyUpdate(std::shared_ptr<Repository> repository) {
    const std::string url = repository->url;
    auto found = repositories_.find(url);
    if (found != repositories_.end() && found->second) repository->state = found->second->state;
    repositories_[url] = repository;
    // The map and the selection must name the same instance, otherwise the views would go on
    // reading the old one.
    if (selectedRepository_->url == url) selectedRepository_ = repository;
    post(Event::RepositoryModified{url});
}

// No url clears the selection. An unknown url also selects an empty Repository, yet the event
// still carries the url that was asked for.
void AppState::select(const std::optional<std::string>& url) {
    if (url && *url == selectedRepository_->url) return;
    auto found = url ? repositories_.find(*url) : repositories_.end();
    if (found == repositories_.end()) {
        selectedRepository_ = std::make_shared<Repository>();
    } else {
        selectedRepository_ = found->second;
        prefetchSelectedRepository(*url);
    }
    post(Event::RepositorySelected{url});
}

void AppState::prefetchSelectedRepository(const std::string& url) {
    auto found = repositories_.find(url);
    if (found == repositories_.end()) return;
    backend_->prefetchObjects(prefetchOrder(*found->second), *found->second);
}

// Sets the fetch order: the first-parent history from the head, each commit followed by its tree,
// then tags, other commits and other trees. With head C2 (tree T2), its parent C1 (tree T1) and a
// side commit S, the result is C2, T2, C1, T1, the tags, S, then the remaining trees.
std::vector<std::string> prefetchOrder(const Repository& repository) {
    std::vector<std::string> ids;
    std::unordered_set<std::string> listed;
    std::unordered_set<std::string> walked;
    // A head that is not among the commits ends the walk at once, leaving just the three maps to
    // list.
    std::string id = repository.headCommit();
    for (;;) {
        auto commit = repository.commits.find(id);
        // A stored outline may lead back to a commit already walked.
        if (commit == repository.commits.end() || !walked.insert(id).second) break;
        ids.push_back(id);
        ids.push_back(commit->second.tree);
        listed.insert(id);
        listed.insert(commit->second.tree);
        if (commit->second.parents.empty()) break;
        // Only the first parent is followed; commits reached through a merge's other parents are
        // added by appendRest.
        id = commit->second.parents.front();
    }
    auto appendRest = [&](const auto& map) {
        for (const auto& [key, value] : map) {
            // The insert both tests and records, so nothing the walk listed is added again.
            if (listed.insert(key).second) ids.push_back(key);
        }
    };
    appendRest(repository.tags);
    appendRest(repository.commits);
    appendRest(repository.trees);
    return ids;
}

// Repository operations

void AppState::loadRepositories() {
    // The callback holds a strong pointer, so the state outlives the request, as in the other
    // operations here.
    backend_->loadRepositories([self = shared_from_this()](Backend::RepositoryList repositories, Error error) {
        self->didLoadRepositories(repositories, error);
    });
}

void AppState::reloadRepository(const std::shared_ptr<Repository>& repository) {
    backend_->fetchRepository(repository->name, repository->owner,
                              [self = shared_from_this()](std::shared_ptr<Repository> reloaded, Error error) {
                                  self->didReloadRepository(reloaded, error);
                              });
}

void AppState::createRepository(const std::string& name) {
    // Stands in for the repository under the url its name gives, until didCreateRepository() swaps
    // or removes it.
    auto placeholder = std::make_shared<Repository>(name);
    repositories_[placeholder->url] = placeholder;
    post(Event::RepositoryAdded{placeholder});
    backend_->createRepository(
        name, [self = shared_from_this(), name, placeholder](std::shared_ptr<Repository> created, Error error) {
            self->didCreateRepository(created, error, name, placeholder);
        });
}

void AppState::joinRepository(const std::string& shareURL) {
    // A link without a name gets no placeholder; the repository then appears with the load that
    // follows the join.
    if (auto name = shareLinkName(shareURL)) {
        auto placeholder = std::make_shared<Repository>(*name);
        repositories_[placeholder->url] = placeholder;
        post(Event::RepositoryAdded{placeholder});
    }
    backend_->joinRepository(shareURL, [self = shared_from_this()](Error error) { self->didJoinRepository(error); });
}

void AppState::deleteRepository(const std::string& url) {
    auto found = repositories_.find(url);
    if (found == repositories_.end()) return;
    // This copy keeps the repository alive after the erase, for the event, the back end call and
    // the completion.
    std::shared_ptr<Repository> repository = found->second;
    repositories_.erase(found);
    post(Event::RepositoryDeleted{repository->url});
    // Comes after the erase, so the selection does not stay on a repository that is no longer in
    // the map.
    if (url == selectedRepository_->url) select(std::nullopt);
    backend_->deleteRepository(repository, [self = shared_from_this(), repository](Error error) {
        self->didDeleteRepository(error, repository);
    });
}

void AppState::addContributor(const std::string& email, const std::shared_ptr<Repository>& repository) {
    auto& participants = repository->participants;
    bool listed = std::any_of(participants.begin(), participants.end(),
                              [&](const Participant& participant) { return participant.email == email; });
    // Shown as pending before the cloud has answered; an email already listed adds no second entry
    // but is still sent to the back end.
    if (!listed) {
        Participant invited;
        invited.email = email;
        invited.status = Participant::Status::pending;
        participants.push_back(std::move(invited));
    }
    backend_->addContributor(email, repository, [self = shared_from_this(), email, repository](Error error) {
        self->didAddContributor(error, email, repository);
    });
    post(Event::ParticipantsModified{});
}

void AppState::removeContributor(const Participant& participant, const std::shared_ptr<Repository>& repository) {
    const CKUserIdentity* identity = userIdentityOf(participant);
    std::erase_if(repository->participants, [&](const Participant& entry) {
        const CKUserIdentity* other = userIdentityOf(entry);
        // Two identities are compared by value; an entry with an identity never matches one
        // without.
        return identity && other ? *identity == *other : identity == other;
    });
    backend_->removeContributor(participant, repository,
                                [self = shared_from_this(), participant, repository](Error error) {
                                    self->didRemoveContributor(error, participant, repository);
                                });
    post(Event::ParticipantsModified{});
}

// Completions

void AppState::didLoadRepositories(const Backend::RepositoryList& repositories, Error error) {
    if (error) {
        reportError("Failed to load repositories", error);
        return;
    }
    RepositoryMap loaded;
    for (const auto& repository : repositories) loaded[repository->url] = repository;
    // Replaces the whole map, so a placeholder missing from the loaded list disappears here. On an
    // error the early return leaves the old map as it was.
    repositories_ = std::move(loaded);
    // The views read the selected instance: it follows the load, keeping the user's branch and tab.
    auto selected = repositories_.find(selectedRepository_->url);
    // A selection with an empty id is not carried over, nor is one missing from the load;
    // selectedRepository_ then keeps its present instance.
    const bool reselected = !selectedRepository_->id.empty() && selected != repositories_.end();
    if (reselected) {
        selected->second->state = selectedRepository_->state;
        selectedRepository_ = selected->second;
    }
    post(Event::RepositoriesModified{});
    // Queued after RepositoriesModified, so receivers learn of the new list before the change to
    // the selected entry.
    if (reselected) post(Event::RepositoryModified{selectedRepository_->url});
}

void AppState::didReloadRepository(const std::shared_ptr<Repository>& repository, Error error) {
    if (error) {
        reportError("Failed to load " + ::quoted(repository->name), error);
        return;
    }
    // What another process pushed is in the cloud only: without a fetch the selected
    // repository's lists would show its new commits as placeholders for good.
    if (repository->url == selectedRepository_->url) backend_->prefetchObjects(prefetchOrder(*repository), *repository);
    // Goes through the main queue like a push, and applyUpdate() then moves the selection to this
    // new instance.
    update(repository);
}

void AppState::didCreateRepository(const std::shared_ptr<Repository>& created, Error error, const std::string& name,
                                   const std::shared_ptr<Repository>& placeholder) {
    if (error) {
        reportError("Failed to create " + ::quoted(name), error);
    } else if (created->url == placeholder->url) {
        repositories_[created->url] = created;
        post(Event::RepositoryModified{created->url});
    } else {
        repositories_.erase(placeholder->url);
        repositories_[created->url] = created;
        post(Event::RepositoriesModified{});
    }
    // Runs after a failure too: the load replaces the map and so drops the placeholder of a
    // repository that was not created.
    loadRepositories();
}

void AppState::didJoinRepository(Error error) {
    if (error) reportError("Failed to join repository", error);
    loadRepositories();
}

void AppState::didDeleteRepository(Error error, const std::shared_ptr<Repository>& repository) {
    if (error) reportError("Failed to delete " + ::quoted(repository->name), error);
    // After a failed deletion, this load brings back the entry that deleteRepository() had already
    // taken out.
    loadRepositories();
}

void AppState::didAddContributor(Error error, const std::string& email, const std::shared_ptr<Repository>& repository) {
    if (error) reportError("Failed to add contributor " + ::quoted(email), error);
    // Reloads on success and failure alike, so the fetched participants replace the pending entry
    // added locally.
    reloadRepository(repository);
}

void AppState::didRemoveContributor(Error error, const Participant& participant,
                                    const std::shared_ptr<Repository>& repository) {
    if (error)
        reportError("Failed to delete contributor " + (participant.email ? ::quoted(*participant.email) : ""), error);
    reloadRepository(repository);
}

// Failures

void AppState::reportError(const std::string& what, Error error) {
    if (error) {
        try {
            // An exception_ptr can be inspected only by throwing it again and catching it by type.
            std::rethrow_exception(error);
        } catch (const CKError& failure) {
            auto server = failure.userInfo().find(CKErrorServerDescriptionKey);
            if (server != failure.userInfo().end()) {
                error = std::make_exception_ptr(TextError(server->second));
            } else if (failure.code() == CKError::Code::notAuthenticated) {
                trace(TraceModule::error, what);
                // Takes the place of ShowError: the return skips the general report below. A
                // signed-out error that has a server description does not get here.
                post(Event::ShowSignedOut{});
                return;
            } else if (auto text = cloudErrorText(failure.code())) {
                error = std::make_exception_ptr(TextError(*text));
            }
        } catch (...) {
            // Any other error is shown as it is.
        }
    }
    trace(TraceModule::error, what + ": " + errorDescription(error));
    post(Event::ShowError{what, error});
}

// No value for a code outside the list tells reportError() to keep the original error.
std::optional<std::string> cloudErrorText(CKError::Code code) {
    using Code = CKError::Code;
    switch (code) {
    case Code::internalError:
        return "CloudKit framework encountered an error.";
    case Code::networkUnavailable:
        return "Network not available.";
    case Code::networkFailure:
        return "Network error.";
    case Code::serviceUnavailable:
        return "Service unavailable.";
    case Code::requestRateLimited:
        return "iCloud request is being rate limited, please try again later.";
    case Code::missingEntitlement:
        return "Missing entitlement.";
    case Code::permissionFailure:
        return "Access failure.";
    case Code::unknownItem:
        return "Record does not exist.";
    case Code::serverRecordChanged:
        return "The record was rejected because the version on the server was different.";
    case Code::quotaExceeded:
        return "Saving a record would exceed quota.";
    case Code::tooManyParticipants:
        return "Contributors limit reached, you can not add more contributors.";
    default:
        return std::nullopt;
    }
}

// The name is what follows the first "#", percent-decoded: a link ending in "#My%20Repo" gives "My
// Repo". No "#", or nothing after it, gives none.
std::optional<std::string> shareLinkName(std::string_view shareURL) {
    auto hash = shareURL.find('#');
    if (hash == std::string_view::npos || hash + 1 == shareURL.size()) return std::nullopt;
    return percentDecoded(shareURL.substr(hash + 1));
}
