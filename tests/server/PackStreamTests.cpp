/*
 * Exercises the pack side of the git socket in both directions over real socket pairs. For
 * reading, a thread sends prepared bytes and closes its end while the test reads headers, objects,
 * distances and the trailing digest in the order a pack has them. For writing, a thread collects
 * whatever arrives, and the test takes the side-band packets apart and checks their sizes,
 * contents and digest. Several tests check the bytes after an object, since a receive may bring
 * more than one zlib stream. The last ones exchange packs with git itself, so both formats are
 * checked by an independent program.
 */
#include "Core/Object.h"
#include "Core/SHA1.h"
#include "PackBytes.h"
#include "ProcessTestSupport.h"
#include "RandomBytes.h"
#include "SocketTestSupport.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <zlib.h>

namespace {

/// A reading GitSocket over the bytes the peer sends and then closes.
struct PackReader {
    // Declared before the socket, which is initialised from one of its ends.
    SocketPair pair;
    GitSocket socket{pair.server};

    explicit PackReader(ByteView input) {
        // The view may point at a temporary of the test that is gone once the constructor returns,
        // so the thread gets bytes of its own.
        Bytes copy(input.begin(), input.end());
        writer = std::thread([this, copy] {
            writeAll(pair.client, copy);
            ::shutdown(pair.client, SHUT_WR);
        });
    }
    // The thread uses the pair and must end before the members are destroyed. A test therefore has
    // to read whatever does not fit into the socket's buffers, or it waits here.
    ~PackReader() { writer.join(); }

    std::thread writer;
};

Bytes band1Data(const std::vector<Band>& packets) {
    Bytes data;
    for (const auto& packet : packets) {
        // A packet on another band is reported, but its bytes are still joined, so the caller's
        // comparison goes on.
        EXPECT_EQ(packet.band, 1);
        data.insert(data.end(), packet.data.begin(), packet.data.end());
    }
    return data;
}

// Takes the last 20 bytes as the digest of those before them. The size assertion leaves only this
// helper, not the calling test, and keeps the subtraction from wrapping around.
void expectTrailerIsDigestOfTheRest(ByteView pack) {
    ASSERT_GE(pack.size(), 20u);
    SHA1Digest digest = sha1Digest(pack.first(pack.size() - 20));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), pack.end() - 20));
}

/// Writes through a GitSocket with the capabilities and returns every byte that arrived.
template <typename Write>
Bytes written(const std::set<Capability>& capabilities, Write&& write) {
    SocketPair pair;
    Bytes received;
    // Reads while the test writes, since output larger than the socket's buffers would otherwise
    // block the writer for good.
    std::thread reader([&] { received = readAll(pair.client); });
    {
        // The socket lives in a block of its own and is gone before the shutdown that gives the
        // reader its end of input. The capabilities are set before side-band is enabled, because
        // they decide the packet size or, when neither is present, that the pack goes out raw.
        GitSocket socket(pair.server);
        socket.capabilities = capabilities;
        socket.enableSideBand();
        write(socket);
    }
    ::shutdown(pair.server, SHUT_WR);
    reader.join();
    return received;
}

} // namespace

