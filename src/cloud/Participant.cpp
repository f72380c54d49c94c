/*
 * Turns a share participant of the platform into a plain value and gives such values equality and
 * a hash. Equality compares two platform objects by content, while the hash sees only whether one
 * is present, so equal values hash alike. A field may join the hash only if equality compares it
 * too.
 */
#include "cloud/Participant.h"

#include "Core/HashCombine.h"

Participant Participant::fromShareParticipant(const std::shared_ptr<CKShareParticipant>& shareParticipant) {
    Participant participant;
    participant.shareParticipant = shareParticipant;
    // Without a platform object the value keeps its defaults: no name, no email, not the owner,
    // status unknown.
    if (!shareParticipant) return participant;
    const CKUserIdentity& identity = shareParticipant->userIdentity();
    participant.nameComponents = identity.nameComponents();
    if (identity.lookupInfo()) participant.email = identity.lookupInfo()->emailAddress();
    participant.isOwner = shareParticipant->type() == CKShareParticipant::Type::owner;
    switch (shareParticipant->acceptanceStatus()) {
    case CKShareParticipant::AcceptanceStatus::pending:
        participant.status = Status::pending;
        break;
    case CKShareParticipant::AcceptanceStatus::accepted:
        participant.status = Status::accepted;
        break;
    case CKShareParticipant::AcceptanceStatus::removed:
        participant.status = Status::removed;
        break;
    default:
        participant.status = Status::unknown;
        break;
    }
    return participant;
}

bool operator==(const Participant& a, const Participant& b) {
    // Two present objects are compared by content. Otherwise the pointers are compared, which
    // gives true only when both are null.
    bool sameShareParticipant = a.shareParticipant && b.shareParticipant ? *a.shareParticipant == *b.shareParticipant
                                                                         : a.shareParticipant == b.shareParticipant;
    return a.nameComponents == b.nameComponents && a.email == b.email && a.isOwner == b.isOwner &&
           a.status == b.status && sameShareParticipant;
}

namespace {

std::size_t hashName(const std::optional<PersonNameComponents>& name) {
    // An absent name gives 0; a present one starts from 1, so that a name whose parts are all
    // empty is seeded differently from no name.
    if (!name) return 0;
    std::size_t seed = 1;
    for (const auto* part : {&name->namePrefix, &name->givenName, &name->middleName, &name->familyName,
                             &name->nameSuffix, &name->nickname}) {
        hashCombine(seed, *part);
    }
    return seed;
}

} // namespace

std::size_t std::hash<Participant>::operator()(const Participant& participant) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, hashName(participant.nameComponents));
    hashCombine(seed, participant.email);
    hashCombine(seed, participant.isOwner);
    hashCombine(seed, participant.status);
    // The platform object has no hash of its own; equal ones agree on being present.
    hashCombine(seed, participant.shareParticipant != nullptr);
    return seed;
}
