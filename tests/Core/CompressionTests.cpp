/*
 * Checks deflated and inflated against zlib's own calls in both directions, and inflating in
 * pieces against the whole content. The helpers make repeatable input, run zlib in one call and
 * turn a thrown TextError into its message. Sizes past whole mebibytes make the output span
 * several chunks. A stream that is cut short gives what could be decoded, without an error,
 * whereas damaged data throws.
 */
#include "Core/Compression.h"
#include "Core/TextError.h"
#include "Core/ZlibPieces.h"
#include "RandomBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Picks letters by a fixed formula, so the same count gives the same bytes each time. The index
// moves on by 7, and by 8 at every 13th byte: with 65 letters, i = 12 picks 84 % 65 = 19 and i =
// 13 picks 92 % 65 = 27.
Bytes prose(std::size_t count) {
    static const std::string_view words = "the quick brown fox jumps over the lazy dog and keeps on running ";
    Bytes bytes;
    for (std::size_t i = 0; bytes.size() < count; ++i) bytes.push_back(words[(i * 7 + i / 13) % words.size()]);
    return bytes;
}

// What zlib's own one-call compressor makes at the default level.
Bytes zlibCompress(const Bytes& data) {
    // compressBound gives the largest size the output can need. compress2 takes size as the room
    // available and sets it to the bytes written, which is why the buffer is cut to it afterwards.
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

bool isPrefix(const Bytes& prefix, const Bytes& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// Gives the message of a TextError, or "no error" when the data inflates, so that a failure that
// did not happen shows up as a text mismatch. Other exceptions pass through to the test.
std::string inflateFailure(ByteView data) {
    try {
        inflated(data);
    } catch (const TextError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(Deflate, EmptyInputGivesTheEightByteStreamOfNothing) {
    const Bytes stream = deflated({});
    // The exact bytes are compared, because a round trip alone would also accept another valid
    // stream of nothing.
    EXPECT_EQ(stream, (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_TRUE(inflated(stream).empty());
}

// No bytes at all is not a zlib stream, yet it counts as empty content and not as a bad header.
TEST(Inflate, EmptyInputGivesEmptyOutput) { EXPECT_TRUE(inflated({}).empty()); }

// What zlib's own decompressor makes of a stream whose content has the size.
Bytes zlibUncompress(const Bytes& stream, std::size_t size) {
    // The spare byte lets a stream with one byte too many still decode, so the caller's comparison
    // shows the surplus.
    Bytes out(size + 1);
    uLongf produced = out.size();
    EXPECT_EQ(uncompress(out.data(), &produced, stream.data(), stream.size()), Z_OK);
    out.resize(produced);
    return out;
}

TEST(Deflate, RoundTripsAndZlibReadsTheStream) {
    // With chunks of 1 MiB the zeros fill three and leave 17 bytes for a fourth, and the last
    // random case leaves 5 bytes for a third.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"one byte", Bytes{42}},
        {"prose", prose(100000)},
        {"random", randomBytes(300000)},
        {"zeros past one chunk", Bytes(3 * 1048576 + 17, 0)},
        {"random past one chunk", randomBytes(2 * 1048576 + 5)},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const Bytes stream = deflated(data);
        // ASSERT, since the next two lines index into the stream.
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0x9C);
        // Three directions: zlib reads our stream, we read our own, and we read zlib's. A fault
        // shared by both of our functions would pass the second check but not the others.
        EXPECT_EQ(zlibUncompress(stream, data.size()), data);
        EXPECT_EQ(inflated(stream), data);
        EXPECT_EQ(inflated(zlibCompress(data)), data);

        // The fast level is a zlib stream of its own header that zlib reads the same way.
        const Bytes fast = deflated(data, DeflateLevel::fast);
        ASSERT_GE(fast.size(), 2u);
        EXPECT_EQ(fast[0], 0x78);
        EXPECT_EQ(fast[1], 0x01);
        EXPECT_EQ(zlibUncompress(fast, data.size()), data);
        EXPECT_EQ(inflated(fast), data);
    }
    EXPECT_EQ(inflated(deflated({}, DeflateLevel::fast)), Bytes{});
}

TEST(Inflate, ThreeMebibytesOfZerosComeBackWhole) {
    // Exactly three chunks of output, so the content ends on a chunk edge with nothing left over.
    const Bytes zeros(3 * 1048576, 0);
    const Bytes content = inflated(zlibCompress(zeros));
    EXPECT_EQ(content.size(), zeros.size());
    EXPECT_EQ(content, zeros);
}

TEST(Inflate, BytesAfterTheStreamAreNotRead) {
    const Bytes data = prose(5000);
    Bytes stream = deflated(data);
    const Bytes extra = {'P', 'A', 'C', 'K', 0xFF, 0x00, 0x13};
    stream.insert(stream.end(), extra.begin(), extra.end());
    // The end of the stream stops the reading, so a caller may pass a view that runs on past it.
    EXPECT_EQ(inflated(stream), data);
}

TEST(Inflate, TruncatedStreamGivesAPrefixWithoutError) {
    const Bytes data = prose(3000);
    const Bytes stream = deflated(data);
    // Length 0 is tested on its own above. The shortest cuts end inside the zlib header and give
    // empty content, which is a prefix too.
    for (std::size_t length = 1; length < stream.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes content = inflated(ByteView(stream).first(length));
        EXPECT_TRUE(isPrefix(content, data));
    }
    // Cut inside the trailer: everything decoded, the check value missing.
    EXPECT_EQ(inflated(ByteView(stream).first(stream.size() - 2)), data);
}

// All that zlib can decode from the bytes, in one call into a buffer large enough for it.
Bytes decodableInOneCall(ByteView stream, std::size_t contentSize) {
    z_stream zs{};
    EXPECT_EQ(inflateInit(&zs), Z_OK);
    // One byte more than the content needs keeps the output from filling up, so a single call can
    // write out all that the input allows.
    Bytes out(contentSize + 1);
    zs.next_in = const_cast<Bytef*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&zs, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no further progress was possible, which is normal for a cut
    // stream.
    EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) << result;
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

TEST(Inflate, CutStreamGivesAllItsDecodableBytesAlsoAtAChunkEdge) {
    // Cut so that the last input byte is used while the first 1 MiB chunk is full: zlib still
    // holds a match to copy, which the next call writes out.
    const Bytes zeros(1048576 + 600, 0);
    const Bytes stream = deflated(zeros);
    // The last 12 bytes take in the four of the check value and the end of the compressed data. In
    // a run of zeros one input byte can stand for hundreds of output bytes, so each cut moves the
    // end of the output a long way.
    for (std::size_t length = stream.size() - 12; length < stream.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(inflated(ByteView(stream).first(length)),
                  decodableInOneCall(ByteView(stream).first(length), zeros.size()));
    }
}

TEST(Inflate, HalfOfALargeStreamGivesAPrefixAcrossChunks) {
    for (const Bytes& data : {randomBytes(3 * 1048576), Bytes(8 * 1048576, 0)}) {
        const Bytes stream = deflated(data);
        const Bytes content = inflated(ByteView(stream).first(stream.size() / 2));
        // The lower bound is needed because empty content would pass as a prefix of anything.
        EXPECT_GT(content.size(), 0u);
        EXPECT_LT(content.size(), data.size());
        EXPECT_TRUE(isPrefix(content, data));
    }
}

TEST(Inflate, FailuresNameWhatWentWrong) {
    const Bytes data = prose(2000);
    Bytes badCheck = deflated(data);
    // The last byte belongs to the check value, so the data still decodes and only the final
    // comparison fails.
    badCheck.back() ^= 0x01;
    // Byte 2 follows the two-byte zlib header. Its low three bits are the last-block flag and the
    // block type, so 0xFF gives type 3.
    Bytes badData = deflated(randomBytes(1000));
    badData[2] = 0xFF; // reserved block type
    struct Case {
        std::string name;
        Bytes input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no zlib header", toBytes("hello, this is not compressed"), "Inflate error: incorrect header check"},
        {"wrong check value", badCheck, "Inflate error: incorrect data check"},
        {"invalid block type", badData, "Inflate error: invalid block type"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(inflateFailure(item.input), item.expected);
    }
}

TEST(Inflate, PresetDictionaryIsNamedAsNeeded) {
    const std::string dictionary = "refs/heads/main refs/tags/";
    const Bytes data = toBytes("refs/heads/main refs/tags/v1.0");
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
    // The dictionary has to be set after deflateInit and before the first deflate call; the stream
    // header then says that one is needed.
    ASSERT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                   static_cast<uInt>(dictionary.size())),
              Z_OK);
    Bytes out(256);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    EXPECT_EQ(inflateFailure(out), "Inflate error: need dictionary");
}

TEST(Compression, InflatingInPiecesGivesTheSameContent) {
    const Bytes data = prose(70000);
    const Bytes whole = deflated(data);
    // The content must not depend on the piece limit, from a single byte to one more than 64 KiB.
    for (std::size_t pieceLimit : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65537}}) {
        SCOPED_TRACE(pieceLimit);
        EXPECT_EQ(inflatedInPieces(whole, pieceLimit), data);
    }
    const Bytes zeros(3 * 1048576, 0);
    EXPECT_EQ(inflatedInPieces(deflated(zeros), 1000), zeros);
}

TEST(Compression, ManyCallsAtOnceOnManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it while the threads run. Each thread
        // has its own data length, so a result mixed up between threads could not match.
        threads.emplace_back([&, i] {
            const Bytes data = randomBytes(200000 + i, static_cast<unsigned>(i));
            if (inflated(deflated(data)) == data) ++good;
        });
    }
    // Joining comes before the count is read and before the captured locals go away. The threads
    // only count, and the one assertion runs on the test's own thread.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 8);
}
