/*
 * Drives the streaming interface in both directions with varied chunk and piece sizes and compares
 * the output with stored vectors or with the whole-buffer functions. A stream must pass through
 * streamInit before streamProcess; the caller sets the source and destination pointers and sizes,
 * and the call updates them. `ok` asks the caller to go on, `end` says the stream is finished and
 * `error` stays once reported. Most tests leave the loop to the helper drive, while those about
 * source handling and repeated errors make the calls themselves.
 */
#include "LZFSETestSupport.h"

#include "platform/lzfse/LZFSE.h"

#include <gtest/gtest.h>

using namespace lzfsetest;
using lzfse::Operation;
using lzfse::Status;

namespace {

// Names of streams, not of plain texts: an `.alt` entry is a second stream for the same text and
// has no `.bin` of its own.
const char* const allStreams[] = {"empty",         "one-byte",       "seven-bytes", "eight-bytes",  "hundred-bytes",
                                  "text-4095",     "text-4096",      "text-4097",   "english-64k",  "json-ids-1m",
                                  "random-300k",   "mixed-5m",       "zeros-1m",    "lzvn-backlog", "lzfse-block-edge",
                                  "text-4096.alt", "english-64k.alt"};

// Cuts at the first dot, so `text-4096.alt` gives `text-4096`. With no dot, find returns npos and
// substr keeps the whole name.
std::string baseName(const std::string& name) { return name.substr(0, name.find('.')); }

} // namespace

TEST(LZFSEStream, DecodesEveryVectorIn4096ByteChunks) {
    for (const char* name : allStreams) {
        SCOPED_TRACE(name);
        Bytes expected = readVector(baseName(name) + ".bin");
        Driven d = drive(Operation::decode, readVector(std::string(name) + ".lzfse"), 4096, 0);
        // For the empty vector this is the only demand on the status; `end` is required below only
        // when there is output.
        EXPECT_NE(d.last, Status::error);
        EXPECT_TRUE(d.output == expected);
        // A call that fills the chunk exactly is followed by one that ends the stream.
        if (!expected.empty()) {
            EXPECT_EQ(d.last, Status::end);
        }
    }
}

TEST(LZFSEStream, OneByteChunksGiveTheSameOutput) {
    for (const char* name : {"hundred-bytes", "text-4095", "text-4096", "english-64k.alt", "lzvn-backlog"}) {
        SCOPED_TRACE(name);
        Driven d = drive(Operation::decode, readVector(std::string(name) + ".lzfse"), 1, 0);
        EXPECT_EQ(d.last, Status::end);
        EXPECT_TRUE(d.output == readVector(baseName(name) + ".bin"));
        // With room for one byte at a time, the calls counted must equal the bytes produced, so
        // the end of the stream may not cost another call.
        EXPECT_EQ(d.calls, d.output.size());
    }
}

TEST(LZFSEStream, OddChunkSizesOnLargeStreams) {
    for (const char* name : {"mixed-5m", "zeros-1m"}) {
        // Seven-byte chunks stop the decoder at odd places inside matches and literals, while ten
        // million bytes offers far more room than a block needs.
        for (std::size_t chunk : {7u, 65536u, 10000000u}) {
            SCOPED_TRACE(std::string(name) + " chunk " + std::to_string(chunk));
            Driven d = drive(Operation::decode, readVector(std::string(name) + ".lzfse"), chunk, 0);
            EXPECT_EQ(d.last, Status::end);
            EXPECT_TRUE(d.output == readVector(std::string(name) + ".bin"));
        }
    }
}

