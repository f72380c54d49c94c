/*
 * Exercises the server from outside, over real loopback connections, and checks what the client
 * reads and what reaches the log. Most cases start a RunningServer, whose accept loop runs on the
 * server queue, then connect, send raw bytes and read until the server closes. Log entries come
 * from other threads, so logHas polls for them, while a LogCapture has to exist before the action
 * it observes. The last cases call closeGracefully directly on a connected pair, with no server.
 */
#include "Core/TextError.h"
#include "platform/log/Log.h"
#include "server/InflateInitFault.h"
#include "server/LoopbackSupport.h"
#include "server/PeerUser.h"
#include "server/PktLineClient.h"
#include "server/Server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/wait.h>
#include <thread>

namespace {

// Polls up to 500 times, 10 ms apart, so a missing entry costs about five seconds before false
// comes back. An entry has to equal the text as a whole; containing it is not enough.
bool logHas(const LogCapture& log, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        auto texts = log.texts();
        if (std::find(texts.begin(), texts.end(), text) != texts.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// A server on an ephemeral port with its accept loop on the server queue; stopped by shutting
/// its listening socket down, which makes accept() fail.
struct RunningServer {
    std::shared_ptr<Server> server;

    // Port 0 lets the system pick a free port. A constructor has no result to report failure with,
    // so a null server becomes an exception.
    explicit RunningServer(ServerEnvironment environment = {}) : server(Server::make(std::move(environment), 0)) {
        if (!server) throw std::runtime_error("server did not start");
        // The closure holds its own shared_ptr: the destructor below does not wait for the loop,
        // so the Server has to outlive this struct until acceptLoop returns.
        serverQueue().async([server = server] { server->acceptLoop(); });
    }
    ~RunningServer() { ::shutdown(server->socket.descriptor(), SHUT_RDWR); }
};

} // namespace

TEST(PeerUser, FindsTheOwnerOfBothEndsOfALoopbackConnection) {
    LoopbackConnection connection;
    EXPECT_EQ(peerUserID(connection.accepted), ::geteuid());
    EXPECT_EQ(peerUserID(connection.client), ::geteuid());
}

// SocketPair is made of AF_UNIX sockets, which have no IPv4 address to look an owner up by.
TEST(PeerUser, AConnectionThatIsNoTcpOverIPv4Fails) {
    SocketPair pair;
    EXPECT_EQ(failureText([&] { peerUserID(pair.server); }), "Not an IPv4 connection");
}

TEST(Server, ListensOnLoopbackOnAnEphemeralPort) {
    std::shared_ptr<Server> server = Server::make({}, 0);
    ASSERT_TRUE(server);
    EXPECT_GT(server->port(), 0);
    EXPECT_NE(server->port(), gitPort);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(server->socket.descriptor(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // s_addr is kept in network byte order, hence the htonl on the constant.
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

// The first server stays in scope throughout, which keeps the port taken for both attempts.
// startServer runs on the test's own thread here, so it has to return once binding fails.
TEST(Server, APortInUseGivesNoServerAndStartLogsTheFailure) {
    std::shared_ptr<Server> first = Server::make({}, 0);
    ASSERT_TRUE(first);
    // Without SO_REUSEPORT a second listener on a listening port fails to bind.
    EXPECT_FALSE(Server::make({}, first->port()));
    LogCapture log;
    startServer(first->port(), {});
    EXPECT_TRUE(logHas(log, "Failed to start server on port " + std::to_string(first->port())));
}

TEST(Server, StartLogsThePortAndCallsBackBeforeAccepting) {
    LogCapture log;
    // -1 means not yet reported. It is atomic because the callback writes it on the starter thread
    // while this thread polls it.
    std::atomic<int> reported = -1;
    std::thread starter([&] { startServer(0, {}, [&](int port) { reported = port; }); });
    // The accept loop keeps running; the test ends the process without joining it.
    for (int i = 0; i < 500 && reported < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(reported, 0);
    EXPECT_TRUE(logHas(log, "* Listening on port " + std::to_string(reported)));
    int fd = connectToLoopback(reported);
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The connection was accepted and served: it ended at once, before its request line.
    EXPECT_TRUE(logHas(log, "EOF"));
    // Destroying a thread that is still joinable calls std::terminate, and join would wait for the
    // running accept loop.
    starter.detach();
}

TEST(Server, BadRequestLinesAreLoggedAndAnsweredWithOneErrorLine) {
    struct Case {
        const char* why;
        std::string sent; // raw bytes
        std::string logged;
    };
    // The explicit lengths keep the bytes after the NUL: 15 + 1 + 4 = 20 and 15 + 1 + 6 = 22.
    // Without them the string would end after "git-upload-pack". The last three rows send four
    // bare bytes, just enough to fill the length field, and expect control characters to come back
    // escaped.
    const Case cases[] = {
        {"no NUL", pktLine("git-upload-pack /demo"), "Invalid request"},
        {"no space before the NUL", pktLine(std::string("git-upload-pack\0host", 20)), "Invalid request"},
        {"a space only after the NUL", pktLine(std::string("git-upload-pack\0host x", 22)), "Invalid request"},
        {"the client closes at once", "", "EOF"},
        {"not a pkt-line", "zzzz", "Invalid pkt-len: zzzz"},
        {"a length of terminal controls", "\x1b[2J", "Invalid pkt-len: \\u{1b}[2J"},
        {"a length of other control characters", "\x01\t\n\x7f", "Invalid pkt-len: \\u{1}\\t\\n\\u{7f}"},
    };
    RunningServer running;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.why);
        // A new capture for each case, so that an equal entry of an earlier one, such as "Invalid
        // request", cannot satisfy this one.
        LogCapture log;
        int fd = connectToLoopback(running.server->port());
        ASSERT_GE(fd, 0);
        // Ending the writing side after the text is what turns the empty case into an EOF;
        // otherwise the server would wait for a length.
        writeAll(fd, test.sent);
        ::shutdown(fd, SHUT_WR);
        Bytes reply = readAll(fd);
        EXPECT_EQ(std::string(reply.begin(), reply.end()), pktLine("ERR " + test.logged + "\n"));
        ::close(fd);
        EXPECT_TRUE(logHas(log, test.logged));
    }
}

TEST(Server, AConnectionWhoseObjectCannotBeMadeIsClosedAndTheServerGoesOnAccepting) {
    RunningServer running;
    LogCapture log;
    // Armed before connecting and for one failure, so the first connection uses it up and the
    // second can be set up.
    failNextInflateInits(1);
    int refused = connectToLoopback(running.server->port());
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(readAll(refused).empty());
    ::close(refused);
    EXPECT_TRUE(logHas(log, "Cannot serve a connection: Inflate error: init"));

    // The next client is served; a loop that had ended would leave it waiting.
    int served = connectToLoopback(running.server->port());
    ASSERT_GE(served, 0);
    // If nobody serves the client, recv fails after ten seconds and readAll returns what it has,
    // so the test fails instead of hanging.
    timeval limit{10, 0};
    ::setsockopt(served, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    writeAll(served, "zzzz");
    ::shutdown(served, SHUT_WR);
    Bytes reply = readAll(served);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), pktLine("ERR Invalid pkt-len: zzzz\n"));
    ::close(served);
    EXPECT_TRUE(logHas(log, "Invalid pkt-len: zzzz"));
}

TEST(Server, AConnectionOfAnotherUserIsClosedAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    RunningServer running;
    LogCapture log;
    int port = running.server->port();
    // A complete request of 21 + 1 + 6 + 1 = 29 bytes, so the refusal can't stem from a malformed
    // line.
    std::string request = pktLine(std::string("git-upload-pack /demo\0host=x\0", 29));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in every branch: running ~RunningServer here would shut down
    // the listening socket it shares with the parent. The group is changed first because the right
    // to do so goes away with root. Exit codes 2, 3 and 4 tell which step failed.
    if (child == 0) {
        // The nobody user: connect, send a request, expect the end of the stream and nothing else.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = connectToLoopback(port);
        if (fd < 0) ::_exit(3);
        ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char byte;
        // Both an orderly end (0) and a reset (-1) count as closed; one received byte leads to
        // exit code 4.
        ssize_t received = ::recv(fd, &byte, 1, 0);
        ::_exit(received <= 0 && sent >= 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(
        logHas(log, "Refused a connection of user 65534: the server serves only user " + std::to_string(::geteuid())));
}

// Closing a TCP socket with unread input can send a reset, which may cost the peer the end of a
// reply still under way.
TEST(ServerClose, PendingInputIsDrainedSoTheEndOfTheReplyArrives) {
    LoopbackConnection connection;
    std::string input(100000, 'h');
    writeAll(connection.client, input);
    ::shutdown(connection.client, SHUT_WR);
    writeAll(connection.accepted, std::string_view("the end of the reply"));
    closeGracefully(connection.accepted);
    connection.accepted = -1;
    Bytes reply = readAll(connection.client);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "the end of the reply");
}

TEST(ServerClose, DrainingStopsAtItsByteAndTimeBounds) {
    using namespace std::chrono;
    {
        LoopbackConnection connection;
        writeAll(connection.client, std::string(100000, 'h'));
        auto start = steady_clock::now();
        // The client keeps its writing side open, so no end of stream can stop the draining.
        // Finishing far below the 30 seconds shows that the limit of 10000 bytes did.
        closeGracefully(connection.accepted, 10000, seconds(30));
        connection.accepted = -1;
        EXPECT_LT(steady_clock::now() - start, seconds(5));
    }
    {
        LoopbackConnection connection;
        auto start = steady_clock::now();
        closeGracefully(connection.accepted, closeDrainLimit, milliseconds(200));
        connection.accepted = -1;
        auto elapsed = steady_clock::now() - start;
        // Nothing was sent, so the 200 ms limit is what ends the wait; the lower bound leaves 10
        // ms for clock rounding.
        EXPECT_GE(elapsed, milliseconds(190));
        EXPECT_LT(elapsed, seconds(5));
        // The peer saw the end of the stream.
        EXPECT_TRUE(readAll(connection.client).empty());
    }
}
