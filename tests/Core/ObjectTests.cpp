/*
 * Pins down object ids, the mapping of object types to numbers and names, and the SHA-1 helpers
 * beneath them. Ids are compared with known Git values, so a change to the hashed header or to the
 * digest shows up here. The digest is reached by one buffer, by a list of parts and by incremental
 * updates, and these routes must agree.
 */
#include "Core/Object.h"
#include "Core/SHA1.h"

#include <gtest/gtest.h>

TEST(Object, IdsOfKnownObjects) {
    // The hash covers a header with type and length before the content, which is why an empty blob
    // and an empty tree have different ids.
    EXPECT_EQ(Object(ObjectType::blob, {}).id, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    EXPECT_EQ(Object(ObjectType::tree, {}).id, "4b825dc642cb6eb9a060e54bf8d69288fbee4904");
    Object abc(ObjectType::blob, toBytes("abc"));
    EXPECT_EQ(abc.id, "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
    EXPECT_EQ(abc.data, toBytes("abc"));
    EXPECT_EQ(abc.type, ObjectType::blob);
}

TEST(Object, MadeFromIdComputesNothing) {
    // This constructor keeps the id it is given, so the caller answers for its matching the data.
    Object object("not-an-id", ObjectType::commit, toBytes("x"));
    EXPECT_EQ(object.id, "not-an-id");
}

TEST(ObjectType, RawValuesAndNames) {
    // 5 lies just below ofsDelta and has no type, so the valid raw values are not one unbroken
    // range.
    EXPECT_EQ(objectTypeFromRaw(5), std::nullopt);
    EXPECT_EQ(objectTypeFromRaw(8), std::nullopt);
    EXPECT_EQ(objectTypeFromRaw(255), std::nullopt);
    EXPECT_EQ(objectTypeFromRaw(6), ObjectType::ofsDelta);
    EXPECT_EQ(objectTypeFromRaw(7), ObjectType::refDelta);
    EXPECT_EQ(objectTypeFromRaw(0), ObjectType::error);
    EXPECT_EQ(static_cast<int>(ObjectType::ofsDelta), 6);

    EXPECT_EQ(objectTypeFromName("commit"), ObjectType::commit);
    EXPECT_EQ(objectTypeFromName("ofs_delta"), ObjectType::ofsDelta);
    EXPECT_EQ(objectTypeFromName("ref_delta"), ObjectType::refDelta);
    // The mapping is not symmetric: raw 0 gives error and error has a name, but that name is not
    // accepted back.
    EXPECT_EQ(objectTypeFromName("error"), std::nullopt);
    EXPECT_EQ(objectTypeFromName("Commit"), std::nullopt);
    EXPECT_EQ(objectTypeFromName("ofs-delta"), std::nullopt);
    EXPECT_EQ(objectTypeName(ObjectType::error), "error");
    EXPECT_EQ(objectTypeName(ObjectType::refDelta), "ref_delta");
}

TEST(SHA1, PartsEqualConcatenation) {
    Bytes a = toBytes("hello "), b = toBytes("world"), ab = toBytes("hello world");
    EXPECT_EQ(sha1Digest({ByteView(a), ByteView(b)}), sha1Digest(ab));
    EXPECT_EQ(sha1Digest(std::vector<ByteView>{}), sha1Digest(Bytes{}));
    EXPECT_EQ(hexString(sha1Digest(Bytes{})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(SHA1, IncrementalOverSlices) {
    Bytes data(100000);
    // The product wraps at 256, so index 37 holds 259 - 256 = 3.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    SHA1Context context;
    ByteView view(data);
    // SHA-1 works on 64-byte blocks, and 333 is five blocks and 13 bytes. The empty update must
    // leave those 13 pending bytes alone, and the last slice must continue from them.
    context.update(view.subspan(0, 333));
    context.update(view.subspan(333, 0));
    context.update(view.subspan(333));
    EXPECT_EQ(context.final(), sha1Digest(data));
}

TEST(SHA1, HexStrings) {
    Bytes bytes{0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hexStrings(bytes), (std::vector<std::string>{"00", "0f", "a0", "ff"}));
    EXPECT_TRUE(hexStrings(Bytes{}).empty());
    EXPECT_EQ(hexString(bytes), "000fa0ff");
}

TEST(SHA1, IsSHA1) {
    std::string valid(40, 'a');
    EXPECT_TRUE(isSHA1(valid));
    EXPECT_TRUE(isSHA1("0123456789abcdef0123456789abcdef01234567"));
    EXPECT_FALSE(isSHA1(std::string(39, 'a')));
    EXPECT_FALSE(isSHA1(std::string(41, 'a')));
    EXPECT_FALSE(isSHA1(""));
    std::string upper = valid;
    upper[5] = 'A';
    EXPECT_FALSE(isSHA1(upper));
    std::string g = valid;
    // Index 39 is the last character, so a check that stops early would miss it.
    g[39] = 'g';
    EXPECT_FALSE(isSHA1(g));
    // This text is exactly 40 characters long, so it is the character check that has to reject it,
    // not the length.
    EXPECT_FALSE(isSHA1("../../../../../../../../../../etc/passwd"));
}

TEST(SHA1, ShortID) {
    // Text shorter than seven characters comes back whole.
    EXPECT_EQ(shortID("abc"), "abc");
    EXPECT_EQ(shortID("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"), "e69de29");
}
