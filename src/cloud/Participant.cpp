#include "cloud/Participant.h"

#include "Core/HashCombine.h"

std::size_t std::hash<Participant>::operator()(const Participant& participant) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, participant.email);
    hashCombine(seed, participant.isOwner);
    hashCombine(seed, participant.status);
    hashCombine(seed, participant.shareParticipant);
    return seed;
}
