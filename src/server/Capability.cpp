/*
 * Maps capabilities to their wire names and back; the way back compares the word with the name of
 * each listed capability, so each spelling stands in one place.
 */
#include "server/Capability.h"

std::string_view capabilityName(Capability capability) {
    // Without a default case, compilers can warn when a new enumerator has no name.
    switch (capability) {
    case Capability::atomic:
        return "atomic";
    case Capability::deleteRefs:
        return "delete-refs";
    case Capability::quiet:
        return "quiet";
    case Capability::noProgress:
        return "no-progress";
    case Capability::ofsDelta:
        return "ofs-delta";
    case Capability::reportStatus:
        return "report-status";
    case Capability::sideBand:
        return "side-band";
    case Capability::sideBand64k:
        return "side-band-64k";
    case Capability::multiAckDetailed:
        return "multi_ack_detailed";
    }
    return "";
}

std::optional<Capability> capabilityFromName(std::string_view name) {
    // A new enumerator must be added here too, or its name is never recognised.
    for (auto capability :
         {Capability::atomic, Capability::deleteRefs, Capability::quiet, Capability::noProgress, Capability::ofsDelta,
          Capability::reportStatus, Capability::sideBand, Capability::sideBand64k, Capability::multiAckDetailed}) {
        if (capabilityName(capability) == name) return capability;
    }
    return std::nullopt;
}
