#pragma once

#include "cloud/Backend.h"
#include "cloud/Event.h"
#include "cloud/Participant.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKError.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Store;

/// The application-wide state: the one back end and cache, the known repositories by git URL,
/// the repository selected in the window, and the event bus the views listen to.
///
/// Everything but backend(), store(), post() and update() belongs to the main thread.
class AppState : public std::enable_shared_from_this<AppState> {
public:
    using RepositoryMap = std::unordered_map<std::string, std::shared_ptr<Repository>>;
    using Error = Backend::Error;

    /// A registry entry; it never keeps its receiver alive.
    struct WeakEventDelegate {
        std::weak_ptr<EventDelegate> value;
    };

    /// Chooses the cache directory, the cloud directory and the account of appState() before its
    /// first use; without it the application's defaults hold. Throws TextError once it is made.
    static void configure(std::filesystem::path cacheRoot, std::filesystem::path cloudDirectory,
                          std::string accountName);

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    virtual ~AppState() = default;

    /// Never change after start: safe on any thread.
    const std::shared_ptr<Backend>& backend() const { return backend_; }
    const std::shared_ptr<Store>& store() const { return store_; }

    const RepositoryMap& repositories() const { return repositories_; }
    /// The empty repository when none is selected, never null.
    const std::shared_ptr<Repository>& selectedRepository() const { return selectedRepository_; }
    const std::vector<WeakEventDelegate>& registry() const { return registry_; }

    /// Adds the receiver to the end of the registry (a receiver added twice gets each event twice).
    void registerDelegate(const std::shared_ptr<EventDelegate>& delegate);
    /// Any thread: queues the event's delivery on the main queue and returns at once.
    virtual void post(Event event);
    /// Drops the receivers that are gone, then hands the event to the others in registration order.
    void deliver(const Event& event);

    /// Any thread: stores a changed repository under its URL, keeping the state of the instance it
    /// replaces and refreshing the selection, then posts repositoryModified. The change is made by
    /// one main-queue work item, so the main thread never sees it half done.
    virtual void update(std::shared_ptr<Repository> repository);
    /// Selects the repository of the URL (an empty one when the URL is absent or unknown).
    virtual void select(const std::optional<std::string>& url);
    /// Queues downloads of the outline objects of the repository listed under the URL.
    virtual void prefetchSelectedRepository(const std::string& url);

    void loadRepositories();
    void reloadRepository(const std::shared_ptr<Repository>& repository);
    void createRepository(const std::string& name);
    virtual void joinRepository(const std::string& shareURL);
    virtual void deleteRepository(const std::string& url);
    void addContributor(const std::string& email, const std::shared_ptr<Repository>& repository);
    virtual void removeContributor(const Participant& participant, const std::shared_ptr<Repository>& repository);

    /// Tells the user what failed: posts showError (or showSignedOut) and logs it.
    void reportError(const std::string& what, Error error);

    // Completions of the back end's operations, on the main thread.
    void didLoadRepositories(const Backend::RepositoryList& repositories, Error error);
    void didReloadRepository(const std::shared_ptr<Repository>& repository, Error error);
    void didCreateRepository(const std::shared_ptr<Repository>& created, Error error, const std::string& name,
                             const std::shared_ptr<Repository>& placeholder);
    void didJoinRepository(Error error);
    void didDeleteRepository(Error error, const std::shared_ptr<Repository>& repository);
    void didAddContributor(Error error, const std::string& email, const std::shared_ptr<Repository>& repository);
    void didRemoveContributor(Error error, const Participant& participant,
                              const std::shared_ptr<Repository>& repository);

protected:
    AppState(std::shared_ptr<Backend> backend, std::shared_ptr<Store> store);

private:
    friend AppState& appState();
    /// Points the back end's hooks at this state.
    void connectBackend();
    /// The body of update(); main thread.
    void applyUpdate(std::shared_ptr<Repository> repository);

    std::shared_ptr<Backend> backend_;
    std::shared_ptr<Store> store_;
    RepositoryMap repositories_;
    std::shared_ptr<Repository> selectedRepository_;
    std::vector<WeakEventDelegate> registry_;
};

/// The one application state, made on first use from any thread; it lives until the process ends.
AppState& appState();

/// The outline objects to download for a selection: the first-parent history from the head, each
/// commit followed by its root tree, then every other tag, commit and tree. Blobs are left out.
std::vector<std::string> prefetchOrder(const Repository& repository);

/// The repository name a share link carries in its fragment (percent-escapes decoded); none
/// when the link has no fragment or an empty one.
std::optional<std::string> shareLinkName(std::string_view shareURL);

/// The text that replaces a cloud error of the code in alerts, if the code has one.
std::optional<std::string> cloudErrorText(CKError::Code code);
