#pragma once

#include <sys/types.h>

/// The user id owning the other end of a TCP connection on this machine, looked up through the
/// kernel's socket diagnostics (what `ss -tne` shows). Throws TextError when the peer's socket
/// cannot be found, e.g. when the peer is not a local IPv4 socket or has gone.
uid_t peerUserID(int connection);
