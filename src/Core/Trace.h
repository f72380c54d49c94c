#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

class OSLog;

/// The log channels; each has a symbol written before its messages.
enum class TraceModule { request, response, gitRequest, gitReply, info, error };

/// The channel's symbol: ">>", "<<", ">", "<", "*" or "!".
std::string_view traceModuleSymbol(TraceModule module);

/// The channel whose symbol is exactly the text, if any.
std::optional<TraceModule> traceModuleFromSymbol(std::string_view symbol);

/// The channels that write entries: request, response, info and error.
const std::set<TraceModule>& enabledTraceModules();

/// The log handle: the bundle identifier as subsystem, category "main".
const OSLog& traceLog();

/// Writes one log entry for the message on the channel, or nothing when it is disabled.
void trace(TraceModule module, const std::string& message) noexcept;
