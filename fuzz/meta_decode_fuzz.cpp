#include "Core/TextError.h"
#include "cloud/PackV1.h"
#include "cloud/RepositoryMeta.h"

#include <cstdint>
#include <cstdlib>

// Every stored document either fails with a TextError or decodes; a version-2 document that
// decodes is written again and reads back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView json(data, size);
    try {
        RepositoryMetaV2 meta = RepositoryMetaV2::decode(json);
        Repository repository;
        RepositoryMetaV2 copy = meta;
        std::move(copy).moveInto(repository);
        if (RepositoryMetaV2::decode(RepositoryMetaV2::encode(repository)) != meta) std::abort();
    } catch (const TextError&) {
    }
    try {
        Repository repository;
        RepositoryMetaV1::decode(json).moveInto(repository);
        RepositoryMetaV2::encode(repository);
    } catch (const TextError&) {
    }
    try {
        PackV1::decodeIndex(json);
    } catch (const TextError&) {
    }
    return 0;
}