TEST(PackHeader, Read) {
    struct HeaderCase {
        std::string name;
        Bytes input;
        std::uint32_t count;
        std::string error;
    };
    // The wrong signature swaps the first four bytes and keeps the remaining eight, so nothing
    // else in that header is at fault. The largest count has all 32 bits set and would show a
    // signed conversion.
    const HeaderCase cases[] = {
        {"threeObjects", packHeader(3), 3, ""},
        {"empty", packHeader(0), 0, ""},
        {"largestCount", packHeader(0xFFFFFFFF), 0xFFFFFFFF, ""},
        {"otherSignature", concat({byteView("PACL"), ByteView(packHeader(3)).subspan(4)}), 0, "Invalid pack signature"},
        {"version3", packHeader(3, 3), 0, "Invalid pack version: 3"},
        {"version1", packHeader(3, 1), 0, "Invalid pack version: 1"},
        {"truncated", toBytes("PACK\0\0"), 0, "EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackReader reader(c.input);
        if (c.error.empty()) {
            EXPECT_EQ(reader.socket.readPackHeader(), c.count);
        } else {
            EXPECT_EQ(failureText([&] { reader.socket.readPackHeader(); }), c.error);
        }
    }
}

TEST(PackObjectHeaderRead, Table) {
    struct ObjectHeaderCase {
        std::string name;
        Bytes input;
        PackObjectHeader expected;
        std::string error;
    };
    // All size bits set: 4 in the first byte and 7 in each of the eight others make 60, hence the
    // expected size of 2^60 - 1.
    Bytes longest = {0xB0 | 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    // The same length with the top bit still set in the ninth byte, so a tenth follows; it is
    // refused even though the size is 0.
    Bytes tooLong = {0xB0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    // Bits 4 to 6 of the first byte are the type and its low four the lowest size bits. 95 0A is
    // type 1 with 5 + (10 << 4) = 165, and E1 01 is type 6 with 1 + (1 << 4) = 17.
    const ObjectHeaderCase cases[] = {
        {"blobOfFive", {0x35}, {ObjectType::blob, 5}, ""},
        {"commitOf165", {0x95, 0x0A}, {ObjectType::commit, 165}, ""},
        {"typeZeroIsError", {0x00}, {ObjectType::error, 0}, ""},
        {"tag", {0x4F}, {ObjectType::tag, 15}, ""},
        {"refDelta", {0x7C}, {ObjectType::refDelta, 12}, ""},
        {"ofsDelta", {0xE1, 0x01}, {ObjectType::ofsDelta, 17}, ""},
        {"typeFive", {0x50}, {}, "Invalid pack object header"},
        {"nineBytes", longest, {ObjectType::blob, (std::uint64_t{1} << 60) - 1}, ""},
        {"tenBytes", tooLong, {}, "Invalid pack object header"},
        {"endsInsideHeader", {0x95}, {}, "EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackReader reader(c.input);
        if (c.error.empty()) {
            EXPECT_EQ(reader.socket.readObjectHeader(), c.expected);
        } else {
            EXPECT_EQ(failureText([&] { reader.socket.readObjectHeader(); }), c.error);
        }
    }
}

TEST(PackObjectHeaderWrite, SizeBitsPerByteAndRoundTrip) {
    // Sizes on both sides of the steps at 4, 11 and 18 bits: 15 fits in one byte and 16 takes two.
    // 2^31 needs 32 bits, which is exactly 4 + 4 * 7, so five bytes.
    const std::pair<std::uint64_t, std::size_t> cases[] = {
        {0, 1},
        {15, 1},
        {16, 2},
        {2047, 2},
        {2048, 3},
        {(1u << 18) - 1, 3},
        {1u << 18, 4},
        {std::uint64_t{1} << 31, 5},
        {(std::uint64_t{1} << 60) - 1, 9},
    };
    EXPECT_EQ(packObjectHeader(ObjectType::blob, 5), (Bytes{0x35}));
    EXPECT_EQ(packObjectHeader(ObjectType::commit, 165), (Bytes{0x95, 0x0A}));
    for (const auto& [size, length] : cases) {
        for (ObjectType type : {ObjectType::commit, ObjectType::tree, ObjectType::blob, ObjectType::tag}) {
            Bytes header = packObjectHeader(type, size);
            EXPECT_EQ(header.size(), length) << size;
            // Reading back what was written shows that the two directions agree, beyond the two
            // fixed encodings checked above.
            PackReader reader(header);
            EXPECT_EQ(reader.socket.readObjectHeader(), (PackObjectHeader{type, size}));
        }
    }
}

TEST(PackObjectRead, TwoZlibStreamsInOneReceive) {
    Bytes first = toBytes("first object\n");
    Bytes second = toBytes("the second one\n");
    // Filler in place of a digest: this test reads the bytes but does not compare them with a
    // hash.
    Bytes trailer(20, 0xAB);
    Bytes stream =
        concat({packHeader(2), packEntry(ObjectType::blob, first), packEntry(ObjectType::commit, second), trailer});
    // Keeps the stream small enough to be written from this thread before anyone reads, with no
    // risk of blocking.
    ASSERT_LT(stream.size(), 4096u);
    SocketPair pair;
    writeAll(pair.client, stream); // all of it queued before the first receive
    GitSocket socket(pair.server);
    EXPECT_EQ(socket.readPackHeader(), 2u);
    EXPECT_EQ(socket.readObjectHeader(), (PackObjectHeader{ObjectType::blob, first.size()}));
    // Inflating stops at the end of the first stream although the second is already in the buffer;
    // the next header is right only if the unused bytes were kept.
    EXPECT_EQ(socket.readObject(first.size()), first);
    EXPECT_EQ(socket.readObjectHeader(), (PackObjectHeader{ObjectType::commit, second.size()}));
    EXPECT_EQ(socket.readObject(second.size()), second);
    EXPECT_EQ(socket.readBytes(20), trailer);
}

TEST(PackObjectRead, StreamSplitOverReceivesAtEveryPoint) {
    // Each piece arrives in a receive of its own; pieces of 1 and 7 bytes cut headers and streams.
    Bytes content = randomBytes(3000, 1);
    Bytes stream =
        concat({packEntry(ObjectType::blob, content), packEntry(ObjectType::tree, toBytes("x")), toBytes("tail")});
    // A piece of 1 byte splits every header and both zlib streams; 1000 puts cuts inside the
    // content only now and then, so that a piece can hold the end of one entry and the start of
    // the next.
    for (std::size_t pieceSize : {1u, 7u, 1000u}) {
        SCOPED_TRACE(pieceSize);
        SocketPair pair;
        GitSocket socket(pair.server);
        // Has to run beside the reads, since the pieces are to arrive one at a time while the
        // socket is waiting for them.
        std::thread writer([&] { writeInPieces(pair.client, pair.server, pieces(stream, pieceSize)); });
        EXPECT_EQ(socket.readObjectHeader(), (PackObjectHeader{ObjectType::blob, content.size()}));
        EXPECT_EQ(socket.readObject(content.size()), content);
        EXPECT_EQ(socket.readObjectHeader(), (PackObjectHeader{ObjectType::tree, 1}));
        EXPECT_EQ(socket.readObject(1), toBytes("x"));
        EXPECT_EQ(socket.readBytes(4), toBytes("tail"));
        writer.join();
    }
}

TEST(PackObjectRead, LargeObjectFromManyReceives) {
    // Random bytes hardly compress, so the stream is about as long as the 3 MiB of content and
    // cannot arrive at once.
    Bytes content = randomBytes(3 << 20, 2);
    Bytes stream = concat({packEntry(ObjectType::blob, content), toBytes("next")});
    PackReader reader(stream);
    ASSERT_EQ(reader.socket.readObjectHeader(), (PackObjectHeader{ObjectType::blob, content.size()}));
    EXPECT_EQ(reader.socket.readObject(content.size()), content);
    EXPECT_EQ(reader.socket.readBytes(4), toBytes("next"));
}

TEST(PackObjectRead, EmptyBlobConsumesItsStream) {
    Bytes stream = concat({packEntry(ObjectType::blob, {}), packEntry(ObjectType::blob, toBytes("b"))});
    PackReader reader(stream);
    EXPECT_EQ(reader.socket.readObjectHeader(), (PackObjectHeader{ObjectType::blob, 0}));
    // No content is expected, but the stream has to be read to its end. If it were skipped over,
    // its first byte, 78, would be taken for an object header of type 7 and size 8.
    EXPECT_EQ(reader.socket.readObject(0), Bytes{});
    EXPECT_EQ(reader.socket.readObjectHeader(), (PackObjectHeader{ObjectType::blob, 1}));
    EXPECT_EQ(reader.socket.readObject(1), toBytes("b"));
}

TEST(PackObjectRead, Failures) {
    struct FailureCase {
        std::string name;
        Bytes stream;
        std::uint64_t size;
        std::string error;
    };
    Bytes five = zlibStream(toBytes("abcde"));
    // The checksum case replaces the last byte of the Adler-32, F0 for "abcde", with 01, so the
    // content inflates and only the final check fails. Text fails at once because the first two
    // bytes of a zlib stream must form a multiple of 31. The two oversized cases carry a valid
    // stream, which shows that the declared size alone is refused.
    const FailureCase cases[] = {
        {"truncatedOutput", zlibStream(toBytes("abcd")), 5, "Inflate error: truncated output"},
        {"moreThanDeclared", zlibStream(toBytes("abcdef")), 5, "Inflate error: buffer error"},
        {"notZlib", toBytes("this is not a zlib stream"), 5, "Inflate error: incorrect header check"},
        {"corruptChecksum", concat({ByteView(five).first(five.size() - 1), byteView("\x01")}), 5,
         "Inflate error: incorrect data check"},
        {"endsInsideStream", Bytes(five.begin(), five.begin() + 5), 5, "EOF"},
        {"aboveSizeLimit", five, (std::uint64_t{1} << 31) + 1,
         "Object size of 2147483649 exceeds maximum of 2147483648"},
        {"hugeDeclaredSize", five, (std::uint64_t{1} << 60) - 1,
         "Object size of 1152921504606846975 exceeds maximum of 2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackReader reader(c.stream);
        EXPECT_EQ(failureText([&] { reader.socket.readObject(c.size); }), c.error);
    }
}

TEST(PackObjectRead, ADeclaredSizeIsNoAllocationUntilTheContentArrives) {
    // Three short entries that claim the largest size accepted: memory grows with what
    // inflates, so the process stays far below one such claim.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    // Three claims of 2 GiB each, with ten bytes behind every one of them.
    for (int i = 0; i < 3; ++i) {
        PackReader reader(zlibStream(toBytes("ten bytes.")));
        EXPECT_EQ(failureText([&] { reader.socket.readObject(PackObjectInflater::maxObjectSize); }),
                  "Inflate error: truncated output");
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The peak memory of the process never goes down, so the difference catches even a buffer that
    // was freed again. The limit is 64 MiB, while a single claim taken at its word would be 2 GiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";

    // Content beyond the first reservation still arrives whole, at its declared size.
    Bytes content = randomBytes(PackObjectInflater::objectBufferAhead * 5 + 3, 7);
    PackReader reader(zlibStream(content));
    EXPECT_EQ(reader.socket.readObject(content.size()), content);
}

TEST(PackRead, TheInputHashCoversExactlyTheBytesReadSinceItStarted) {
    Bytes content = randomBytes(100000, 3);
    Bytes pack =
        concat({packHeader(2), packEntry(ObjectType::blob, content), packEntry(ObjectType::blob, toBytes("b"))});
    // The pkt-line's length of 8 counts its own four digits and the four bytes of "pre\n"; reading
    // it drops the newline.
    Bytes stream = concat({toBytes("0008pre\n"), pack, toBytes("trailer")});
    PackReader reader(stream);
    EXPECT_EQ(reader.socket.readPktLine(), "pre");
    // Started after the pkt-line, which must stay out of the digest. Bytes of the pack may already
    // have been received by then and still have to count.
    reader.socket.startInputHash();
    EXPECT_EQ(reader.socket.inputPosition(), 0u);
    EXPECT_EQ(reader.socket.readPackHeader(), 2u);
    for (ByteView expected : {ByteView(content), byteView("b")}) {
        auto [type, size] = reader.socket.readObjectHeader();
        EXPECT_EQ(reader.socket.readObject(size), Bytes(expected.begin(), expected.end()));
    }
    // The position counts what was read, not what was received: the word after the pack may
    // already be in the buffer.
    EXPECT_EQ(reader.socket.inputPosition(), pack.size());
    // Finished before the trailer is read, as the digest at the end of a pack does not cover
    // itself.
    EXPECT_EQ(reader.socket.finishInputHash(), sha1Digest(pack));
    EXPECT_EQ(reader.socket.readBytes(7), toBytes("trailer"));
}

TEST(PackRead, BaseDistancesOfOffsetDeltas) {
    // Each continued byte adds one before the next shift, so longer encodings go on where shorter
    // ones stop: FF 7F is 16511 and 80 80 00 is ((0 + 1) * 128 + 0 + 1) * 128 = 16512.
    const std::pair<Bytes, std::uint64_t> cases[] = {
        {{0x00}, 0},           {{0x7F}, 127},
        {{0x80, 0x00}, 128},   {{0x81, 0x05}, (2u << 7) | 5},
        {{0xFF, 0x7F}, 16511}, {{0x80, 0x80, 0x00}, 16512},
    };
    for (const auto& [bytes, distance] : cases) {
        PackReader reader(concat({bytes, toBytes("x")}));
        EXPECT_EQ(reader.socket.readBaseDistance(), distance);
        EXPECT_EQ(reader.socket.readBytes(1), toBytes("x"));
    }
    // The bytes never end the number, and the refusal must come before the input runs out, or the
    // error would be EOF.
    PackReader endless(Bytes(12, 0xFF));
    EXPECT_EQ(failureText([&] { endless.socket.readBaseDistance(); }), "Invalid ofs_delta base distance");
}

TEST(PackObjectRead, RefusedSizeReadsNothingOfTheStream) {
    Bytes stream = toBytes("rest");
    PackReader reader(stream);
    // 2^32 is twice the largest size accepted. The refusal comes before any byte is taken, so the
    // four bytes are still there to read.
    EXPECT_NE(failureText([&] { reader.socket.readObject(std::uint64_t{1} << 32); }), "");
    EXPECT_EQ(reader.socket.readBytes(4), toBytes("rest"));
}

TEST(PackWrite, WithoutSideBandTrailerIsDigestOfHeaderAndObject) {
    Bytes header = packHeader(1);
    Bytes entry = packEntry(ObjectType::blob, toBytes("hello\n"));
    Bytes received = written({}, [&](GitSocket& socket) {
        // The header goes out in three parts, signature, version and count, so the digest has to
        // run on across calls.
        socket.writePackData(byteView(packSignature));
        socket.writePackData(ByteView(header).subspan(4, 4));
        socket.writePackData(ByteView(header).subspan(8));
        socket.writePackData(entry);
        // Without side-band there are no packets to fill, so nothing is held back for a later
        // write.
        EXPECT_TRUE(socket.packBuffer().empty());
        socket.finishPack();
    });
    SHA1Digest digest = sha1Digest({header, entry});
    EXPECT_EQ(received, concat({header, entry, digest}));
}

TEST(PackWrite, SideBand64kFullPacketThenShortOneWithTrailer) {
    Bytes header = packHeader(1);
    // Header and body come to 65515 + 100 bytes: one full packet leaves at once, and 100 bytes
    // wait until the digest joins them as a packet of 120.
    Bytes body = randomBytes(65515 - header.size() + 100, 3);
    Bytes received = written({Capability::sideBand64k}, [&](GitSocket& socket) {
        socket.writePackData(header);
        socket.writePackData(body);
        EXPECT_EQ(socket.packBuffer().size(), 100u);
        socket.finishPack();
        socket.writePktLine(flushPkt);
    });
    ASSERT_GE(received.size(), 5u);
    // A length of fff0 is 65520: four digits, one band byte and 65515 bytes of pack.
    EXPECT_EQ(textView(ByteView(received).first(5)), "fff0\x01");
    auto packets = demultiplex(received);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].data.size(), 65515u);
    EXPECT_EQ(packets[1].data.size(), 120u);
    EXPECT_EQ(packets[2].band, 0);
    // The flush-pkt counts as band 0 and would fail the band 1 check.
    packets.pop_back();
    Bytes pack = band1Data(packets);
    EXPECT_EQ(Bytes(pack.begin(), pack.end() - 20), concat({header, body}));
    expectTrailerIsDigestOfTheRest(pack);
}

TEST(PackWrite, SideBandPacketsOfExactLimitFromManySmallWrites) {
    // A fixed seed repeats the same sizes on each run.
    std::mt19937 generator(4);
    std::vector<Bytes> writes;
    Bytes all;
    for (int i = 0; i < 3000; ++i) {
        // Lengths from 0 to 39, so empty writes are among them, and the ends of packets fall at
        // changing places inside the writes.
        writes.push_back(randomBytes(generator() % 40, i));
        all.insert(all.end(), writes.back().begin(), writes.back().end());
    }
    writes.push_back(randomBytes(5000, 9)); // larger than a packet: cut straight from the caller's bytes
    all.insert(all.end(), writes.back().begin(), writes.back().end());
    Bytes received = written({Capability::sideBand}, [&](GitSocket& socket) {
        for (const Bytes& bytes : writes) {
            socket.writePackData(bytes);
            // A full packet is sent as soon as it is complete, so fewer than 995 bytes are left
            // after each write. That is a packet of 1000 without its four length digits and band
            // byte.
            ASSERT_LT(socket.packBuffer().size(), 995u);
        }
        socket.finishPack();
    });
    auto packets = demultiplex(received);
    ASSERT_FALSE(packets.empty());
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) ASSERT_EQ(packets[i].data.size(), 995u) << i;
    // The digest adds 20 bytes to the total. When the sum divides evenly, the last packet is full
    // and not empty, hence the special case for a remainder of 0.
    EXPECT_EQ(packets.back().data.size(), (all.size() + 20) % 995 == 0 ? 995u : (all.size() + 20) % 995);
    Bytes pack = band1Data(packets);
    EXPECT_EQ(Bytes(pack.begin(), pack.end() - 20), all);
    expectTrailerIsDigestOfTheRest(pack);
}

TEST(PackWrite, EmptyPackIsHeaderAndTrailer) {
    Bytes header = packHeader(0);
    Bytes received = written({Capability::sideBand64k}, [&](GitSocket& socket) {
        socket.writePackData(header);
        socket.finishPack();
    });
    auto packets = demultiplex(received);
    ASSERT_EQ(packets.size(), 1u);
    // 12 bytes of header and 20 of digest, together in one packet.
    EXPECT_EQ(packets[0].data.size(), 32u);
    expectTrailerIsDigestOfTheRest(packets[0].data);
}

TEST(PackWrite, ClosedPeerFailsWithBrokenPipe) {
    SocketPair pair;
    GitSocket socket(pair.server);
    // Closed before the first write, so the failure does not depend on timing.
    pair.closeClient();
    EXPECT_EQ(failureText([&] { socket.writePackData(packHeader(1)); }), "Broken pipe");
    socket.capabilities = {Capability::sideBand64k};
    socket.enableSideBand();
    // 70000 bytes fill a packet of 65515, which forces a send. A short write would only be
    // buffered and would not notice the closed peer.
    EXPECT_EQ(failureText([&] { socket.writePackData(randomBytes(70000, 5)); }), "Broken pipe");
}

namespace {

/// A small history: blobs, a tree, a commit and a tag, the kinds a clone sends.
std::vector<Object> sampleObjects(std::size_t extraBlobs) {
    std::vector<Object> objects;
    std::string tree;
    auto addBlob = [&](const std::string& name, Bytes content) {
        objects.emplace_back(ObjectType::blob, std::move(content));
        // A tree entry is the mode, the name, a zero byte and the 20 raw bytes of the id, not its
        // 40 hex digits. The id is that of the blob appended just before.
        tree += "100644 " + name + '\0' + std::string(textView(bytesFromHex(objects.back().id)));
    };
    // Names are added in the sorted order that a tree needs, which git's strict check would
    // otherwise refuse.
    addBlob("big.bin", randomBytes(300000, 6));
    addBlob("empty", {});
    addBlob("hello.txt", toBytes("hello\n"));
    for (std::size_t i = 0; i < extraBlobs; ++i) {
        // Counting from 100000 gives all names six digits, so numeric and sorted order agree.
        addBlob("n" + std::to_string(100000 + i), toBytes("blob number " + std::to_string(i) + "\n"));
    }
    objects.emplace_back(ObjectType::tree, toBytes(tree));
    std::string treeID = objects.back().id;
    objects.emplace_back(ObjectType::commit, toBytes("tree " + treeID +
                                                     "\nauthor A U Thor <a@example.com> 1700000000 +0000\n"
                                                     "committer A U Thor <a@example.com> 1700000000 +0000\n\nFirst\n"));
    std::string commitID = objects.back().id;
    objects.emplace_back(ObjectType::tag, toBytes("object " + commitID +
                                                  "\ntype commit\ntag v1\n"
                                                  "tagger A U Thor <a@example.com> 1700000000 +0000\n\nVersion 1\n"));
    return objects;
}

/// Writes the objects as a pack the way a clone does: header on this thread, objects from another.
void writePack(GitSocket& socket, const std::vector<Object>& objects) {
    // The header promises the number of entries that follow; git rejects a pack that holds fewer.
    Bytes header = packHeader(static_cast<std::uint32_t>(objects.size()));
    socket.writePackData(byteView(packSignature));
    socket.writePackData(ByteView(header).subspan(4, 4));
    socket.writePackData(ByteView(header).subspan(8));
    // The objects follow the header from another thread, so the digest and the packet buffer must
    // carry over between threads.
    std::thread completions([&] {
        for (const Object& object : objects) {
            socket.writePackData(packObjectHeader(object.type, object.data.size()));
            socket.writePackData(zlibStream(object.data));
        }
    });
    // Joined before the pack is finished: the digest has to come after the last object, and the
    // two threads must not write at the same time.
    completions.join();
    socket.finishPack();
}

void expectRepositoryHolds(const TemporaryRepository& repository, const std::vector<Object>& objects) {
    // One id per line as input for cat-file, which answers with id, type and size in the same
    // order, so the replies can be matched one by one.
    std::string batch;
    for (const Object& object : objects) batch += object.id + "\n";
    TemporaryDirectory scratch;
    auto listPath = scratch.path() / "ids";
    // The temporary stream is destroyed at the end of the statement, which flushes the file before
    // it is opened as the command's input.
    std::ofstream(listPath) << batch;
    int list = ::open(listPath.c_str(), O_RDONLY);
    ProcessResult check = repository.git({"cat-file", "--batch-check"}, list);
    ::close(list);
    ASSERT_EQ(check.exitCode, 0);
    std::istringstream lines(check.output);
    for (const Object& object : objects) {
        std::string line;
        // Stops at the first missing answer, because later lines could no longer be matched with
        // their objects.
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, object.id + " " + std::string(objectTypeName(object.type)) + " " +
                            std::to_string(object.data.size()));
    }
    // The commit is next to last, before the tag. Printing it checks the content as well, not just
    // type and size.
    const Object& commit = objects[objects.size() - 2];
    ProcessResult shown = repository.git({"cat-file", "-p", commit.id});
    EXPECT_EQ(shown.output, std::string(textView(commit.data)));
}

} // namespace

TEST(PackWrite, GitIndexPackAcceptsRawPackFromTheSocket) {
    auto objects = sampleObjects(2000);
    TemporaryRepository repository;
    SocketPair pair;
    // git reads the pack straight from the other end of the socket.
    ChildProcess indexPack({"git", "index-pack", "--stdin", "--strict"}, repository.directory.path(), pair.client);
    {
        GitSocket socket(pair.server);
        // Writing on this thread is possible because the child is already reading at the other
        // end.
        writePack(socket, objects);
    }
    ::shutdown(pair.server, SHUT_WR);
    // The write side is shut down before this wait, so the child sees the end of its input and not
    // a stream that stays open.
    ProcessResult result = indexPack.wait();
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.starts_with("pack\t")) << result.output;
    expectRepositoryHolds(repository, objects);
    // Goes beyond the stored sizes: fsck follows the links from tag to commit, tree and blobs.
    EXPECT_EQ(repository.git({"fsck", "--strict", "--no-dangling"}).exitCode, 0);
}

TEST(PackWrite, GitIndexPackAcceptsSideBandPackOnceDemultiplexed) {
    auto objects = sampleObjects(500);
    for (auto capability : {Capability::sideBand64k, Capability::sideBand}) {
        SCOPED_TRACE(std::string(capabilityName(capability)));
        Bytes received = written({capability}, [&](GitSocket& socket) {
            writePack(socket, objects);
            socket.writePktLine(flushPkt);
        });
        auto packets = demultiplex(received);
        // The flush-pkt after the pack must be the last packet; it is removed so that the rest is
        // pack data alone.
        ASSERT_EQ(packets.back().band, 0);
        packets.pop_back();
        std::size_t limit = capability == Capability::sideBand64k ? 65515 : 995;
        // Only the last packet may be short. Header, objects and digest arrive in many writes, but
        // share packets.
        for (std::size_t i = 0; i + 1 < packets.size(); ++i) ASSERT_EQ(packets[i].data.size(), limit);
        Bytes pack = band1Data(packets);
        expectTrailerIsDigestOfTheRest(pack);

        TemporaryRepository repository;
        auto packPath = repository.directory.path() / "received.pack";
        // The stream is a temporary, so the file is complete and closed before it is opened again
        // below.
        std::ofstream(packPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        int input = ::open(packPath.c_str(), O_RDONLY);
        ProcessResult result = repository.git({"index-pack", "--stdin", "--strict"}, input);
        ::close(input);
        ASSERT_EQ(result.exitCode, 0);
        expectRepositoryHolds(repository, objects);
    }
}

TEST(PackRead, PackMadeByGitIsReadObjectByObject) {
    TemporaryRepository repository;
    auto root = repository.directory.path();
    std::ofstream(root / "small.txt") << "small\n";
    // Creates the file and writes nothing, which puts an empty blob into the pack.
    std::ofstream(root / "empty.txt");
    Bytes big = randomBytes(200000, 7);
    std::ofstream(root / "big.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), big.size());
    ASSERT_EQ(repository.git({"add", "."}).exitCode, 0);
    ASSERT_EQ(repository.git({"commit", "-q", "-m", "one"}).exitCode, 0);
    // An annotated tag is an object of its own, so the pack holds all four kinds.
    ASSERT_EQ(repository.git({"tag", "-a", "v1", "-m", "tagged"}).exitCode, 0);
    ProcessResult listed = repository.git({"rev-list", "--objects", "--all"});
    ASSERT_EQ(listed.exitCode, 0);
    std::set<std::string> expected;
    std::istringstream lines(listed.output);
    // The first 40 characters are the id; a path may follow it.
    for (std::string line; std::getline(lines, line);) expected.insert(line.substr(0, 40));
    // The name of an annotated tag resolves to the tag object and not to its commit. The set
    // absorbs the id if the listing had it already.
    expected.insert(repository.git({"rev-parse", "v1"}).output.substr(0, 40));

    TemporaryDirectory scratch;
    std::ofstream(scratch.path() / "ids") << listed.output;
    int list = ::open((scratch.path() / "ids").c_str(), O_RDONLY);
    // Whole objects only: a window of 0 makes no deltas.
    ProcessResult packed = repository.git({"pack-objects", "--stdout", "--window=0"}, list);
    ::close(list);
    ASSERT_EQ(packed.exitCode, 0);

    PackReader reader(byteView(packed.output));
    std::uint32_t count = reader.socket.readPackHeader();
    // Stops here if the counts differ, since the loop below trusts the header's count.
    ASSERT_EQ(count, expected.size());
    std::set<std::string> seen;
    bool sawBig = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto [type, size] = reader.socket.readObjectHeader();
        Bytes content = reader.socket.readObject(size);
        ASSERT_EQ(content.size(), size);
        sawBig = sawBig || content == big;
        // The id is computed from the type and the inflated bytes, so a wrong byte in any object
        // would show up as an unknown id.
        seen.insert(objectID(type, content));
    }
    // Has to be read after the last object; it matches only if no object took bytes beyond its own
    // stream.
    Bytes trailer = reader.socket.readBytes(20);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(sawBig);
    expectTrailerIsDigestOfTheRest(byteView(packed.output));
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), packed.output.end() - 20,
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}
