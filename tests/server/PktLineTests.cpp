/*
 * Pins the pkt-line codec to literal bytes: length fields and payloads are decoded, lines and
 * side-band headers are encoded, and one test feeds an encoded line back through the decoder.
 * Failures are compared by their exact text, so rewording an error breaks these tests.
 */
#include "server/Constants.h"
#include "server/PktLine.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

TEST(PktLineCodec, LengthFieldGivesThePayloadSize) {
    struct LengthCase {
        std::string field;
        // Empty for a flush-pkt; the error cases leave it empty too, but there only the error is
        // compared.
        std::optional<std::size_t> payloadSize;
        std::string error;
    };
    // The field is hex and counts its own four bytes: "1004" is 4100, so 4096 of payload, the
    // largest size accepted.
    const LengthCase cases[] = {
        {"0000", std::nullopt, ""},
        {"0005", 1, ""},
        {"000A", 6, ""},
        {"1004", 4096, ""},
        {"1005", std::nullopt, "Read size of 4097 exceeds maximum of 4096"},
        {"ffff", std::nullopt, "Read size of 65531 exceeds maximum of 4096"},
        {"0004", std::nullopt, "Invalid pkt-len: 0004"},
        {"00zz", std::nullopt, "Invalid pkt-len: 00zz"},
        {"00\xC3\xA9", std::nullopt, "Western (ASCII) encoding error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        if (c.error.empty()) {
            EXPECT_EQ(decodePktLength(byteView(c.field)), c.payloadSize);
        } else {
            EXPECT_EQ(failureText([&] { decodePktLength(byteView(c.field)); }), c.error);
        }
    }
}

TEST(PktLineCodec, PayloadIsTextWithoutLineBreaksAtItsEnds) {
    // Only the ends are stripped; the next case keeps its inner line break.
    EXPECT_EQ(decodePktPayload(byteView("\r\nab\r\n")), "ab");
    EXPECT_EQ(decodePktPayload(byteView("a\nb")), "a\nb");
    EXPECT_EQ(decodePktPayload(byteView("plain")), "plain");
    EXPECT_EQ(decodePktPayload(byteView("\n")), "");
    EXPECT_EQ(failureText([] { decodePktPayload(byteView("\xFF\xFE")); }), "Unicode (UTF-8) encoding error");
}

TEST(AppendPktLine, FlushLinesAndTheSizeLimit) {
    Bytes buffer;
    appendPktLine(flushPkt, buffer);
    appendPktLine("ab\n", buffer);
    EXPECT_EQ(std::string(textView(buffer)), "00000007ab\n");

    Bytes largest;
    // 65520 + 4 = 65524, which is fff4.
    appendPktLine(std::string(65520, 'x'), largest);
    EXPECT_EQ(largest.size(), 65524u);
    EXPECT_EQ(std::string(textView(ByteView(largest).first(4))), "fff4");

    // Starts non-empty so that a partial append before the throw would show.
    Bytes kept = toBytes("abc");
    EXPECT_EQ(failureText([&] { appendPktLine(std::string(65521, 'x'), kept); }), "PktLine size exceeds limit");
    EXPECT_EQ(kept, toBytes("abc"));
}

TEST(PktLineCodec, WrittenLinesReadBack) {
    Bytes buffer;
    appendPktLine("want 1234\n", buffer);
    ByteView line(buffer);
    std::optional<std::size_t> size = decodePktLength(line.first(pktLengthSize));
    ASSERT_EQ(size, line.size() - pktLengthSize);
    // The newline written above is gone, so the round trip is not byte for byte.
    EXPECT_EQ(decodePktPayload(line.subspan(pktLengthSize)), "want 1234");
}

TEST(SideBandHeader, LengthCountsTheHeaderAndNamesTheBand) {
    auto text = [](const std::array<std::uint8_t, sideBandHeaderSize>& header) {
        return std::string(header.begin(), header.end());
    };
    // Four length bytes and one band byte are counted: 65515 + 5 = 65520, which is fff0.
    EXPECT_EQ(text(sideBandHeader(SideBand::data, 65515)), "fff0\x01");
    EXPECT_EQ(text(sideBandHeader(SideBand::data, 0)), "0005\x01");
    EXPECT_EQ(text(sideBandHeader(SideBand::progress, 3)), "0008\x02");
    EXPECT_EQ(text(sideBandHeader(SideBand::error, 995)), "03e8\x03");
}
