#include "server/Server.h"

#include "Core/ErrorDescription.h"
#include "Core/Trace.h"
#include "cloud/Backend.h"
#include "cloud/Repository.h"
#include "platform/cloudkit/CKRecordID.h"
#include "platform/text/EscapedText.h"
#include "server/PeerUser.h"
#include "server/ReceivePack.h"
#include "server/UploadPack.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr int listenBacklog = 5;

using ServiceFactory = std::unique_ptr<ServerCommand> (*)(GitSocket&, const std::string& name, const std::string& owner,
                                                          const ServerEnvironment&);

/// A push changes its repository before its refs are checked: it gets a fresh instance of its own.
std::unique_ptr<ServerCommand> makeReceivePack(GitSocket& socket, const std::string& name, const std::string& owner,
                                               const ServerEnvironment& environment) {
    return std::make_unique<ReceivePack>(socket, environment.backend->fetchRepositorySync(name, owner), environment);
}

/// A clone, fetch or listing only reads: the decoded repository kept between connections.
std::unique_ptr<ServerCommand> makeUploadPack(GitSocket& socket, const std::string& name, const std::string& owner,
                                              const ServerEnvironment& environment) {
    return std::make_unique<UploadPack>(socket, environment.backend->fetchRepositoryForReading(name, owner),
                                        environment);
}

/// The services by the name a request line gives.
const std::map<std::string_view, ServiceFactory>& services() {
    static const std::map<std::string_view, ServiceFactory> table = {
        {"git-receive-pack", &makeReceivePack},
        {"git-upload-pack", &makeUploadPack},
    };
    return table;
}

/// Tells a client whose request is refused before any service runs why, in the one line git
/// shows as "remote error"; a client that has gone already is no further failure.
void refuseRequest(GitSocket& connection, const std::string& description) {
    try {
        connection.writePktLine("ERR " + description + "\n");
    } catch (const std::exception&) {}
}

bool hasSideBand(const GitSocket& connection) {
    return connection.capabilities.contains(Capability::sideBand) ||
           connection.capabilities.contains(Capability::sideBand64k);
}

} // namespace

const DispatchQueue& serverQueue() {
    static const DispatchQueue queue("server", QualityOfService::utility, DispatchQueue::Attributes::concurrent);
    return queue;
}

Server::Server(int descriptor, ServerEnvironment environment)
    : socket(descriptor),
      environment(std::move(environment)),
      userID(::geteuid()) {}

Server::~Server() { ::close(socket.descriptor()); }

std::shared_ptr<Server> Server::make(ServerEnvironment environment, int port) {
    int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return nullptr;
    std::shared_ptr<Server> server;
    try {
        // From here the Server's destructor closes the descriptor, so the failed setup below
        // returns without closing it. If the constructor throws, no destructor runs, hence the
        // close in the handler.
        server.reset(new Server(descriptor, std::move(environment)));
    } catch (const std::exception&) {
        ::close(descriptor);
        return nullptr;
    }
    // The chain stops at the first step that fails. Address reuse must be set before bind to
    // affect it, and listen on an unbound socket would take a port of the kernel's choice.
    if (!server->socket.setKeepAlive() || !server->socket.setNoSigPipe() || !server->socket.setReuseAddress() ||
        !server->socket.bind(serverHost, port) || ::listen(descriptor, listenBacklog) != 0) {
        return nullptr;
    }
    return server;
}

