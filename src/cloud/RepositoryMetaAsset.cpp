#include "Core/Compression.h"
#include "Core/TextError.h"
#include "cloud/RepositoryMeta.h"

Bytes metadataAsset(const Repository& repository) {
    return lzfseCompressed(RepositoryMetaV2::encode(repository));
}

void readMetadataAsset(Repository& repository, ByteView file, std::int64_t version) {
    if (version != 1 && version != 2) throw TextError("Unsupported repository version. Try updating Vorlane.");
    Bytes json = lzfseDecompressed(file);
    if (version == 2) {
        RepositoryMetaV2::decode(std::move(json)).moveInto(repository);
    } else {
        RepositoryMetaV1::decode(std::move(json)).moveInto(repository);
    }
}
