#include "Core/TextError.h"
#include "cloud/PackV1.h"
#include "cloud/RepositoryMeta.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

template <typename Decode>
auto attempt(Decode decode) -> std::optional<decltype(decode())> {
    try {
        return decode();
    } catch (const TextError&) {
        return std::nullopt;
    }
}

} // namespace

// Every stored document either fails with a TextError or decodes, the same from a view and in
// place; a version-2 document that decodes is written again and reads back equal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView json(data, size);
    auto meta = attempt([&] { return RepositoryMetaV2::decode(json); });
    auto inPlace = attempt([&] { return RepositoryMetaV2::decode(Bytes(json.begin(), json.end())); });
    if (meta.has_value() != inPlace.has_value() || (meta && *meta != *inPlace)) std::abort();
    if (meta) {
        Repository repository;
        RepositoryMetaV2(*meta).moveInto(repository);
        if (RepositoryMetaV2::decode(RepositoryMetaV2::encode(repository)) != *meta) std::abort();
    }
    auto v1 = attempt([&] { return RepositoryMetaV1::decode(json); });
    auto v1InPlace = attempt([&] { return RepositoryMetaV1::decode(Bytes(json.begin(), json.end())); });
    if (v1.has_value() != v1InPlace.has_value()) std::abort();
    if (v1) {
        Repository repository;
        std::move(*v1).moveInto(repository);
        attempt([&] { return RepositoryMetaV2::encode(repository); });
    }
    attempt([&] { return PackV1::decodeIndex(json); });
    return 0;
}
