#pragma once

#include "ui/FileBrowserItem.h"
#include "ui/FilePromise.h"
#include "ui/kit/AppStateAccess.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Repository;
class Store;

/// A fresh folder of the cache's temporary area ("<prefix>XXXXXX"), made for one file of ours;
/// throws TextError when it cannot be made.
std::filesystem::path makeTemporaryFolder(const Store& store, const std::string& prefix);

/// One file of the repository written into a fresh folder of the cache's temporary area by a
/// worker, for a drop target to take. The folder goes when the staging ends unless the file was
/// handed out.
class FileStaging {
public:
    /// The name of the file staged for the item: its safe file name, "Unknown" without an item.
    static std::string fileName(const std::optional<FileBrowserItem>& item);

    /// Starts writing the item's blob on the global concurrent queue (fetching it first when the
    /// cache lacks it). Without an item the staging fails with "Internal error".
    static std::shared_ptr<FileStaging> start(std::optional<FileBrowserItem> item, std::shared_ptr<Store> store,
                                              AppStateAccess::ObjectFetch fetch,
                                              std::shared_ptr<Repository> repository);
    ~FileStaging();
    FileStaging(const FileStaging&) = delete;
    FileStaging& operator=(const FileStaging&) = delete;

    /// Waits at most the timeout for the write; the staged file once it is complete, else none.
    /// A file given out stays after the staging ends.
    std::optional<std::filesystem::path> waitForFile(std::chrono::milliseconds timeout);
    /// The write's error once it failed.
    std::exception_ptr error() const;

private:
    FileStaging() = default;
    void finish(std::exception_ptr error);

    mutable std::mutex lock_;
    std::condition_variable finished_;
    bool done_ = false;
    bool handedOut_ = false;
    std::exception_ptr error_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
};
