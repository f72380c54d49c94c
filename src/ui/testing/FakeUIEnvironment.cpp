/*
 * Builds the store inside the temporary folder, so the folder member must stay declared before the
 * store.
 */
#include "ui/testing/FakeUIEnvironment.h"

#include <stdexcept>

namespace {

std::filesystem::path cacheIn(const QTemporaryDir& folder) {
    // A folder that could not be made has an empty path, which would put "Objects" in the working
    // directory.
    if (!folder.isValid())
        throw std::runtime_error("cannot make a temporary folder: " + folder.errorString().toStdString());
    return std::filesystem::path(folder.path().toStdString()) / "Objects";
}

} // namespace

FakeUIEnvironment::FakeUIEnvironment() : store(std::make_shared<Store>(cacheIn(folder))), clock(referenceTime()) {}

Clock::TimePoint FakeUIEnvironment::referenceTime() {
    // 2024-01-05 12:00:00 UTC.
    return Clock::TimePoint(std::chrono::seconds(1704456000));
}
