#pragma once

#include "platform/cloudkit/CKShare.h"

#include <memory>
#include <optional>
#include <string>

/// One participant of a repository's share: a contributor, or the owner.
struct Participant {
    /// Taken from the share's acceptance status; any status the platform adds later is unknown.
    enum class Status { unknown, pending, accepted, removed };

    std::optional<PersonNameComponents> nameComponents;
    /// The address by which the participant was looked up.
    std::optional<std::string> email;
    bool isOwner = false;
    Status status = Status::unknown;
    /// The platform object the value was made from; removing a contributor hands it back.
    std::shared_ptr<CKShareParticipant> shareParticipant;

    /// The participant as the share reports it.
    static Participant fromShareParticipant(const std::shared_ptr<CKShareParticipant>& shareParticipant);

    /// Equal over all fields; the share participants by the platform's own equality.
    friend bool operator==(const Participant& a, const Participant& b);
};

template <>
struct std::hash<Participant> {
    std::size_t operator()(const Participant& participant) const noexcept;
};
