// Which program is at the other end of a loopback connection: the socket whose local port is
// the caller's port and whose remote port is ours, found in /proc/net/tcp and tcp6, and the
// process that holds that socket. Only processes this user may look into can be named.
#pragma once

#include <cstdint>

#include "api/api.h"

namespace api::peer {

// The caller of a connection from `peer_port` to our `server_port`; unknown parts stay empty.
Caller caller_of(int peer_port, std::uint16_t server_port);

}  // namespace api::peer
