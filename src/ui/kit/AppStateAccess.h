#pragma once

#include "cloud/AppState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What the views ask of the application state. The window reaches the state only through
/// this, so that a test can hand a view a recording stand-in instead of the real one.
class AppStateAccess {
public:
    using RepositoryMap = AppState::RepositoryMap;
    using Error = AppState::Error;
    using FetchCallback = std::function<void(const std::string& id, Error)>;

    virtual ~AppStateAccess() = default;

    virtual const RepositoryMap& repositories() const = 0;
    /// The empty repository when none is selected, never null.
    virtual std::shared_ptr<Repository> selectedRepository() const = 0;

    virtual void registerDelegate(const std::shared_ptr<EventDelegate>& delegate) = 0;
    virtual void post(Event event) = 0;

    virtual void select(const std::optional<std::string>& url) = 0;
    virtual void loadRepositories() = 0;
    virtual void reloadRepository(const std::shared_ptr<Repository>& repository) = 0;
    virtual void createRepository(const std::string& name) = 0;
    virtual void joinRepository(const std::string& shareURL) = 0;
    virtual void deleteRepository(const std::string& url) = 0;
    virtual void addContributor(const std::string& email, const std::shared_ptr<Repository>& repository) = 0;
    virtual void removeContributor(const Participant& participant, const std::shared_ptr<Repository>& repository) = 0;
    virtual void reportError(const std::string& what, Error error) = 0;

    /// Blocks until each object is in the cache, calling back once per id; never on the main thread.
    using ObjectFetch =
        std::function<void(const std::vector<std::string>& ids, const Repository& repository, FetchCallback callback)>;
    /// A fetch that holds what it needs, for jobs on workers that may outlive the views and this
    /// object (a preview closed during its fetch, a drag, a save at quit).
    virtual ObjectFetch objectFetch() const = 0;
};
