#pragma once

#include "cloud/Repository.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/// The metadata asset file of a repository's outline, written on a thread of its own while
/// other work goes on, for the refs and pack sizes the repository is expected to have by its
/// save: a push encodes its outline while its pack records go up. The pack sizes come last in
/// the text, so the writing starts before they are known and waits for them at the end.
class PreparedMetadata {
public:
    /// Starts writing the outline's asset with these refs to the file. The outline's tags,
    /// commits, trees and blobs must not change until this is taken or destroyed; its refs and
    /// packs are not read and may.
    PreparedMetadata(std::shared_ptr<const Repository> outline, RefMap refs, std::filesystem::path file);
    /// Stops the writing where it can, waits for the thread and removes the file.
    ~PreparedMetadata();
    PreparedMetadata(const PreparedMetadata&) = delete;
    PreparedMetadata& operator=(const PreparedMetadata&) = delete;

    /// The pack sizes to write; only the first call counts.
    void setPacks(SizeMap packs);

    /// The size of the asset, once written, when the repository is the outline's own with
    /// exactly the refs and pack sizes it was written for: its file then is file(), until this
    /// is destroyed. None otherwise, when the writing failed (the save then writes the asset
    /// itself and meets the error there) or when it was taken already.
    std::optional<std::size_t> take(const Repository& repository);
    const std::filesystem::path& file() const { return file_; }

private:
    void write();
    /// The pack sizes, once given; throws Abandoned when none will come.
    const SizeMap& waitForPacks();
    void abandon();

    const std::shared_ptr<const Repository> outline;
    const RefMap refs;
    const std::filesystem::path file_;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<SizeMap> packs;
    std::optional<std::size_t> written;
    bool abandoned = false;
    bool finished = false;
    bool taken = false;
    std::thread writing;
};
