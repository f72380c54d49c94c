/*
 * Filters messages by channel and writes the enabled ones to one process-wide log handle. The
 * channel decides the log level and whether its symbol precedes the text. The set of channels and
 * the handle are created on first use and shared by later calls.
 */
#include "Core/Trace.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

std::string_view traceModuleSymbol(TraceModule module) {
    switch (module) {
    case TraceModule::request:
        return ">>";
    case TraceModule::response:
        return "<<";
    case TraceModule::gitRequest:
        return ">";
    case TraceModule::gitReply:
        return "<";
    case TraceModule::info:
        return "*";
    case TraceModule::error:
        return "!";
    }
    return "";
}

std::optional<TraceModule> traceModuleFromSymbol(std::string_view symbol) {
    // The inverse is found by trying each listed channel, so a new one must be added here as well
    // as to the switch above.
    for (auto module : {TraceModule::request, TraceModule::response, TraceModule::gitRequest, TraceModule::gitReply,
                        TraceModule::info, TraceModule::error}) {
        if (traceModuleSymbol(module) == symbol) return module;
    }
    return std::nullopt;
}

// Both are never destroyed: threads that run until the process ends log while it exits.
const std::set<TraceModule>& enabledTraceModules() {
    static const auto* modules =
        new std::set<TraceModule>{TraceModule::request, TraceModule::response, TraceModule::info, TraceModule::error};
    return *modules;
}

const OSLog& traceLog() {
    static const auto* log = new OSLog(bundle::identifier(), "main");
    return *log;
}

void trace(TraceModule module, const std::string& message) noexcept {
    try {
        // Checked first, so a disabled channel neither creates the handle nor builds text.
        // gitRequest and gitReply are not in the set and return here.
        if (!enabledTraceModules().contains(module)) return;
        const OSLog& log = traceLog();
        switch (module) {
        case TraceModule::gitRequest:
        case TraceModule::gitReply:
            log.write(LogType::debug, std::string(traceModuleSymbol(module)) + " " + message);
            break;
        case TraceModule::error:
            // Written without the "!" symbol; the entry's level tells it apart.
            log.write(LogType::error, message);
            break;
        default:
            log.write(LogType::defaultType, std::string(traceModuleSymbol(module)) + " " + message);
            break;
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}
