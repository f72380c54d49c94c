#include "cloud/PreparedMetadata.h"

#include "cloud/RepositoryMeta.h"

#include <system_error>

namespace {

/// Thrown into the writing when its pack sizes will never come.
struct Abandoned {};

/// The text held at a time: half of a save's own, since this one is written while the pack
/// saves hold their records and members.
constexpr std::size_t partSize = std::size_t(32) << 20;

} // namespace

PreparedMetadata::PreparedMetadata(std::shared_ptr<const Repository> outline, RefMap refs, std::filesystem::path file)
    : outline(std::move(outline)),
      refs(std::move(refs)),
      file_(std::move(file)) {
    try {
        writing = std::thread([this] { write(); });
    } catch (const std::system_error&) {
        // Without a thread nothing is made ahead; the save writes the asset.
        finished = true;
    }
}

PreparedMetadata::~PreparedMetadata() {
    abandon();
    if (writing.joinable()) writing.join();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

void PreparedMetadata::setPacks(SizeMap sizes) {
    {
        std::lock_guard guard(lock);
        if (packs) return;
        packs = std::move(sizes);
    }
    changed.notify_all();
}

std::optional<std::size_t> PreparedMetadata::take(const Repository& repository) {
    std::unique_lock guard(lock);
    const bool expected = !taken && &repository == outline.get() && packs && repository.refs == refs &&
                          repository.packs == *packs;
    if (!expected) {
        // The save writes its own asset: this one's thread would only compete with it.
        abandoned = true;
        changed.notify_all();
    }
    changed.wait(guard, [&] { return finished; });
    if (!expected || taken) return std::nullopt;
    taken = true;
    return written;
}

void PreparedMetadata::write() {
    std::optional<std::size_t> size;
    try {
        size = writeMetadataAsset(
            *outline, refs, [this]() -> const SizeMap& { return waitForPacks(); }, file_, partSize);
    } catch (...) {
        // Left for the save, which writes the asset afresh and reports what fails.
    }
    {
        std::lock_guard guard(lock);
        written = size;
        finished = true;
    }
    changed.notify_all();
}

const SizeMap& PreparedMetadata::waitForPacks() {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return packs || abandoned; });
    if (!packs) throw Abandoned{};
    return *packs;
}

void PreparedMetadata::abandon() {
    {
        std::lock_guard guard(lock);
        abandoned = true;
    }
    changed.notify_all();
}
