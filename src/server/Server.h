#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "server/GitSocket.h"
#include "server/ServerCommand.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

/// The port of the git:// protocol, where the application listens.
inline constexpr int gitPort = 9418;
/// The only address the server listens on.
inline constexpr const char* serverHost = "127.0.0.1";
/// What a closing connection reads and drops at most, so that unread input does not reset it.
inline constexpr std::size_t closeDrainLimit = 1 << 20;
inline constexpr std::chrono::milliseconds closeDrainTime{2000};

/// The built-in git:// server: listens on 127.0.0.1, admits connections of this user's own
/// processes, reads each request line and runs its service.
class Server : public std::enable_shared_from_this<Server> {
public:
    /// A listening server on the port (0 picks a free one), or null when it cannot listen.
    /// Connections being served keep it alive.
    static std::shared_ptr<Server> make(ServerEnvironment environment, int port = gitPort);
    ~Server();

    /// The listening socket.
    GitSocket socket;

    /// The port the server listens on.
    int port() const;

    /// Accepts connections until accept() fails, serving each on serverQueue.
    void acceptLoop();
    /// Starts serving an accepted connection on serverQueue; when that fails, closes it and logs why.
    void dispatchConnection(int descriptor);
    /// One connection from the peer check to the close; never fails.
    void serveConnection(GitSocket& connection);
    /// Parses the request, loads the repository and runs the service; fails only with the
    /// failures of the request line.
    void handleConnection(GitSocket& connection);

private:
    Server(int descriptor, ServerEnvironment environment);
    /// Whether the peer of the connection is a process of the user the server runs as.
    bool admits(int connection) const;

    ServerEnvironment environment;
    uid_t userID;
};

/// The concurrent "server" queue: the start task, the accept loop and one task per connection.
const DispatchQueue& serverQueue();

/// Makes the server and runs its accept loop on the calling worker; logs whether it listens.
/// `listening`, when given, is called with the bound port before the first accept.
void startServer(int port = gitPort, ServerEnvironment environment = applicationServerEnvironment(),
                 std::function<void(int port)> listening = {});

/// Ends the sending side, reads and drops what the peer still sends (bounded in bytes and
/// time), then closes the descriptor, so that unread input does not turn the close into a reset.
void closeGracefully(int descriptor, std::size_t limit = closeDrainLimit,
                     std::chrono::milliseconds time = closeDrainTime);
