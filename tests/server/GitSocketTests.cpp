/*
 * Drives pkt-line framing, buffered reads, side-band output and socket options over real
 * descriptors. In most tests the test plays the peer on pair.client while a GitSocket works on
 * pair.server, and expected failures are compared by the text that failureText returns. Where data
 * may exceed the kernel's buffers or must arrive late or in pieces, one end runs on its own
 * thread. Tests that collect output with readAll shut down the sending side first, since the
 * GitSocket leaves its descriptor open.
 */
#include "Core/TextError.h"
#include "SocketTestSupport.h"
#include "server/Constants.h"
#include "server/GitSocket.h"
#include "server/PktLine.h"
#include "support/PktLines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <utility>

namespace {

struct ReadCase {
    std::string name;
    std::string input;
    std::string expected; // the payload, when error is empty
    std::string error;
};

// Reads one pkt-line from bytes the peer sent before closing.
std::string readOneLine(const std::string& input) {
    SocketPair pair;
    writeAll(pair.client, input);
    // With the peer closed, a line that promises more bytes than were sent ends in "EOF" instead
    // of waiting forever.
    pair.closeClient();
    GitSocket socket(pair.server);
    return socket.readPktLine();
}

} // namespace

TEST(PktLineRead, TableOfLines) {
    // The four hex digits count themselves: 0007 leaves three bytes, "ab\n", and the line break is
    // trimmed to give "ab". Lengths 1 to 4 are refused, while 0000 is the flush-pkt. A line
    // holding just a break also reads as empty text, so the result alone does not tell it from a
    // flush. A plus sign passes as part of the number, a minus sign does not. Fewer than four
    // bytes is "EOF" whatever they are, as with the lone "+".
    const ReadCase cases[] = {
        {"flush", "0000", "", ""},
        {"twoLettersAndLineFeed", "0007ab\n", "ab", ""},
        {"upperCaseDigits", "000Aabcdef", "abcdef", ""},
        {"lineFeedAloneIsEmpty", "0005\n", "", ""},
        {"breaksAtBothEnds", "000a\r\nab\r\n", "ab", ""},
        {"innerBreaksKept", "000aa\nb\nc\n", "a\nb\nc", ""},
        {"nulBytesKept", std::string("000egit /x\0h\0\n", 14), std::string("git /x\0h\0", 9), ""},
        {"unicodeLineSeparatorTrimmed", "0009ab\xE2\x80\xA8", "ab", ""},
        {"nextLineTrimmed", "0009\xC2\x85xy\n", "xy", ""},
        {"plusSignTaken", "+007ab\n", "ab", ""},
        {"emptyLine", "0004", "", "Invalid pkt-len: 0004"},
        {"lengthThree", "0003", "", "Invalid pkt-len: 0003"},
        {"lengthOne", "0001", "", "Invalid pkt-len: 0001"},
        {"lengthTwo", "0002", "", "Invalid pkt-len: 0002"},
        {"notHex", "00zz", "", "Invalid pkt-len: 00zz"},
        {"negative", "-009abcde", "", "Invalid pkt-len: -009"},
        {"signAlone", "+", "", "EOF"},
        {"space", "00 7ab\n", "", "Invalid pkt-len: 00 7"},
        {"nonAsciiLength", "00\xC3\xA9", "", "Western (ASCII) encoding error"},
        {"invalidUtf8Payload", "0006\xFF\xFE", "", "Unicode (UTF-8) encoding error"},
        {"eofInLength", "00", "", "EOF"},
        {"eofInPayload", "000aabc", "", "EOF"},
        {"eofAtStart", "", "", "EOF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error.empty()) {
            EXPECT_EQ(readOneLine(c.input), c.expected);
        } else {
            EXPECT_EQ(failureText([&] { readOneLine(c.input); }), c.error);
        }
    }
}

TEST(PktLineRead, LargestPayloadIsReturned) {
    std::string payload(4096, 'x');
    // 0x1004 is 4100; less the four length digits that is 4096, the most a read accepts.
    EXPECT_EQ(readOneLine("1004" + payload), payload);
}

TEST(PktLineRead, OversizedPayloadRefusedBeforeAnyOfItIsRead) {
    // Only the length field is sent: reading any payload would end in "EOF" instead.
    EXPECT_EQ(failureText([] { readOneLine("1005"); }), "Read size of 4097 exceeds maximum of 4096");
    // 0xffff is 65535, less four gives the 65531 in the message.
    EXPECT_EQ(failureText([] { readOneLine("ffff"); }), "Read size of 65531 exceeds maximum of 4096");
}

