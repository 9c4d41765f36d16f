// A network of the test's own: a fresh network namespace in which only the loopback interface is
// up. Whatever listens on the host's 127.0.0.1 (the program itself, another engineer's server, a
// second test) is out of sight there, and the test's own port 3741 is free. The X servers' socket
// folder is the test's own too, so no other display's server or clean-up can touch its sockets.
#pragma once

#include <optional>
#include <string>

namespace vordan::testing {

// Moves this process into a new network namespace with "lo" up, and a mount namespace in which
// /tmp/.X11-unix is an empty private folder where mounts can be made private. Call it while the
// process has a single thread (first thing in main): children inherit both. As root the
// namespace is made directly; any other user gets it inside a new user namespace that maps only
// the caller's own ids, after which every capability in it is dropped again, so files and
// permissions look to the tests as they do outside. Nothing, or why it could not be done; the
// process may then be half moved, so its tests must not run.
std::optional<std::string> enter_private_network();

}  // namespace vordan::testing
