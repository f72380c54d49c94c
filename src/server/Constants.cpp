#include "server/Constants.h"

#include "platform/bundle/Bundle.h"

const std::optional<std::string>& appVersion() {
    static const std::optional<std::string> version = bundle::shortVersion();
    return version;
}

const std::string& agentCapability() {
    static const std::string agent = appVersion() ? "agent=Vorlane/" + *appVersion() : "agent=Vorlane";
    return agent;
}