TEST(PktLineRead, TwoLinesInOneReceive) {
    SocketPair pair;
    writeAll(pair.client, "000ehave 1234\n0009done\n0000");
    GitSocket socket(pair.server);
    // Bytes received beyond the first line have to stay buffered, as nothing more is sent for the
    // two reads that follow.
    EXPECT_EQ(socket.readPktLine(), "have 1234");
    EXPECT_EQ(socket.readPktLine(), "done");
    EXPECT_EQ(socket.readPktLine(), flushPkt);
}

TEST(PktLineRead, LineSplitOverSeveralReceivesIsJoined) {
    SocketPair pair;
    GitSocket socket(pair.server);
    Bytes stream = toBytes("0032want 0123456789abcdef0123456789abcdef01234567\n0000");
    // Cuts inside the length field, inside the payload, and between the line and the flush-pkt.
    std::vector<Bytes> parts;
    std::size_t from = 0;
    // The line takes 0x32 = 50 bytes and the stream 54. The cut at 2 splits the length field,
    // those at 6, 13 and 43 split the payload, and the one at 52 falls after two digits of the
    // flush-pkt. The last cut is the stream's end, so no byte is left out.
    for (std::size_t cut :
         {std::size_t{2}, std::size_t{6}, std::size_t{13}, std::size_t{43}, std::size_t{52}, stream.size()}) {
        parts.emplace_back(stream.begin() + from, stream.begin() + cut);
        from = cut;
    }
    std::thread writer([&] { writeInPieces(pair.client, pair.server, parts); });
    // Turns an exception into text, because one that escaped before the join would destroy a
    // running std::thread and end the process.
    std::string first =
        failureText([&] { EXPECT_EQ(socket.readPktLine(), "want 0123456789abcdef0123456789abcdef01234567"); });
    std::string second = failureText([&] { EXPECT_EQ(socket.readPktLine(), flushPkt); });
    writer.join();
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
}

TEST(PktLineRead, LinesCrossingTheEndOfTheReceiveBufferAreJoined) {
    // 300 lines of 100 bytes do not line up with 4096-byte receives.
    std::string stream;
    for (int i = 0; i < 300; ++i) {
        // Number and dashes fill 95 characters, the line feed makes 96 and the length field 100. A
        // full 4096-byte receive thus ends 96 bytes into the 41st line.
        std::string payload = std::to_string(i) + std::string(95 - std::to_string(i).size(), '-') + "\n";
        stream += pktLine(payload);
    }
    stream += "0000";
    SocketPair pair;
    GitSocket socket(pair.server);
    std::thread writer([&] { writeAll(pair.client, stream); });
    for (int i = 0; i < 300; ++i) {
        std::string line = socket.readPktLine();
        // The line feed is trimmed, leaving 95.
        ASSERT_EQ(line.size(), 95u);
        ASSERT_TRUE(line.starts_with(std::to_string(i) + "-")) << line;
    }
    EXPECT_EQ(socket.readPktLine(), flushPkt);
    writer.join();
}

TEST(PktLineRead, WaitsThroughWouldBlockOnNonBlockingSocket) {
    SocketPair pair;
    // Adds the flag to those already set instead of replacing them.
    ASSERT_EQ(::fcntl(pair.server, F_SETFL, ::fcntl(pair.server, F_GETFL) | O_NONBLOCK), 0);
    GitSocket socket(pair.server);
    std::thread writer([&] {
        // Gives the reader time to find the socket empty, so that it has to wait for data and not
        // report the would-block error.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        writeAll(pair.client, "0008done");
    });
    EXPECT_EQ(socket.readPktLine(), "done");
    writer.join();
}

TEST(ReadBytes, LeavesLaterBytesForTheNextRead) {
    SocketPair pair;
    writeAll(pair.client, "abcdefgh");
    GitSocket socket(pair.server);
    EXPECT_EQ(socket.readBytes(3), toBytes("abc"));
    // A count of zero gives an empty result and takes nothing from the buffer; the next read still
    // starts at "d".
    EXPECT_EQ(socket.readBytes(0), Bytes{});
    EXPECT_EQ(socket.readBytes(5), toBytes("defgh"));
    pair.closeClient();
    EXPECT_EQ(failureText([&] { socket.readBytes(1); }), "EOF");
}

