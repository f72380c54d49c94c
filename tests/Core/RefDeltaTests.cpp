/*
 * Builds deltas byte by byte and checks how their sizes are read and their instructions applied to
 * a base object. A delta is the base's size, the result's size and then instructions. An
 * instruction with its high bit set copies from the base: its low four bits say which offset bytes
 * follow, the next three which size bytes. With the high bit clear it is the number of literal
 * bytes to insert. The helpers only assemble bytes and check nothing, so the same ones serve for
 * valid and faulty deltas.
 */
#include "Core/RefDelta.h"
#include "Core/TextError.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The 7-bit groups of a size, least significant first.
Bytes sizeBytes(std::uint64_t size) {
    Bytes bytes;
    // The loop runs at least once, so size 0 still takes a byte. 128 takes two: 0x80 for the empty
    // low group with more to come, then 0x01.
    do {
        std::uint8_t byte = size & 0x7f;
        size >>= 7;
        if (size) byte |= 0x80;
        bytes.push_back(byte);
    } while (size);
    return bytes;
}

Bytes delta(std::uint64_t source, std::uint64_t target, const Bytes& instructions) {
    Bytes bytes = sizeBytes(source);
    Bytes targetBytes = sizeBytes(target);
    bytes.insert(bytes.end(), targetBytes.begin(), targetBytes.end());
    bytes.insert(bytes.end(), instructions.begin(), instructions.end());
    return bytes;
}

// The text must have 1 to 127 bytes: a count of 0 is an invalid instruction, and 128 or more would
// set the bit that marks a copy.
Bytes insert(std::string_view text) {
    Bytes bytes{static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Only TextError counts as a refusal. Anything else, such as bad_alloc, escapes and fails the
// test, which the test of huge targets relies on.
bool isInvalid(const Bytes& deltaBytes, const Object& base) {
    try {
        applyRefDelta(deltaBytes, base);
    } catch (const TextError& error) {
        EXPECT_STREQ(error.what(), "Invalid ref_delta");
        return true;
    }
    return false;
}

// 12 bytes long, the source size most deltas below declare.
const Object hello(ObjectType::blob, toBytes("hello, world"));

} // namespace

TEST(ReadDeltaSize, SevenBitGroupsLeastSignificantFirst) {
    struct Case {
        Bytes bytes;
        std::uint64_t size;
        std::size_t end;
    };
    // In the fourth case 0x11 + (0x2e << 7) is 17 + 5888 = 5905, or 0x1711, and the offset stops
    // before 0x55. Input that ends while the high bit is still set is no error here: the groups
    // read so far count.
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x7f}, 127, 1},
        {{0x80, 0x01}, 128, 2},
        {{0x91, 0x2e, 0x55}, 0x1711, 2}, // stops after a clear high bit
        {{0xff, 0xff, 0x03}, 0xffff, 3},
        {{0x85, 0x80}, 5, 2}, // ends inside: groups present
        {{}, 0, 0},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, 0x7fffffffffffffff, 9},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, 0, 11}, // bits past 64 dropped
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, 1, 13},
    };
    for (const auto& c : cases) {
        std::size_t offset = 0;
        EXPECT_EQ(readDeltaSize(c.bytes, offset), c.size);
        EXPECT_EQ(offset, c.end);
    }
}

TEST(ReadDeltaSize, StartsAtTheOffset) {
    Bytes bytes{0x05, 0x83, 0x01, 0x09};
    std::size_t offset = 1;
    // 0x83 0x01 is 3 + 128. The offset moves just past each size, so calls can follow one another;
    // at the end of the input the result is 0 and the offset stays.
    EXPECT_EQ(readDeltaSize(bytes, offset), 131u);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(readDeltaSize(bytes, offset), 9u);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(readDeltaSize(bytes, offset), 0u);
    EXPECT_EQ(offset, 4u);
}

