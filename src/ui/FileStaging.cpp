/*
 * Runs a file promise on a worker and lets another thread wait for its result. start returns
 * without waiting; the worker makes the folder, records the paths under the lock and writes the
 * file, and finish sets the outcome and wakes waitForFile. Whether the folder survives depends on
 * handedOut_, which a successful wait sets.
 */
#include "ui/FileStaging.h"

#include "Core/TextError.h"
#include "Store.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ui/SafeFileName.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view unknownFileName = "Unknown";
constexpr std::string_view internalErrorText = "Internal error";

} // namespace

std::filesystem::path makeTemporaryFolder(const Store& store, const std::string& prefix) {
    // mkdtemp replaces the six X in this buffer, so on success pattern holds the real path.
    std::string pattern = store.temporaryURL(prefix + "XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw TextError("Cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
}

std::string FileStaging::fileName(const std::optional<FileBrowserItem>& item) {
    return item ? safeFileName(item->name) : std::string(unknownFileName);
}

std::shared_ptr<FileStaging> FileStaging::start(std::optional<FileBrowserItem> item, std::shared_ptr<Store> store,
                                                AppStateAccess::ObjectFetch fetch,
                                                std::shared_ptr<Repository> repository) {
    std::shared_ptr<FileStaging> staging(new FileStaging());
    if (!item) {
        staging->finish(std::make_exception_ptr(TextError(std::string(internalErrorText))));
        return staging;
    }
    // The task holds its own reference to the staging, so the destructor cannot remove the folder
    // while the write runs.
    DispatchQueue::global(QualityOfService::userInteractive)
        .async([staging, item = std::move(*item), store = std::move(store), fetch = std::move(fetch),
                repository = std::move(repository)] {
            try {
                const auto folder = makeTemporaryFolder(*store, "drag-");
                {
                    // The paths are recorded before the write so that the destructor also finds
                    // the folder of a failed one. The lock ends with this block because finish
                    // takes it again.
                    std::lock_guard hold(staging->lock_);
                    staging->folder_ = folder;
                    staging->file_ = folder / fileName(item);
                }
                writeFilePromise(
                    item, folder / fileName(item), [&](std::exception_ptr error) { staging->finish(error); }, *store,
                    fetch, *repository);
            } catch (...) {
                staging->finish(std::current_exception());
            }
        });
    return staging;
}

FileStaging::~FileStaging() {
    if (handedOut_ || folder_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
}

void FileStaging::finish(std::exception_ptr error) {
    {
        std::lock_guard hold(lock_);
        // Set under the lock, so a waiter cannot test done_ and then miss the notification.
        done_ = true;
        error_ = error;
    }
    finished_.notify_all();
}

std::optional<std::filesystem::path> FileStaging::waitForFile(std::chrono::milliseconds timeout) {
    std::unique_lock hold(lock_);
    // Returns at once when the write has already ended. A timeout or an error leaves handedOut_ as
    // it was, so the folder is not kept on its account.
    if (!finished_.wait_for(hold, timeout, [&] { return done_; }) || error_) return std::nullopt;
    handedOut_ = true;
    return file_;
}

std::exception_ptr FileStaging::error() const {
    std::lock_guard hold(lock_);
    return error_;
}
