#include "Core/Compression.h"
#include "Core/TextError.h"
#include "cloud/JSONDecoding.h"
#include "cloud/RepositoryMeta.h"
#include "platform/file/WholeFile.h"
#include "platform/lzfse/LZFSE.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t pieceSize = std::size_t(1) << 20;
/// Decoded pieces waiting for the parser; beyond this the decoding waits.
constexpr std::size_t piecesAhead = 8;

/// The text of an LZFSE stream, decoded on a thread of its own while the caller parses the
/// pieces already made: the decode and the parse overlap, and the whole text is never held.
/// Ends as lzfseDecompressed() does: an input that stops before its end marker gives what was
/// decoded, a damaged one the decompression error, which wins over a parse error, since the
/// text is decompressed before it is read.
class DecodedPieces final : public JSONPieces {
public:
    explicit DecodedPieces(ByteView file)
        : file(file),
          announced(lzfseDecodeStep.announcedSize ? lzfseDecodeStep.announcedSize(file) : 0) {
        decoding = std::thread([this] { decode(); });
    }

    ~DecodedPieces() override {
        {
            std::lock_guard guard(lock);
            abandoned = true;
        }
        changed.notify_all();
        decoding.join();
    }

    ByteView next() override {
        std::unique_lock guard(lock);
        if (reading) {
            spare.push_back(std::move(*reading));
            reading.reset();
        }
        changed.wait(guard, [&] { return !ready.empty() || finished; });
        if (ready.empty()) return {};
        reading = std::move(ready.front());
        ready.pop_front();
        // The decode may go on: there is room among the pieces ahead, and a spare buffer.
        changed.notify_all();
        return ByteView(reading->bytes.data(), reading->size);
    }

    std::size_t expectedSize() const override { return announced; }

    /// Waits for the decode to end and throws its failure, if any.
    void rethrowFailure() {
        std::unique_lock guard(lock);
        draining = true;
        ready.clear();
        changed.notify_all();
        changed.wait(guard, [&] { return finished; });
        if (failure) std::rethrow_exception(failure);
    }

private:
    struct Piece {
        Bytes bytes;
        std::size_t size = 0;
    };

    ByteView file;
    std::size_t announced;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> ready;
    std::vector<Piece> spare;
    std::optional<Piece> reading;
    bool finished = false;
    bool draining = false;
    bool abandoned = false;
    std::exception_ptr failure;
    std::thread decoding;

    void decode() {
        try {
            decodeStream();
        } catch (...) {
            std::lock_guard guard(lock);
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        finished = true;
        changed.notify_all();
    }

    void decodeStream() {
        LZFSERun run(file, lzfseDecodeStep);
        while (!run.ended()) {
            Piece piece;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return abandoned || draining || ready.size() < piecesAhead; });
                if (abandoned) return;
                if (!spare.empty()) {
                    piece = std::move(spare.back());
                    spare.pop_back();
                }
            }
            if (piece.bytes.empty()) piece.bytes.resize(pieceSize);
            piece.size = run.process(piece.bytes.data(), piece.bytes.size());
            if (piece.size > 0) {
                std::lock_guard guard(lock);
                if (draining) {
                    spare.push_back(std::move(piece));
                } else {
                    ready.push_back(std::move(piece));
                    changed.notify_all();
                }
            }
        }
    }
};

template <typename Meta>
Meta decodedAsset(ByteView file) {
    DecodedPieces pieces(file);
    try {
        Meta meta = Meta::decode(pieces);
        pieces.rethrowFailure();
        return meta;
    } catch (const TextError&) {
        pieces.rethrowFailure();
        throw;
    }
}

} // namespace

Bytes metadataAsset(const Repository& repository) { return lzfseCompressed(RepositoryMetaV2::encode(repository)); }

std::size_t writeMetadataAsset(const Repository& repository, const std::filesystem::path& file,
                               std::size_t partSize) {
    return writeMetadataAsset(
        repository, repository.refs, [&repository]() -> const SizeMap& { return repository.packs; }, file, partSize);
}

std::size_t writeMetadataAsset(const Repository& outline, const RefMap& refs, const PackSizes& packs,
                               const std::filesystem::path& file, std::size_t partSize) {
    std::size_t written = 0;
    writeWholeFile(file, [&](const FilePieceWriter& write) {
        lzfse::PieceEncoder encoder(
            [&](const std::uint8_t* data, std::size_t size) {
                write(ByteView(data, size));
                written += size;
            },
            partSize);
        RepositoryMetaV2::encode(outline, refs, packs,
                                 [&](ByteView piece) { encoder.write(piece.data(), piece.size()); });
        encoder.finish();
    });
    return written;
}

void readMetadataAsset(Repository& repository, ByteView file, std::int64_t version) {
    if (version != 1 && version != 2) throw TextError("Unsupported repository version. Try updating Vorlane.");
    if (version == 2) {
        decodedAsset<RepositoryMetaV2>(file).moveInto(repository);
    } else {
        decodedAsset<RepositoryMetaV1>(file).moveInto(repository);
    }
}