TEST(LZFSEStream, SourceInPieces) {
    for (const char* name : {"english-64k.alt", "json-ids-1m"}) {
        for (std::size_t piece : {1u, 1000u}) {
            SCOPED_TRACE(std::string(name) + " piece " + std::to_string(piece));
            Bytes source = readVector(std::string(name) + ".lzfse");
            // One-byte pieces are used only for sources of up to 100000 bytes; longer ones run
            // with 1000-byte pieces alone.
            if (piece == 1 && source.size() > 100000) continue;
            lzfse::Stream stream;
            ASSERT_EQ(lzfse::streamInit(stream, Operation::decode), Status::ok);
            Bytes out, chunk(4096);
            Status status = Status::ok;
            std::size_t given = 0;
            // The outer loop hands over one piece of source, and the inner loop empties the
            // decoder before the next piece is given.
            while (status == Status::ok) {
                std::size_t n = std::min(piece, source.size() - given);
                stream.srcPtr = source.data() + given;
                stream.srcSize = n;
                do {
                    stream.dstPtr = chunk.data();
                    stream.dstSize = chunk.size();
                    status = lzfse::streamProcess(stream, 0);
                    // After the call `dstSize` is the room left, not the count written. With 1000
                    // left of 4096, the first 3096 bytes are new.
                    out.insert(out.end(), chunk.begin(), chunk.end() - static_cast<std::ptrdiff_t>(stream.dstSize));
                } while (status == Status::ok && stream.dstSize == 0);
                // The next pass overwrites the source pointer and size, so bytes not taken by now
                // would be lost.
                ASSERT_EQ(stream.srcSize, 0u) << "all source is taken";
                given += n;
                // Without this a stream that never ends would loop for good on pieces of zero
                // bytes. Leaving with `ok` makes the check for `end` fail instead.
                if (given == source.size() && status == Status::ok) break;
            }
            EXPECT_EQ(status, Status::end);
            EXPECT_TRUE(out == readVector(baseName(name) + ".bin"));
        }
    }
}

TEST(LZFSEStream, TruncatedInputEndsWithoutOutputOrError) {
    Bytes expected = readVector("english-64k.bin");
    Bytes stream = readVector("english-64k.alt.lzfse");
    // Cuts at 0 and 3 fall before a block magic is complete; the others fall at various depths of
    // the stream.
    for (std::size_t cut : {0u, 3u, 11u, 500u, 1100u, 2000u, 5000u, 20000u, 25399u}) {
        SCOPED_TRACE(cut);
        Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        for (std::size_t chunk : {1u, 4096u}) {
            Driven d = drive(Operation::decode, part, chunk, 0);
            // Running out of source is not an error: the decoder stays at `ok`, since more could
            // still follow, and a caller learns of the cut only by never seeing `end`.
            EXPECT_EQ(d.last, Status::ok);
            EXPECT_TRUE(isPrefix(d.output, expected));
            // The partial output must also equal that of the whole-buffer decoder, so the chunk
            // size has no say in how much is recovered.
            EXPECT_EQ(d.output, lzfse::decode(part.data(), part.size()).bytes);
        }
    }
    Driven lzvn = drive(Operation::decode, readVector("lzvn-truncated.bad.lzfse"), 4096, 0);
    EXPECT_EQ(lzvn.last, Status::ok);
    // An LZVN block gives up the bytes before the cut, whereas the cut LZFSE stream below yields
    // none.
    EXPECT_GT(lzvn.output.size(), 1000u);
    EXPECT_TRUE(isPrefix(lzvn.output, readVector("text-4095.bin")));

    Driven lzfseCut = drive(Operation::decode, readVector("truncated.bad.lzfse"), 4096, 0);
    EXPECT_EQ(lzfseCut.last, Status::ok);
    EXPECT_TRUE(lzfseCut.output.empty());
}

