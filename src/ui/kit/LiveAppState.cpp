#include "ui/kit/LiveAppState.h"

LiveAppState::LiveAppState() : state_(appState()) {}

const LiveAppState::RepositoryMap& LiveAppState::repositories() const { return state_.repositories(); }

std::shared_ptr<Repository> LiveAppState::selectedRepository() const { return state_.selectedRepository(); }

void LiveAppState::registerDelegate(const std::shared_ptr<EventDelegate>& delegate) {
    state_.registerDelegate(delegate);
}

void LiveAppState::post(Event event) { state_.post(std::move(event)); }

void LiveAppState::select(const std::optional<std::string>& url) { state_.select(url); }

void LiveAppState::loadRepositories() { state_.loadRepositories(); }

void LiveAppState::reloadRepository(const std::shared_ptr<Repository>& repository) {
    state_.reloadRepository(repository);
}

void LiveAppState::createRepository(const std::string& name) { state_.createRepository(name); }

void LiveAppState::joinRepository(const std::string& shareURL) { state_.joinRepository(shareURL); }

void LiveAppState::deleteRepository(const std::string& url) { state_.deleteRepository(url); }

void LiveAppState::addContributor(const std::string& email, const std::shared_ptr<Repository>& repository) {
    state_.addContributor(email, repository);
}

void LiveAppState::removeContributor(const Participant& participant, const std::shared_ptr<Repository>& repository) {
    state_.removeContributor(participant, repository);
}

void LiveAppState::reportError(const std::string& what, Error error) { state_.reportError(what, std::move(error)); }

AppStateAccess::ObjectFetch LiveAppState::objectFetch() const {
    return [backend = state_.backend()](const std::vector<std::string>& ids, const Repository& repository,
                                        FetchCallback callback) {
        backend->fetchObjects(ids, repository, std::move(callback));
    };
}
