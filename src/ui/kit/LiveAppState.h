#pragma once

#include "ui/kit/AppStateAccess.h"

/// The views' access to the application's one state, appState().
class LiveAppState final : public AppStateAccess {
public:
    /// The state is made on first use, so the main-queue adapter must be installed before.
    LiveAppState();

    const std::shared_ptr<Store>& store() const { return state_.store(); }

    const RepositoryMap& repositories() const override;
    std::shared_ptr<Repository> selectedRepository() const override;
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

private:
    AppState& state_;
};
