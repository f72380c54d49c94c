#pragma once

#include "cloud/Repository.h"
#include "ui/testing/FakeUIEnvironment.h"

#include <chrono>
#include <memory>
#include <string>

/// A loaded repository of the user's own with the owner and `contributors` more participants,
/// last modified `age` before the fake environment's clock.
inline std::shared_ptr<Repository> listedRepository(const std::string& name, int contributors = 0,
                                                    std::chrono::seconds age = std::chrono::seconds(10)) {
    auto repository = std::make_shared<Repository>(name);
    Participant owner;
    owner.isOwner = true;
    owner.email = "alice@example.com";
    repository->participants.push_back(owner);
    for (int i = 0; i < contributors; ++i) {
        Participant contributor;
        contributor.email = "guest" + std::to_string(i) + "@example.com";
        contributor.status = Participant::Status::accepted;
        repository->participants.push_back(contributor);
    }
    repository->modificationDate = FakeUIEnvironment::referenceTime() - age;
    return repository;
}

/// A placeholder, as a create shows it before the cloud answers.
inline std::shared_ptr<Repository> placeholderRepository(const std::string& name) {
    return std::make_shared<Repository>(name);
}

/// Puts the repositories into the recording state's list.
template <typename... Repositories>
void listIn(RecordingAppState& state, const Repositories&... repositories) {
    (state.repositoryMap.insert_or_assign(repositories->url, repositories), ...);
}