int Server::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // Asking the kernel gives the port really bound, which matters when the server was made with
    // port 0.
    if (::getsockname(socket.descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

void Server::acceptLoop() {
    for (;;) {
        int descriptor = ::accept4(socket.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            // A signal or a client that gave up before being accepted is no reason to stop serving.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory for now: the pending client waits in the backlog
            // until some connection ends; stopping here would end the server for good.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            return;
        }
        dispatchConnection(descriptor);
    }
}

void Server::dispatchConnection(int descriptor) {
    std::shared_ptr<GitSocket> connection;
    try {
        connection = std::make_shared<GitSocket>(descriptor);
        // Without it the exchange only waits longer: no reason to refuse the client.
        connection->setNoDelay();
    } catch (const std::exception& error) {
        // Out of memory for this connection: it alone is closed, the server goes on.
        trace(TraceModule::error, "Cannot serve a connection: " + errorDescription(error));
        ::close(descriptor);
        return;
    }
    try {
        serverQueue().async([self = shared_from_this(), connection] { self->serveConnection(*connection); });
    } catch (const std::system_error& error) {
        // Out of threads: the queue keeps the work for the next worker that is free, which then
        // serves and closes the connection.
        trace(TraceModule::error, "Cannot start a thread for a connection: " + errorDescription(error));
    } catch (const std::exception& error) {
        // Out of memory before the work was queued.
        trace(TraceModule::error, "Cannot serve a connection: " + errorDescription(error));
        ::close(descriptor);
    }
}

bool Server::admits(int connection) const {
    try {
        uid_t peer = peerUserID(connection);
        if (peer == userID) return true;
        trace(TraceModule::error, "Refused a connection of user " + std::to_string(peer) +
                                      ": the server serves only user " + std::to_string(userID));
    } catch (const std::exception& error) {
        trace(TraceModule::error, "Refused a connection: " + errorDescription(error));
    }
    return false;
}

void Server::serveConnection(GitSocket& connection) {
    int descriptor = connection.descriptor();
    if (!admits(descriptor)) {
        ::close(descriptor);
        return;
    }
    try {
        handleConnection(connection);
    } catch (const std::exception& error) {
        trace(TraceModule::error, errorDescription(error));
    }
    closeGracefully(descriptor);
}

void Server::handleConnection(GitSocket& connection) {
    std::string line;
    try {
        line = connection.readPktLine();
    } catch (const std::exception& error) {
        refuseRequest(connection, errorDescription(error));
        throw;
    }
    std::size_t nul = line.find('\0');
    std::size_t space = line.substr(0, nul).find(' ');
    if (nul == std::string::npos || space == std::string::npos) {
        refuseRequest(connection, "Invalid request");
        throw TextError("Invalid request");
    }
    std::string request = line.substr(0, nul);
    std::string service = request.substr(0, space);
    std::string path = request.substr(space + 1);
    trace(TraceModule::info, escapedText(request));

    if (!path.empty()) path.erase(0, 1);
    std::string owner = CKCurrentUserDefaultName;
    std::string name = path;
    if (std::size_t slash = path.find('/'); slash != std::string::npos) {
        owner = path.substr(0, slash);
        name = path.substr(slash + 1);
    }

    std::unique_ptr<ServerCommand> command;
    try {
        auto found = services().find(service);
        if (found == services().end()) {
            // A repository that does not exist is the first thing a client hears of.
            environment.backend->fetchRepositoryForReading(name, owner);
            throw TextError("Invalid command: " + escapedText(service));
        }
        command = found->second(connection, name, owner, environment);
    } catch (const std::exception& error) {
        std::string description = errorDescription(error);
        trace(TraceModule::error, description);
        refuseRequest(connection, description);
        return;
    }

    try {
        command->run();
    } catch (const ReportedError& error) {
        trace(TraceModule::error, errorDescription(error));
    } catch (const std::exception& error) {
        std::string description = errorDescription(error);
        trace(TraceModule::error, description);
        if (hasSideBand(connection)) connection.writePktLine("\x03" + description);
    }
}

void startServer(int port, ServerEnvironment environment, std::function<void(int)> listening) {
    std::shared_ptr<Server> server = Server::make(std::move(environment), port);
    if (!server) {
        trace(TraceModule::error, "Failed to start server on port " + std::to_string(port));
        return;
    }
    trace(TraceModule::info, "Listening on port " + std::to_string(server->port()));
    if (listening) listening(server->port());
    server->acceptLoop();
}

// The loop ends at the byte limit, the deadline, the peer's end of stream or an error. The limit
// is tested before each read of up to 4096 bytes, so at most 4095 bytes beyond it are dropped.
void closeGracefully(int descriptor, std::size_t limit, std::chrono::milliseconds time) {
    ::shutdown(descriptor, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + time;
    std::size_t dropped = 0;
    char buffer[4096];
    while (dropped < limit) {
        // Recomputed every round, so that neither signals nor a slowly sending peer can stretch
        // the total time. Less than a millisecond left truncates to 0 and ends the loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{descriptor, POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        // poll can report data that is gone by the time of the read; MSG_DONTWAIT turns that into
        // EAGAIN instead of blocking past the deadline.
        ssize_t received = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (received <= 0) break;
        dropped += static_cast<std::size_t>(received);
    }
    ::close(descriptor);
}
