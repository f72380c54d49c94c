#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Stands for a flush-pkt: what reading one returns, and what writes "0000".
inline constexpr std::string_view flushPkt = "";

/// The first 4 bytes of every pack.
inline constexpr std::string_view packSignature = "PACK";

/// The null object id of push commands and of an empty repository's advertisement.
inline constexpr std::string_view zeroObjectID = "0000000000000000000000000000000000000000";

/// The application's short version, worked out once.
const std::optional<std::string>& appVersion();

/// "agent=Vorlane/" and the version, or "agent=Vorlane" without one.
const std::string& agentCapability();
