/*
 * Checks the decoding of pack headers, object headers and offset-delta distances from byte arrays,
 * and the inflating of object contents, with no socket involved. The decoders are given whole, cut
 * and malformed input: a cut one yields no value but the size needed to go on, a malformed one
 * throws. The inflater is started with a declared size, fed until it reports the end of the zlib
 * stream, and then emptied; one inflater serves several objects in turn.
 */
#include "PackBytes.h"
#include "RandomBytes.h"
#include "server/PackEntry.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

namespace {

/// Inflates the input in pieces of the given size, as receives would hand it over; the bytes
/// left after the object's stream.
Bytes inflateInPieces(PackObjectInflater& inflater, ByteView input, std::size_t piece, Bytes& content) {
    std::size_t at = 0;
    while (!inflater.finished()) {
        // Without this check an inflater that wants more than the input holds would be offered
        // empty pieces forever.
        if (at == input.size()) throw std::runtime_error("input ended inside the stream");
        ByteView offered = input.subspan(at, std::min(piece, input.size() - at));
        // Fewer bytes than offered may be used: the piece in which the stream ends can hold bytes
        // of whatever follows, and those must stay in the remainder.
        at += inflater.inflate(offered);
    }
    content = inflater.take();
    return Bytes(input.begin() + static_cast<std::ptrdiff_t>(at), input.end());
}

} // namespace

TEST(PackEntryCodec, PackHeaderGivesTheCount) {
    EXPECT_EQ(decodePackHeader(packHeader(7)), 7u);
    EXPECT_EQ(decodePackHeader(packHeader(0xFFFFFFFF)), 0xFFFFFFFFu);
    EXPECT_EQ(failureText([] { decodePackHeader(packHeader(1, 3)); }), "Invalid pack version: 3");
    Bytes other = packHeader(1);
    other[0] = 'Q';
    EXPECT_EQ(failureText([&] { decodePackHeader(other); }), "Invalid pack signature");
}

TEST(PackEntryCodec, ObjectHeaderTakesItsBytesAndLeavesTheRest) {
    // The first byte holds 4 size bits and each further one 7, so two bytes reach 2047 and three
    // reach 262143; 100000 needs three.
    Bytes header = packObjectHeader(ObjectType::tree, 100000);
    ASSERT_EQ(header.size(), 3u);
    Bytes followed = concat({header, byteView("xyz")});
    Decoded<PackObjectHeader> decoded = decodePackObjectHeader(followed);
    ASSERT_TRUE(decoded.value);
    EXPECT_EQ(*decoded.value, (PackObjectHeader{ObjectType::tree, 100000}));
    EXPECT_EQ(decoded.size, 3u);
}

TEST(PackEntryCodec, ObjectHeaderCutShortAsksForOneMoreByte) {
    Bytes header = packObjectHeader(ObjectType::blob, std::uint64_t{1} << 40);
    // Starts at a cut of 0, so empty input is covered too: it asks for 1 byte.
    for (std::size_t cut = 0; cut < header.size(); ++cut) {
        SCOPED_TRACE(cut);
        Decoded<PackObjectHeader> decoded = decodePackObjectHeader(ByteView(header).first(cut));
        EXPECT_FALSE(decoded.value);
        EXPECT_EQ(decoded.size, cut + 1);
    }
}

TEST(PackEntryCodec, ObjectHeaderRefusedAsSoonAsItsBytesShowIt) {
    // Type 5 is known from the first byte, a size over 60 bits from the ninth.
    EXPECT_EQ(failureText([] { decodePackObjectHeader(Bytes{0xD0}); }), "Invalid pack object header");
    // Nine bytes carry 4 + 8 * 7 = 60 size bits. The ninth still has its top bit set, which
    // announces a tenth, so it is refused without waiting for that byte.
    Bytes nine = {0xB0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    EXPECT_FALSE(decodePackObjectHeader(ByteView(nine).first(8)).value);
    EXPECT_EQ(failureText([&] { decodePackObjectHeader(nine); }), "Invalid pack object header");
}

TEST(PackEntryCodec, BaseDistances) {
    // Each continued byte adds one before the shift, so no distance has two encodings: 81 7F is
    // ((1 + 1) << 7) + 127 = 383.
    const std::pair<Bytes, std::uint64_t> cases[] = {
        {{0x00}, 0}, {{0x7F}, 127}, {{0x80, 0x00}, 128}, {{0x81, 0x7F}, 383}, {{0xFF, 0x7F}, 16511},
    };
    for (const auto& [bytes, distance] : cases) {
        SCOPED_TRACE(distance);
        Decoded<std::uint64_t> decoded = decodeBaseDistance(concat({bytes, byteView("z")}));
        ASSERT_TRUE(decoded.value);
        EXPECT_EQ(*decoded.value, distance);
        EXPECT_EQ(decoded.size, bytes.size());
        // For the one-byte cases this is empty input, which must ask for 1 byte.
        Decoded<std::uint64_t> cut = decodeBaseDistance(ByteView(bytes).first(bytes.size() - 1));
        EXPECT_FALSE(cut.value);
        EXPECT_EQ(cut.size, bytes.size());
    }
    Bytes endless(10, 0xFF);
    EXPECT_EQ(failureText([&] { decodeBaseDistance(endless); }), "Invalid ofs_delta base distance");
}

TEST(PackObjectInflater, ContentFromAnyCutOfTheStreamAndTheNextBytesLeft) {
    Bytes content = randomBytes(PackObjectInflater::objectBufferAhead + 4321, 11);
    Bytes input = concat({zlibStream(content), byteView("next entry")});
    PackObjectInflater inflater;
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, input.size()}) {
        SCOPED_TRACE(piece);
        inflater.start(content.size());
        Bytes inflated;
        EXPECT_EQ(inflateInPieces(inflater, input, piece, inflated), toBytes("next entry"));
        EXPECT_EQ(inflated, content);
    }
}

TEST(PackObjectInflater, EmptyObjectsAndEmptyInput) {
    PackObjectInflater inflater;
    // A size of 0 does not finish the object: its zlib stream still has bytes that must be
    // consumed.
    inflater.start(0);
    EXPECT_EQ(inflater.inflate({}), 0u);
    EXPECT_FALSE(inflater.finished());
    Bytes inflated;
    EXPECT_EQ(inflateInPieces(inflater, zlibStream({}), 1, inflated), Bytes{});
    EXPECT_EQ(inflated, Bytes{});
}

TEST(PackObjectInflater, SizesOtherThanDeclaredAndOversizedClaims) {
    PackObjectInflater inflater;
    Bytes content;
    // Four bytes arrive where five were declared, then six: too little shows when the stream ends,
    // too much when the output is full.
    inflater.start(5);
    EXPECT_EQ(failureText([&] { inflateInPieces(inflater, zlibStream(toBytes("abcd")), 2, content); }),
              "Inflate error: truncated output");
    inflater.start(5);
    EXPECT_EQ(failureText([&] { inflateInPieces(inflater, zlibStream(toBytes("abcdef")), 64, content); }),
              "Inflate error: buffer error");
    EXPECT_EQ(failureText([&] { inflater.start(PackObjectInflater::maxObjectSize + 1); }),
              "Object size of 2147483649 exceeds maximum of 2147483648");
    // A refused object leaves the inflater ready for the next.
    inflater.start(3);
    EXPECT_EQ(inflateInPieces(inflater, zlibStream(toBytes("abc")), 3, content), Bytes{});
    EXPECT_EQ(content, toBytes("abc"));
}
