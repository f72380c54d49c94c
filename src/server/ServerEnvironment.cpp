#include "server/ServerCommand.h"

#include "Store.h"
#include "cloud/Backend.h"

ServerEnvironment applicationServerEnvironment() {
    // The application's one back end and cache, made on first use.
    static const ServerEnvironment environment = [] {
        auto store = std::make_shared<Store>();
        return ServerEnvironment{Backend::make(nullptr, store), store};
    }();
    return environment;
}
