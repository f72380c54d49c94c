#pragma once

#include <optional>
#include <string_view>

/// A git capability the server knows; any other word a client sends is ignored.
enum class Capability {
    atomic,
    deleteRefs,
    quiet,
    noProgress,
    ofsDelta,
    reportStatus,
    sideBand,
    sideBand64k,
    multiAckDetailed,
};

/// The wire name, e.g. "side-band-64k".
std::string_view capabilityName(Capability capability);

/// The capability whose wire name equals the word exactly (letter case counts), if any.
std::optional<Capability> capabilityFromName(std::string_view name);
