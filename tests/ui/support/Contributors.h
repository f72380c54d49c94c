/*
 * Builds participants and repositories for tests from short descriptions. The named helpers fill a
 * ParticipantSpec, which participant() turns into a Participant, either through a CloudKit share
 * participant or directly. The repository helpers take ownership of the finished list;
 * sharedRepository starts from ownRepository and then changes owner and URL.
 */
#pragma once

#include "cloud/Participant.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKContainer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Participants and repositories as the cloud reports them, for the contributors tab's tests.
namespace contributors {

inline const std::string shareLink = "cloudkit-local://share/0123abcd#demo";
inline const std::string otherOwner = "_0123456789abcdef0123456789abcdef";

// The helpers below initialise this by position, so reordering the fields would change or break
// their meaning.
struct ParticipantSpec {
    // Without a given name the participant gets no name components at all, rather than empty ones.
    std::optional<std::string> givenName;
    std::optional<std::string> email;
    bool isOwner = false;
    Participant::Status status = Participant::Status::accepted;
    /// Whether the participant's identity has an account; none means no share participant at all.
    std::optional<bool> hasAccount = true;
};

inline Participant participant(const ParticipantSpec& spec) {
    std::optional<PersonNameComponents> names;
    if (spec.givenName) {
        names.emplace();
        names->givenName = spec.givenName;
    }
    // Tests whether the optional holds a value, not the value itself: false still makes a share
    // participant, one whose identity has no account.
    if (spec.hasAccount) {
        using Status = CKShareParticipant::AcceptanceStatus;
        // The two enums are mapped by name; a status other than these three becomes unknown.
        const Status status = spec.status == Participant::Status::pending    ? Status::pending
                              : spec.status == Participant::Status::accepted ? Status::accepted
                              : spec.status == Participant::Status::removed  ? Status::removed
                                                                             : Status::unknown;
        return Participant::fromShareParticipant(makeShareParticipant(
            names, spec.email, spec.isOwner ? CKShareParticipant::Type::owner : CKShareParticipant::Type::privateUser,
            status, CKShareParticipant::Permission::readWrite, *spec.hasAccount));
    }
    // With no share participant to convert, the fields are copied over directly.
    Participant made;
    made.nameComponents = names;
    made.email = spec.email;
    made.isOwner = spec.isOwner;
    made.status = spec.status;
    return made;
}

inline Participant owner() { return participant({"Alice", "alice@example.com", true}); }
inline Participant pending(const std::string& email) {
    return participant({std::nullopt, email, false, Participant::Status::pending});
}
inline Participant accepted(const std::string& name, const std::string& email) {
    return participant({name, email, false, Participant::Status::accepted});
}

/// The user's own repository "demo" with the participants and, by default, a share link.
inline std::shared_ptr<Repository> ownRepository(std::vector<Participant> participants,
                                                 std::optional<std::string> link = shareLink) {
    auto repository = std::make_shared<Repository>("demo");
    repository->participants = std::move(participants);
    // Passing std::nullopt as the link gives a repository that has no share URL.
    repository->shareURL = std::move(link);
    return repository;
}

/// Another user's repository "demo" shared with the user.
inline std::shared_ptr<Repository> sharedRepository(std::vector<Participant> participants) {
    // Keeps the default share link, so the owner and the URL are what set it apart from the user's
    // own repository.
    auto repository = ownRepository(std::move(participants));
    repository->owner = otherOwner;
    repository->url = "git://localhost/" + otherOwner + "/demo";
    return repository;
}

} // namespace contributors
