/*
 * Checks that a digest gets a single number in the id table whether it arrives as hex text, raw
 * bytes, a batch of pointers or packed bytes. The table is reached through static calls and so
 * shared between the tests, which is why they compare its size with an earlier reading and draw
 * their digests from separate serials. Malformed text is refused with an empty result, raw bytes
 * of a wrong length with an exception. One test races six threads over the same digests and
 * compares what they got once all have been joined.
 */
#include "Core/InternedID.h"
#include "Core/SHA1.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Hashing the serial gives 40 digits that are stable from run to run. A test that expects an id to
// be absent at first needs a serial no other test uses.
std::string idText(int serial) {
    std::string text = "interned-id-test-" + std::to_string(serial);
    return hexString(sha1Digest(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

} // namespace

TEST(InternedID, OneNumberPerDigestWhicheverWayItCame) {
    const std::string hex = idText(1);
    const Bytes raw = bytesFromHex(hex);
    // This has to come before the id is added. The size is read after it, so the growth by exactly
    // one below also shows that the lookup had not added the digest itself.
    EXPECT_FALSE(InternedID::find(hex));
    const std::size_t before = InternedID::tableSize();
    InternedID fromHex = *InternedID::ofHex(hex);
    EXPECT_EQ(InternedID::tableSize(), before + 1);
    EXPECT_EQ(InternedID::of(raw), fromHex);
    EXPECT_EQ(InternedID::find(hex), fromHex);
    EXPECT_EQ(InternedID::tableSize(), before + 1);
    EXPECT_EQ(fromHex.hex(), hex);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), fromHex.raw().begin(), fromHex.raw().end()));
    EXPECT_NE(*InternedID::ofHex(idText(2)), fromHex);

    // The old content is longer than 40 characters, so the call must also shorten the string, not
    // just overwrite its start.
    std::string reused = "something longer than an id, whose room is reused for the digits";
    fromHex.hex(reused);
    EXPECT_EQ(reused, hex);
}

TEST(InternedID, TextsThatAreNoIdsAreNeitherAddedNorFound) {
    const std::size_t before = InternedID::tableSize();
    // Lengths 39 and 41 sit on either side of the valid 40. The rest have the right length but at
    // least one byte outside 0-9 and a-f; 'g' is the first letter past the range, and upper case
    // is refused too.
    for (const std::string& text : {std::string(), std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'),
                                    std::string(39, 'a') + "g", std::string(39, 'a') + '\0', std::string(40, ' '),
                                    // Bytes above 0x7f, one of them '0' with its high bit set.
                                    std::string(39, 'a') + '\xb0', std::string(40, '\xff')}) {
        EXPECT_FALSE(InternedID::ofHex(text)) << text;
        EXPECT_FALSE(InternedID::find(text)) << text;
    }
    EXPECT_EQ(InternedID::tableSize(), before);
    EXPECT_THROW(InternedID::of(Bytes(19, 1)), std::exception);
}

TEST(InternedID, ThreadsAddingTheSameIdsAtOnceGetTheSameNumbers) {
    // Enough ids to grow the table several times while the threads race, alike in their first
    // bytes, which must not crowd the table's slots.
    constexpr int count = 20000, threadCount = 6;
    // Sized before the threads start, so the outer vector does not reallocate while they run. Each
    // thread appends to its own element only, which needs no lock.
    std::vector<std::vector<InternedID>> seen(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Bytes> digests;
            for (int i = 0; i < count; ++i) {
                Bytes digest(20, 0);
                // The index goes into bytes 16 to 18, so the digests differ only there: 19999 is
                // 0x4e1f and gives 00 4e 1f.
                digest[16] = static_cast<std::uint8_t>(i >> 16);
                digest[17] = static_cast<std::uint8_t>(i >> 8);
                digest[18] = static_cast<std::uint8_t>(i);
                digest[19] = 0x5a;
                digests.push_back(std::move(digest));
            }
            // Half one by one, half in batches, in an order of the thread's own: steps prime to
            // the count visit every id once.
            static constexpr int steps[threadCount] = {1, 3, 7, 9, 11, 13};
            // These pointers lead into the buffers of `digests`, which is complete by now and must
            // not change until the last batch has been handed over.
            std::vector<const std::uint8_t*> batch;
            for (int i = 0; i < count; ++i) {
                // With step 3, index 6667 gives 20001 % 20000 = 1, so the second round fills what
                // the first left out. The largest product, 19999 * 13, fits an int easily.
                int k = (i * steps[t]) % count;
                if (k % 2 == 0) {
                    seen[t].push_back(InternedID::of(digests[k]));
                } else {
                    batch.push_back(digests[k].data());
                }
                // The odd half is 10000 ids, or 40 full batches. The test for the last index would
                // flush a remainder if the count were changed to one that leaves some.
                if (batch.size() == 250 || i == count - 1) {
                    InternedID::of(batch, seen[t]);
                    batch.clear();
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> hexes;
    for (int t = 0; t < threadCount; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(count));
        std::set<InternedID> distinct(seen[t].begin(), seen[t].end());
        EXPECT_EQ(distinct.size(), std::size_t(count));
        // Sets are compared because each thread collected the ids in a different order.
        if (t > 0) EXPECT_EQ(distinct, std::set<InternedID>(seen[0].begin(), seen[0].end()));
    }
    for (InternedID id : seen[0]) hexes.insert(id.hex());
    EXPECT_EQ(hexes.size(), std::size_t(count));
}

TEST(InternedID, PackedDigestsGetTheIdsOfEachInOrder) {
    std::vector<std::string> hexes = {idText(10), idText(11), idText(10), idText(12)};
    Bytes packed;
    for (const std::string& hex : hexes) {
        std::uint8_t raw[InternedID::rawSize];
        ASSERT_TRUE(InternedID::parseHex(hex, raw));
        packed.insert(packed.end(), raw, raw + InternedID::rawSize);
    }
    // An id is already in the vector, to show that the packed ones are appended behind it. Serial
    // 10 occurs twice in the input, hence the equal ids at 1 and 3.
    std::vector<InternedID> ids = {*InternedID::ofHex(idText(13))};
    InternedID::ofPacked(packed, ids);
    ASSERT_EQ(ids.size(), hexes.size() + 1);
    EXPECT_EQ(ids[0].hex(), idText(13));
    for (std::size_t i = 0; i < hexes.size(); ++i) EXPECT_EQ(ids[i + 1].hex(), hexes[i]) << i;
    EXPECT_EQ(ids[1], ids[3]);

    std::vector<InternedID> none;
    InternedID::ofPacked(ByteView(), none);
    EXPECT_TRUE(none.empty());
    // 21 bytes are one digest and one byte over. The call must throw without appending the
    // complete first digest.
    EXPECT_THROW(InternedID::ofPacked(ByteView(packed.data(), 21), none), std::exception);
    EXPECT_TRUE(none.empty());
}

TEST(InternedID, EveryDigitAtEveryPlaceIsParsedAndEveryOtherByteRefused) {
    const std::string base = idText(20);
    for (std::size_t place = 0; place < base.size(); ++place) {
        for (int c = 0; c < 256; ++c) {
            std::string text = base;
            text[place] = static_cast<char>(c);
            // Written out independently of the parser: 16 of the 256 byte values are accepted at
            // each of the 40 places.
            const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            std::uint8_t raw[InternedID::rawSize];
            ASSERT_EQ(InternedID::parseHex(text, raw), digit) << place << " " << c;
            if (!digit) continue;
            const Bytes expected = bytesFromHex(text);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), raw)) << place << " " << c;
        }
    }
}
