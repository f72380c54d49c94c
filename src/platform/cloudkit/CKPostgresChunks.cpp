/*
 * Moves large asset content between a file and numbered rows of asset_chunks with one chunk in
 * memory at a time. Upload writes the assets row last, because the server's trigger counts and
 * hashes the chunks at that insert. Download hands the chunks to the folder in the same order,
 * through a callback that ends with an empty span.
 */
#include "platform/cloudkit/CKPostgresChunks.h"

#include "platform/file/FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

/// Fills the buffer from the file as far as it goes; the count read, short only at the end.
std::size_t readChunk(int fd, std::vector<std::uint8_t>& buffer, const std::filesystem::path& file) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // One read may give less than asked, and a chunk cut short in mid-file would shift all
        // later ones.
        ssize_t count = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0)
            throw CKError(CKError::Code::assetFileNotFound,
                          "cannot read asset file " + file.string() + ": " + std::strerror(errno));
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

} // namespace

void uploadAssetInChunks(CKConnection& connection, const std::string& name, const std::filesystem::path& file) {
    FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.isOpen())
        throw CKError(CKError::Code::assetFileNotFound,
                      "asset file not readable: " + file.string() + ": " + std::strerror(errno));
    std::vector<std::uint8_t> buffer(assetChunkBytes);
    // Leftover chunks would otherwise win over the new ones through ON CONFLICT DO NOTHING.
    connection.query("SELECT vorlane_clear_stray_chunks(?)").bind(1, name).run();
    std::int64_t number = 0;
    // A 9 MiB file gives chunks 0, 1 and 2 of 4, 4 and 1 MiB; number ends at 3, the count stored
    // below.
    for (std::size_t count; (count = readChunk(input.get(), buffer, file)) > 0; ++number)
        connection.query("INSERT INTO asset_chunks(asset, number, content) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(1, name)
            .bind(2, number)
            .bind(3, std::span<const std::uint8_t>(buffer.data(), count))
            .run();
    connection.query("INSERT INTO assets(name, content, chunks) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
        .bind(1, name)
        .bind(2, std::span<const std::uint8_t>())
        .bind(3, number)
        .run();
}

void downloadAssetInChunks(CKConnection& connection, const CKAssetFolder& folder, const std::string& name,
                           std::int64_t chunks) {
    std::vector<std::uint8_t> chunk;
    std::int64_t next = 0;
    folder.storeContent(name, [&]() -> std::span<const std::uint8_t> {
        if (next == chunks) return {};
        auto query = connection.query("SELECT content FROM asset_chunks WHERE asset = ? AND number = ?");
        query.bind(1, name).bind(2, next);
        // An empty chunk counts as missing, since passing it on would signal the end of the
        // content.
        if (!query.step() || (chunk = query.blob(0)).empty())
            throw CKError(CKError::Code::assetFileModified,
                          "asset content on the server lacks chunk " + std::to_string(next) + " of " + name);
        ++next;
        return chunk;
    });
}
