#include "platform/bundle/Bundle.h"

#include <system_error>
#include <unistd.h>

namespace bundle {

const std::string& identifier() {
    // Never destroyed: threads may still log while the process exits.
    static const std::string& value = *new std::string("app.vorlane.Vorlane");
    return value;
}

std::optional<std::string> shortVersion() {
    std::string version = VORLANE_VERSION;
    if (version.empty()) return std::nullopt;
    return version;
}

std::filesystem::path resourceDirectory() {
    static const std::filesystem::path directory = [] {
        // An installed copy keeps its resources beside the executable's share folder.
        std::error_code error;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            auto installed = executable.parent_path().parent_path() / "share" / "vorlane";
            if (std::filesystem::is_directory(installed, error)) return installed;
        }
        return std::filesystem::path(VORLANE_RESOURCE_DIR);
    }();
    return directory;
}

std::filesystem::path resourcePath(const std::string& name, const std::string& extension) {
    return resourceDirectory() / (name + "." + extension);
}

} // namespace bundle