TEST(ReadDeltaSize, AboveSignedRangeIsInvalid) {
    // Nine groups fill 63 bits, the largest size accepted. The lowest bit of a tenth group is bit
    // 63, which takes the value out of the signed range.
    const Bytes tooLarge[] = {
        {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, // 2^63
        {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    };
    for (const auto& bytes : tooLarge) {
        std::size_t offset = 0;
        EXPECT_THROW(readDeltaSize(bytes, offset), TextError);
    }
}

TEST(ApplyRefDelta, CopiesAndInserts) {
    // "hello" from the base, ", there" inserted, "world" copied from offset 7.
    Bytes instructions = concat({{0x90, 0x05}, insert(", there, "), {0x91, 0x07, 0x05}});
    Object result = applyRefDelta(delta(12, 19, instructions), hello);
    EXPECT_EQ(result.data, toBytes("hello, there, world"));
    EXPECT_EQ(result.type, ObjectType::blob);
    EXPECT_EQ(result.id, objectID(ObjectType::blob, toBytes("hello, there, world")));
    EXPECT_NE(result.id, hello.id);
    EXPECT_EQ(hello.data, toBytes("hello, world"));
}

TEST(ApplyRefDelta, ResultTakesTheBaseType) {
    Object tree(ObjectType::tree, toBytes("abcd"));
    Object result = applyRefDelta(delta(4, 4, {0x90, 0x04}), tree);
    EXPECT_EQ(result.type, ObjectType::tree);
    EXPECT_EQ(result.id, objectID(ObjectType::tree, toBytes("abcd")));
    // The copy reproduces the whole base, and an id depends on type and content alone, so both ids
    // agree.
    EXPECT_EQ(result.id, tree.id);
}

TEST(ApplyRefDelta, InsertMustReachTheTargetSize) {
    EXPECT_TRUE(isInvalid(delta(12, 2, insert("x")), hello));
    EXPECT_EQ(applyRefDelta(delta(12, 2, insert("xy")), hello).data, toBytes("xy"));
    EXPECT_TRUE(isInvalid(delta(12, 2, insert("xyz")), hello));
}

TEST(ApplyRefDelta, CopyWithoutOffsetStartsAtZero) {
    EXPECT_EQ(applyRefDelta(delta(12, 3, {0x90, 0x03}), hello).data, toBytes("hel"));
}

TEST(ApplyRefDelta, CopyWithoutSizeCopies65536) {
    Bytes big(65536 + 10);
    // Repeating after 251 bytes makes a copy that is off by a few bytes differ from the expected
    // one.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
    Object base(ObjectType::blob, big);
    // No size bit is set in 0x81, which stands for 65536 bytes. From offset 10 that ends exactly
    // at the base's 65546 bytes.
    Object result = applyRefDelta(delta(big.size(), 65536, {0x81, 0x0a}), base);
    EXPECT_EQ(result.data, Bytes(big.begin() + 10, big.end()));
    // One byte further runs past the base.
    EXPECT_TRUE(isInvalid(delta(big.size(), 65536, {0x81, 0x0b}), base));
    EXPECT_TRUE(isInvalid(delta(12, 65536, {0x80}), hello));
}

TEST(ApplyRefDelta, AllOffsetAndSizeBytes) {
    // The base is just large enough for the copy to end at its last byte. The two marked bytes are
    // the first and last copied, so a misread offset or size byte shows.
    Bytes big(0x01020304 + 0x010203);
    big[0x01020304] = 0x5a;
    big.back() = 0xa5;
    Object base(ObjectType::blob, std::move(big));
    // 0xff announces all seven bytes, each number least significant byte first: 04 03 02 01 is
    // offset 0x01020304, and 03 02 01 is size 0x010203.
    Object result =
        applyRefDelta(delta(base.data.size(), 0x010203, {0xff, 0x04, 0x03, 0x02, 0x01, 0x03, 0x02, 0x01}), base);
    ASSERT_EQ(result.data.size(), 0x010203u);
    EXPECT_EQ(result.data.front(), 0x5a);
    EXPECT_EQ(result.data.back(), 0xa5);
}

TEST(ApplyRefDelta, ShortDeltaWithSizesOnlyIsInvalid) {
    Object empty(ObjectType::blob, {});
    // Both sizes agree with an empty base and an empty result, yet the delta is refused. An empty
    // result is not the reason, as the next test accepts one from four bytes.
    EXPECT_TRUE(isInvalid({0x00, 0x00}, empty));
    EXPECT_TRUE(isInvalid({0x00, 0x00, 0x00}, empty));
    EXPECT_TRUE(isInvalid({}, empty));
}

TEST(ApplyRefDelta, DeltaEndingInsideASize) {
    // The target size is cut short and reads as 0, which an empty result matches.
    Object five(ObjectType::blob, toBytes("12345"));
    Object result = applyRefDelta(Bytes{0x05, 0x80, 0x80, 0x80}, five);
    EXPECT_TRUE(result.data.empty());
    // Git's well-known id of the empty blob.
    EXPECT_EQ(result.id, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    // The source size takes every byte, so nothing is left for a target; 5 + 0 matches the base.
    EXPECT_TRUE(applyRefDelta(Bytes{0x85, 0x80, 0x80, 0x00}, five).data.empty());
    // The source size now reads as 6 against a base of 5 bytes, so it is still compared even when
    // the target is absent.
    EXPECT_TRUE(isInvalid({0x86, 0x80, 0x80, 0x00}, five));
}

TEST(ApplyRefDelta, Faults) {
    struct Case {
        const char* why;
        Bytes bytes;
    };
    // Each delta is meant to fail for its stated reason alone. The trailing 0 follows an insert
    // that already reached the target, and the copy beyond the source asks for 8 + 5 = 13 of 12
    // bytes. 0x93 announces two offset bytes and a size byte, of which only one is there.
    const Case cases[] = {
        {"source size differs from the base", delta(11, 1, insert("x"))},
        {"source size larger than the base", delta(13, 1, insert("x"))},
        {"instruction byte 0", delta(12, 1, concat({insert("x"), {0x00}}))},
        {"instruction byte 0 first", delta(12, 0, {0x00, 0x00})},
        {"offset byte past the end", delta(12, 1, {0x81})},
        {"second offset byte past the end", delta(12, 1, {0x93, 0x00})},
        {"size byte past the end", delta(12, 1, {0x90})},
        {"inserted bytes past the end", delta(12, 5, {0x05, 'a', 'b'})},
        {"copy beyond the source", delta(12, 5, {0x91, 0x08, 0x05})},
        {"copy offset beyond the source", delta(12, 1, {0x91, 0x0c, 0x01})},
        {"copy at the largest offset and size", delta(12, 1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
        {"result shorter than the target", delta(12, 13, {0x90, 0x0c})},
        {"result longer than the target", delta(12, 11, {0x90, 0x0c})},
        {"target size too large for signed 64 bits",
         concat({{0x0c}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, insert("x")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(isInvalid(c.bytes, hello));
    }
}

TEST(ApplyRefDelta, HugeClaimedTargetReservesNothing) {
    // Reserving these sizes would throw bad_alloc (or abort under the sanitizer), not "Invalid ref_delta".
    const std::uint64_t claims[] = {std::uint64_t(1) << 40, std::uint64_t(1) << 50,
                                    std::uint64_t(std::numeric_limits<std::int64_t>::max())};
    for (std::uint64_t claim : claims) {
        SCOPED_TRACE(claim);
        EXPECT_TRUE(isInvalid(delta(12, claim, insert("x")), hello));
        Bytes manyCopies;
        // A thousand copies of 12 bytes make 12000, still far below the smallest claim, so the
        // delta fails even after much valid output.
        for (int i = 0; i < 1000; ++i) manyCopies.insert(manyCopies.end(), {0x90, 0x0c});
        EXPECT_TRUE(isInvalid(delta(12, claim, manyCopies), hello));
    }
}
