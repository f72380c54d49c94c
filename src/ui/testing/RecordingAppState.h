#pragma once

#include "ui/kit/AppStateAccess.h"

#include <functional>
#include <string>
#include <vector>

/// An application state for tests: it records every call the views make as a line of text and
/// every posted event, and delivers posted events to its registered receivers on the main
/// queue, in order, as the real bus does. Repositories and the selection are set by the test.
class RecordingAppState final : public AppStateAccess {
public:
    RecordingAppState();

    /// The calls in order, e.g. "select(git://localhost/demo)", "deleteRepository(git://...)".
    std::vector<std::string> calls;
    std::vector<Event> posted;
    RepositoryMap repositoryMap;
    std::shared_ptr<Repository> selected;
    /// Answers the fetches of objectFetch() made after it is set; by default every fetch completes
    /// without error.
    std::function<void(const std::vector<std::string>&, const Repository&, const FetchCallback&)> fetch;

    const RepositoryMap& repositories() const override { return repositoryMap; }
    std::shared_ptr<Repository> selectedRepository() const override { return selected; }
    void registerDelegate(const std::shared_ptr<EventDelegate>& delegate) override;
    void post(Event event) override;
    void select(const std::optional<std::string>& url) override;
    void loadRepositories() override;
    void reloadRepository(const std::shared_ptr<Repository>& repository) override;
    void createRepository(const std::string& name) override;
    void joinRepository(const std::string& shareURL) override;
    void deleteRepository(const std::string& url) override;
    void addContributor(const std::string& email, const std::shared_ptr<Repository>& repository) override;
    void removeContributor(const Participant& participant, const std::shared_ptr<Repository>& repository) override;
    void reportError(const std::string& what, Error error) override;
    ObjectFetch objectFetch() const override;

    /// The registered receivers that still exist, in registration order.
    std::vector<std::shared_ptr<EventDelegate>> liveDelegates() const;

private:
    using Registry = std::vector<std::weak_ptr<EventDelegate>>;
    static std::vector<std::shared_ptr<EventDelegate>> liveDelegatesOf(const Registry& registry);
    /// Shared with queued deliveries, which may run after this state is gone.
    std::shared_ptr<Registry> delegates_ = std::make_shared<Registry>();
};