TEST(ReadBytes, CountAboveBufferSizeRefused) {
    SocketPair pair;
    GitSocket socket(pair.server);
    // Refused on the count alone: the peer is open and silent, so an attempt to receive would
    // block.
    EXPECT_EQ(failureText([&] { socket.readBytes(4097); }), "Read size of 4097 exceeds maximum of 4096");
}

TEST(ReadBytes, FullBufferAfterPartlyConsumedOne) {
    // The unread bytes move to the front so that a whole 4096-byte read still fits.
    SocketPair pair;
    GitSocket socket(pair.server);
    Bytes data(5000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::thread writer([&] { writeAll(pair.client, data); });
    Bytes first = socket.readBytes(904);
    // If the first receive took 4096 bytes, 3192 are still unread after 904 were consumed. This
    // read needs 904 more behind them, which fit only once the unread ones have moved to the
    // front.
    Bytes second = socket.readBytes(4096);
    writer.join();
    EXPECT_EQ(concat({first, second}), data);
}

TEST(ReadBytes, FailedReceiveGivesTheSystemErrorText) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A pipe is a valid descriptor but no socket, so both receiving and sending fail in the system
    // call itself.
    GitSocket socket(fds[0]);
    EXPECT_EQ(failureText([&] { socket.readBytes(1); }), "Socket operation on non-socket");
    EXPECT_EQ(failureText([&] { socket.writePktLine("x"); }), "Socket operation on non-socket");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PktLineWrite, BytesOnTheWire) {
    struct WriteCase {
        std::string name;
        std::string text;
        std::string wire;
    };
    // Text goes out as given, with no trimming and no added line feed: "ab\n" is 3 + 4 = 7 bytes.
    // Empty text becomes the flush-pkt 0000, not 0004. The largest payload is 65520 bytes, sent as
    // 65524 = 0xfff4, far more than readPktLine accepts.
    const WriteCase cases[] = {
        {"flush", "", "0000"},
        {"twoLettersAndLineFeed", "ab\n", "0007ab\n"},
        {"sentUnchanged", "  x\r", "0008  x\r"},
        {"nul", std::string("a\0b", 3), std::string("0007a\0b", 7)},
        {"largest", std::string(65520, 'y'), "fff4" + std::string(65520, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        Bytes received;
        // Reads while the line is being written, since the largest one may not fit into the
        // socket's buffers.
        std::thread reader([&] { received = readAll(pair.client); });
        {
            GitSocket socket(pair.server);
            socket.writePktLine(c.text);
        }
        ::shutdown(pair.server, SHUT_WR);
        // Returns only because of the shutdown above, which gives readAll its end of stream. The
        // received bytes may be touched only after this.
        reader.join();
        EXPECT_EQ(textView(received), c.wire);
    }
}

TEST(PktLineWrite, OversizedPayloadRefusedAndNothingSent) {
    SocketPair pair;
    GitSocket socket(pair.server);
    EXPECT_EQ(failureText([&] { socket.writePktLine(std::string(65521, 'z')); }), "PktLine size exceeds limit");
    // The flush-pkt is all the peer gets, which shows that the refusal came before any length
    // field went out and that the socket still works.
    socket.writePktLine(flushPkt);
    ::shutdown(pair.server, SHUT_WR);
    EXPECT_EQ(textView(readAll(pair.client)), "0000");
}

TEST(PktLineWrite, ClosedPeerFailsWithBrokenPipeInsteadOfSignal) {
    // SIGPIPE keeps its default action here, which would end the test process.
    SocketPair pair;
    GitSocket socket(pair.server);
    pair.closeClient();
    EXPECT_EQ(failureText([&] { socket.writePktLine("ok\n"); }), "Broken pipe");
    // Raw sends must hold back the signal too, not just pkt-lines.
    EXPECT_EQ(failureText([&] { socket.send(toBytes("raw")); }), "Broken pipe");
}

TEST(PktLineWrite, ClosedTcpPeerFailsWithErrorInsteadOfSignal) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    Socket listening(listener);
    // Port 0 lets the system pick a free one; getsockname below finds out which.
    ASSERT_TRUE(listening.bind("127.0.0.1", 0));
    ASSERT_EQ(::listen(listener, 1), 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection in the listen queue, so connect returns before accept is
    // called and one thread can play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(client);

    GitSocket socket(accepted);
    std::string error;
    // The first writes may still be taken before the peer's reset arrives.
    for (int i = 0; i < 1000 && error.empty(); ++i) {
        error = failureText([&] { socket.writePktLine(std::string(1000, 'p')); });
        if (error.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Which error appears depends on timing: a pending reset is reported as such, and writes after
    // it find a broken pipe.
    EXPECT_TRUE(error == "Broken pipe" || error == "Connection reset by peer") << error;
    ::close(accepted);
    ::close(listener);
}

TEST(SideBand, LimitFromCapabilities) {
    struct LimitCase {
        std::set<Capability> capabilities;
        std::optional<std::size_t> limit;
    };
    // The limits leave room for the four length digits and the band byte: 995 + 5 = 1000 and 65515
    // + 5 = 65520. When both capabilities are present the larger one wins.
    const LimitCase cases[] = {
        {{Capability::sideBand, Capability::sideBand64k}, 65515},
        {{Capability::sideBand64k}, 65515},
        {{Capability::sideBand}, 995},
        {{Capability::quiet, Capability::ofsDelta}, std::nullopt},
        {{}, std::nullopt},
    };
    SocketPair pair;
    GitSocket socket(pair.server);
    // No limit applies until enableSideBand is called.
    EXPECT_EQ(socket.sideBandLimit(), std::nullopt);
    for (const auto& c : cases) {
        socket.capabilities = c.capabilities;
        // Reads the capabilities set just before. The socket is shared by all rows, so the last
        // two also check that an earlier limit is cleared again.
        socket.enableSideBand();
        EXPECT_EQ(socket.sideBandLimit(), c.limit);
    }
}

TEST(SideBand, ProgressOnlyWithSideBandAndWithoutQuiet) {
    struct ProgressCase {
        std::string name;
        std::set<Capability> capabilities;
        std::string wire;
    };
    // The packet is 4 digits, band byte 2 and 4 characters of text, 9 in all. The noProgress row
    // still sends; quiet is what silences it. The literals are split because "\x02" would
    // otherwise take in the digits of "50".
    const ProgressCase cases[] = {
        {"sideBand",
         {Capability::sideBand},
         "0009\x02"
         "50%\r"},
        {"sideBand64k",
         {Capability::sideBand64k, Capability::noProgress},
         "0009\x02"
         "50%\r"},
        {"quiet", {Capability::sideBand64k, Capability::quiet}, ""},
        {"none", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        GitSocket socket(pair.server);
        socket.capabilities = c.capabilities;
        socket.enableSideBand();
        // Without side-band this must send nothing and raise no error.
        socket.sendProgress("50%\r");
        ::shutdown(pair.server, SHUT_WR);
        EXPECT_EQ(textView(readAll(pair.client)), c.wire);
    }
}

TEST(SideBand, ChunkFromTheFrontOfThePackBuffer) {
    SocketPair pair;
    GitSocket socket(pair.server);
    socket.capabilities = {Capability::sideBand};
    socket.enableSideBand();
    Bytes data(500);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    socket.writePackData(data); // below the 995-byte packet: stays buffered
    ASSERT_EQ(socket.packBuffer().size(), 500u);

    // Sends 100 bytes as 4 + 1 + 100 = 105 = 0x69 and removes them from the buffer, which now
    // starts at data[100].
    socket.sendSideBandChunk(100);
    EXPECT_TRUE(std::equal(socket.packBuffer().begin(), socket.packBuffer().end(), data.begin() + 100, data.end()));
    socket.dropSentBytes(0);
    EXPECT_EQ(socket.packBuffer().size(), 400u);
    // Dropping removes bytes from the front without sending them, so the buffer now starts at 100
    // + 150 = 250.
    socket.dropSentBytes(150);
    EXPECT_EQ(socket.packBuffer().size(), 250u);
    EXPECT_EQ(socket.packBuffer()[0], data[250]);
    // The size is an upper bound: just 250 bytes are left, sent as 255 = 0xff.
    socket.sendSideBandChunk(995);
    EXPECT_TRUE(socket.packBuffer().empty());
    // An empty buffer still yields a packet, 0005 with the band byte and no data.
    socket.sendSideBandChunk(995);
    ::shutdown(pair.server, SHUT_WR);

    // Bytes 100 to 249 are absent here because they were dropped, not sent.
    Bytes expected = concat({byteView("0069\x01"), ByteView(data).first(100), byteView("00ff\x01"),
                             ByteView(data).subspan(250), byteView("0005\x01")});
    EXPECT_EQ(readAll(pair.client), expected);
}

TEST(SocketOptions, SetAndReadBack) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    Socket socket(fd);
    EXPECT_TRUE(socket.setKeepAlive());
    EXPECT_TRUE(socket.setReuseAddress());
    EXPECT_TRUE(socket.setNoSigPipe());
    EXPECT_TRUE(socket.setNoDelay());
    // Asks the kernel directly, since a setter's true alone would not show that the option took
    // hold.
    for (auto [level, option] : {std::pair{SOL_SOCKET, SO_KEEPALIVE}, std::pair{SOL_SOCKET, SO_REUSEADDR},
                                 std::pair{int(IPPROTO_TCP), TCP_NODELAY}}) {
        int value = 0;
        socklen_t length = sizeof value;
        ASSERT_EQ(::getsockopt(fd, level, option, &value, &length), 0);
        EXPECT_EQ(value, 1) << option;
    }
    // An option the system refuses is reported as false, not thrown.
    EXPECT_FALSE(socket.setOption(-1));
    ::close(fd);
    // Wrapping a closed number is accepted; the setters fail when they use it.
    Socket closed(fd);
    EXPECT_FALSE(closed.setKeepAlive());
    EXPECT_FALSE(closed.setNoDelay());
}

TEST(SocketBind, AddressAndPortChecks) {
    struct BindCase {
        std::string host;
        int port;
        bool bound;
    };
    // The host must be a dotted IPv4 address: names, IPv6 and an octet of 256 are refused. Ports
    // are checked before they shrink to 16 bits, where 65536 would turn into 0 and -1 into 65535.
    const BindCase cases[] = {
        {"127.0.0.1", 0, true},    {"localhost", 0, false},     {"::1", 0, false},
        {"127.0.0.256", 0, false}, {"127.0.0.1", 65536, false}, {"127.0.0.1", -1, false},
    };
    for (const auto& c : cases) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        Socket socket(fd);
        EXPECT_EQ(socket.bind(c.host, c.port), c.bound) << c.host << " " << c.port;
        if (c.bound) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
            EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
            // Port 0 was asked for, so a nonzero one shows that the bind really happened.
            EXPECT_NE(address.sin_port, 0);
        }
        ::close(fd);
    }
}

TEST(SocketLifetime, DestroyingLeavesTheDescriptorOpen) {
    SocketPair pair;
    { GitSocket socket(pair.server); }
    // The wrapper borrows the descriptor; closing it stays with whoever opened it.
    EXPECT_NE(::fcntl(pair.server, F_GETFD), -1);
    writeAll(pair.server, "0000");
    ::shutdown(pair.server, SHUT_WR);
    EXPECT_EQ(textView(readAll(pair.client)), "0000");
}

TEST(PktLineText, TrimmedLineBreaks) {
    // Vertical tab and form feed count as line breaks too, while the space inside stays. The
    // literal is split because "\x0c" would take in the hex digit "a".
    EXPECT_EQ(trimmedLineBreaks("\n\r\x0b\x0c"
                                "a b\n"),
              "a b");
    // The three-byte paragraph and line separators must go whole, leaving no stray bytes.
    EXPECT_EQ(trimmedLineBreaks("\xE2\x80\xA9x\xE2\x80\xA8"), "x");
    EXPECT_EQ(trimmedLineBreaks("\n\n"), "");
    // Spaces and tabs at the ends are content, not line breaks.
    EXPECT_EQ(trimmedLineBreaks(" x\t"), " x\t");
    EXPECT_EQ(trimmedLineBreaks("\xC2\x85"), "");
}

TEST(PktLineText, DebugDescription) {
    EXPECT_EQ(debugDescription("want abc\n"), "\"want abc\\n\"");
    EXPECT_EQ(debugDescription(std::string("a\0b\"\\\x02", 6)), "\"a\\0b\\\"\\\\\\u{2}\"");
    EXPECT_EQ(debugDescription(""), "\"\"");
}

TEST(PktLineText, LengthDigits) {
    // Takes the total length, padded to four lower-case digits.
    EXPECT_EQ(pktLength(7), "0007");
    EXPECT_EQ(pktLength(65524), "fff4");
    EXPECT_EQ(pktLength(0x1a2b), "1a2b");
    EXPECT_EQ(parsePktLength("fff4"), 65524);
    // Parsing accepts either case, though writing uses lower case.
    EXPECT_EQ(parsePktLength("FFF4"), 65524);
    // The parsed value still includes the four digits of the field, and the flush-pkt's 0 comes
    // through as an ordinary number.
    EXPECT_EQ(parsePktLength("0000"), 0);
    EXPECT_EQ(parsePktLength("0005"), 5);
}