TEST(LZFSEStream, MalformedInputIsAnError) {
    for (const char* name :
         {"bad-magic.bad.lzfse", "freq-sum.bad.lzfse", "lzvn-distance.bad.lzfse", "lzvn-no-distance.bad.lzfse"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(drive(Operation::decode, readVector(name), 4096, 0).last, Status::error);
    }
    // An error after good blocks: the error is reported and stays.
    Bytes good = readVector("english-64k.lzfse");
    // Removes the four-byte end marker so that an unknown magic stands where the decoder looks for
    // the next block.
    good.resize(good.size() - 4);
    good.insert(good.end(), {'b', 'v', 'x', '3'});
    lzfse::Stream stream;
    ASSERT_EQ(lzfse::streamInit(stream, Operation::decode), Status::ok);
    // One MiB holds the whole decoded text, so a single call gets past the good blocks and meets
    // the bad magic.
    Bytes chunk(1 << 20);
    stream.srcPtr = good.data();
    stream.srcSize = good.size();
    stream.dstPtr = chunk.data();
    stream.dstSize = chunk.size();
    EXPECT_EQ(lzfse::streamProcess(stream, 0), Status::error);
    // Nothing is reset between the calls, which shows that the stream remembers its failure.
    EXPECT_EQ(lzfse::streamProcess(stream, 0), Status::error);
}

TEST(LZFSEStream, EncodesLikeTheWholeBufferEncoder) {
    for (const char* name : {"empty", "hundred-bytes", "text-4097", "json-ids-1m", "random-300k"}) {
        SCOPED_TRACE(name);
        Bytes input = readVector(std::string(name) + ".bin");
        Bytes whole = lzfse::encode(input.data(), input.size());
        for (std::size_t chunk : {1u, 4096u}) {
            // Single-byte output is skipped when the encoded stream is over 100000 bytes; the
            // 4096-byte chunk still covers those inputs.
            if (chunk == 1 && whole.size() > 100000) continue;
            Driven d = drive(Operation::encode, input, chunk, lzfse::finalizeFlag);
            EXPECT_EQ(d.last, Status::end);
            EXPECT_TRUE(d.output == whole);
        }
        Driven back = drive(Operation::decode, whole, 4096, 0);
        EXPECT_TRUE(back.output == input);
    }
}

TEST(LZFSEStream, EncoderCollectsSourceUntilFinalized) {
    Bytes input = readVector("text-4097.bin");
    lzfse::Stream stream;
    ASSERT_EQ(lzfse::streamInit(stream, Operation::encode), Status::ok);
    Bytes chunk(4096), out;
    stream.srcPtr = input.data();
    stream.srcSize = 1000;
    stream.dstPtr = chunk.data();
    stream.dstSize = chunk.size();
    // Without the finalize flag the encoder takes all 1000 bytes and writes nothing, as the
    // untouched `dstSize` below shows.
    EXPECT_EQ(lzfse::streamProcess(stream, 0), Status::ok);
    EXPECT_EQ(stream.dstSize, chunk.size());
    EXPECT_EQ(stream.srcSize, 0u);
    // Only the size is set again. The first call moved `srcPtr` past the 1000 bytes it took, so it
    // already points at the remaining 3097.
    stream.srcSize = input.size() - 1000;
    Status status;
    do {
        stream.dstPtr = chunk.data();
        stream.dstSize = chunk.size();
        // The flag is passed on each turn, and the loop goes on while the encoder answers `ok`,
        // with a fresh chunk each time.
        status = lzfse::streamProcess(stream, lzfse::finalizeFlag);
        out.insert(out.end(), chunk.begin(), chunk.end() - static_cast<std::ptrdiff_t>(stream.dstSize));
    } while (status == Status::ok);
    EXPECT_EQ(status, Status::end);
    EXPECT_TRUE(out == lzfse::encode(input.data(), input.size()));
}

TEST(LZFSEStream, UseWithoutInitIsAnError) {
    lzfse::Stream stream;
    // A default-constructed stream must be recognised as not initialised. After streamDestroy it
    // must be refused in the same way.
    EXPECT_EQ(lzfse::streamProcess(stream, 0), Status::error);
    ASSERT_EQ(lzfse::streamInit(stream, Operation::decode), Status::ok);
    lzfse::streamDestroy(stream);
    EXPECT_EQ(lzfse::streamProcess(stream, 0), Status::error);
}
