#include "server/Constants.h"

#include "platform/bundle/Bundle.h"

const std::optional<std::string>& appVersion() {
    static const std::optional<std::string> version = bundle::shortVersion();
    return version;
}

const std::string& agentCapability() {
    // Never destroyed: connection workers may still run while the process exits.
    static const std::string& agent =
        *new std::string(appVersion() ? "agent=Vorlane/" + *appVersion() : "agent=Vorlane");
    return agent;
}
