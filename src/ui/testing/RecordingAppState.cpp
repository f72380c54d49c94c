/*
 * Writes each request into calls as text and leaves the repositories and the selection untouched.
 * post() also keeps the event and queues its delivery on the main queue. Delegates are held weakly
 * in a registry that queued deliveries share, so registering one does not keep it alive.
 */
#include "ui/testing/RecordingAppState.h"

#include "platform/dispatch/DispatchQueue.h"

namespace {

// A null repository is recorded as "null" instead of being dereferenced.
std::string urlOfRepository(const std::shared_ptr<Repository>& repository) {
    return repository ? repository->url : std::string("null");
}

std::string participantText(const Participant& participant) {
    // The e-mail wins even for an owner; a participant with neither gives an empty text.
    return participant.email.value_or(participant.isOwner ? "owner" : "");
}

} // namespace

// The selection starts as an empty repository, not null, so code that dereferences it works before
// a test sets one.
RecordingAppState::RecordingAppState() : selected(std::make_shared<Repository>()) {}

void RecordingAppState::registerDelegate(const std::shared_ptr<EventDelegate>& delegate) {
    calls.push_back("registerDelegate");
    delegates_->push_back(delegate);
}

void RecordingAppState::post(Event event) {
    // This copy must come first, as the next statement moves the event away.
    posted.push_back(event);
    // Captures the registry, not this. The receivers are looked up at delivery, so one registered
    // after the post but before its delivery still gets the event.
    DispatchQueue::main().async([registry = delegates_, event = std::move(event)] {
        // The loop runs over a list of strong references, so a handler may register another
        // delegate or drop its own without disturbing it.
        for (const auto& delegate : liveDelegatesOf(*registry)) delegate->handle(event);
    });
}

std::vector<std::shared_ptr<EventDelegate>> RecordingAppState::liveDelegatesOf(const Registry& registry) {
    std::vector<std::shared_ptr<EventDelegate>> live;
    for (const auto& weak : registry) {
        // Expired entries are skipped here but stay in the registry.
        if (auto delegate = weak.lock()) live.push_back(std::move(delegate));
    }
    return live;
}

std::vector<std::shared_ptr<EventDelegate>> RecordingAppState::liveDelegates() const {
    return liveDelegatesOf(*delegates_);
}

void RecordingAppState::select(const std::optional<std::string>& url) {
    calls.push_back("select(" + url.value_or("none") + ")");
}

void RecordingAppState::loadRepositories() { calls.push_back("loadRepositories()"); }

void RecordingAppState::reloadRepository(const std::shared_ptr<Repository>& repository) {
    calls.push_back("reloadRepository(" + urlOfRepository(repository) + ")");
}

void RecordingAppState::createRepository(const std::string& name) { calls.push_back("createRepository(" + name + ")"); }

void RecordingAppState::joinRepository(const std::string& shareURL) {
    calls.push_back("joinRepository(" + shareURL + ")");
}

void RecordingAppState::deleteRepository(const std::string& url) { calls.push_back("deleteRepository(" + url + ")"); }

void RecordingAppState::addContributor(const std::string& email, const std::shared_ptr<Repository>& repository) {
    calls.push_back("addContributor(" + email + ", " + urlOfRepository(repository) + ")");
}

void RecordingAppState::removeContributor(const Participant& participant,
                                          const std::shared_ptr<Repository>& repository) {
    calls.push_back("removeContributor(" + participantText(participant) + ", " + urlOfRepository(repository) + ")");
}

void RecordingAppState::reportError(const std::string& what, Error error) {
    calls.push_back("reportError(" + what + ": " + errorDescription(error) + ")");
}

AppStateAccess::ObjectFetch RecordingAppState::objectFetch() const {
    // The handler is copied into the returned function, so setting fetch later does not change
    // functions already handed out.
    return [fetch = fetch](const std::vector<std::string>& ids, const Repository& repository, FetchCallback callback) {
        if (fetch) {
            fetch(ids, repository, callback);
            return;
        }
        // Without a handler the callback runs once per id, before the call returns.
        for (const auto& id : ids) callback(id, nullptr);
    };
}
