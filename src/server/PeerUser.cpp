/*
 * Finds which user owns the far end of a local TCP connection by asking the kernel over netlink.
 * The connection's two addresses are read first, then swapped into one socket-diagnostics request,
 * and the reply loop runs until a matching record, an error or a timeout ends it. Nothing is kept
 * between calls, and failures leave as a TextError, so a returned id comes from a reply whose
 * ports were checked.
 */
#include "server/PeerUser.h"

#include "Core/TextError.h"
#include "platform/file/FileDescriptor.h"
#include "server/Socket.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int replyTimeoutMilliseconds = 2000;

sockaddr_in socketAddress(int connection, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int result = peer ? ::getpeername(connection, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(connection, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) throw TextError(systemErrorText(errno));
    // The family sits at the front of the address, so this test works even when a longer IPv6
    // address was cut to fit.
    if (address.sin_family != AF_INET) throw TextError("Not an IPv4 connection");
    return address;
}

} // namespace

uid_t peerUserID(int connection) {
    // The peer's socket has the peer's address as its source and ours as its destination.
    sockaddr_in local = socketAddress(connection, false);
    sockaddr_in peer = socketAddress(connection, true);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set so that the request does not narrow the lookup by TCP state.
    message.request.idiag_states = ~0u;
    // Both structures hold ports in network byte order, so they are copied without conversion.
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    std::memcpy(message.request.id.idiag_src, &peer.sin_addr, sizeof peer.sin_addr);
    std::memcpy(message.request.id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
    // The peer's socket cookie is not known here; this value makes the kernel match on addresses
    // and ports alone.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag.isOpen()) throw TextError("Socket diagnostics: " + systemErrorText(errno));
    // The zero nl_pid left by the initializer addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        throw TextError("Socket diagnostics: " + systemErrorText(errno));
    }

    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd ready{diag.get(), POLLIN, 0};
        // The timeout covers one wait and starts anew after a signal or a skipped message.
        int polled = ::poll(&ready, 1, replyTimeoutMilliseconds);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) throw TextError("Socket diagnostics: no reply");
        ssize_t received = ::recv(diag.get(), buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            throw TextError("Socket diagnostics: " + systemErrorText(errno));
        }
        // Signed, because NLMSG_NEXT subtracts the padded length and can take it below zero after
        // the last message, which NLMSG_OK then rejects.
        int remaining = static_cast<int>(received);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(reply, remaining);
             reply = NLMSG_NEXT(reply, remaining)) {
            if (reply->nlmsg_seq != message.header.nlmsg_seq) continue;
            if (reply->nlmsg_type == NLMSG_ERROR) {
                auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(reply));
                if (reply->nlmsg_len < NLMSG_LENGTH(sizeof *error)) throw TextError("Socket diagnostics: short reply");
                // Netlink carries errno values negated: -2 becomes 2, ENOENT, before it is turned
                // into text.
                throw TextError("Socket diagnostics: " + systemErrorText(-error->error));
            }
            if (reply->nlmsg_type == NLMSG_DONE) throw TextError("Socket diagnostics: peer socket not found");
            if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            // NLMSG_OK vouches only for the header and the claimed length, so the record's own
            // size is tested before its fields are read.
            if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                throw TextError("Socket diagnostics: short reply");
            auto* found = static_cast<inet_diag_msg*>(NLMSG_DATA(reply));
            // The kernel answers for the exact addresses and ports asked; check them all the same.
            if (found->id.idiag_sport != peer.sin_port || found->id.idiag_dport != local.sin_port) {
                throw TextError("Socket diagnostics: reply for another socket");
            }
            return static_cast<uid_t>(found->idiag_uid);
        }
    }
}
