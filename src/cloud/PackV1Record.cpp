#include "cloud/PackV1.h"

#include "Core/Compression.h"
#include "Core/SHA1.h"
#include "Core/TextError.h"
#include "cloud/PackRecord.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/file/WholeFile.h"

namespace {

/// The file of the asset under the key, or none when there is no asset with a file.
std::optional<std::filesystem::path> assetFile(const CKRecord& record, const std::string& key) {
    auto asset = record.get<std::shared_ptr<CKAsset>>(key);
    if (!asset || !*asset) return std::nullopt;
    return (*asset)->fileURL();
}

} // namespace

PackV1 PackV1::fromRecord(const CKRecord& record) {
    PackV1 pack;
    pack.id = record.recordID().recordName();
    const TextError corrupted("Corrupted pack " + pack.id);
    auto indexFile = assetFile(record, PackKey::index);
    if (!indexFile) throw corrupted;
    auto dataFile = assetFile(record, PackKey::data);
    if (!dataFile) throw corrupted;

    pack.index = decodeIndex(lzfseDecompressed(readWholeFile(*indexFile).view()));
    pack.data = lzfseDecompressed(readWholeFile(*dataFile).view());

    // Every id names a cache file later, and every range is cut from the data.
    const auto dataSize = static_cast<std::int64_t>(pack.data.size());
    for (const auto& [id, entry] : pack.index) {
        if (!isSHA1(id)) throw corrupted;
        if (entry.offset < 0 || entry.size < 0 || entry.offset > dataSize || entry.size > dataSize - entry.offset)
            throw corrupted;
    }
    return pack;
}
