/*
 * Names the process behind a loopback connection by reading /proc. The socket's inode is looked up
 * by its two ports, first among the IPv4 sockets and then among the IPv6 ones, and the open
 * descriptors of the running processes are then searched for that inode. Nothing is cached or
 * shared between calls, so a lookup costs a walk over /proc. A step that finds nothing ends the
 * search with an empty Caller; only the program path can be missing beside a known pid.
 */
#include "api/peer.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>

#include "fsops/fsops.h"

namespace api::peer {

namespace {

// The port of an address column such as "0100007F:C350" (hexadecimal after the colon).
std::optional<int> port_of(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string hex(address.substr(colon + 1));
    char* end = nullptr;
    const long p = std::strtol(hex.c_str(), &end, 16);
    // For "0100007F:C350" the text is "C350" and the port 50000. An empty part or stray characters
    // give nothing instead of a misleading 0.
    if (hex.empty() || *end != '\0') return std::nullopt;
    return static_cast<int>(p);
}

// The inode of the established socket from `local` to `remote` in one of the kernel's tables.
std::optional<std::string> socket_inode(const char* table, int local, int remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column heads
    while (std::getline(in, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::string sl, loc, rem, st, queues, timer, retr, uid, timeout, inode;
        std::istringstream fields(line);
        if (!(fields >> sl >> loc >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
        if (st != "01") continue;  // established
        // Both ends of a loopback connection have a row. With the caller's port as the local one,
        // the caller's own socket matches, not the server's end.
        if (port_of(loc) == local && port_of(rem) == remote) return inode;
    }
    return std::nullopt;
}

std::optional<std::int64_t> holder_of(const std::string& link) {
    DIR* procs = ::opendir("/proc");
    if (!procs) return std::nullopt;
    std::optional<std::int64_t> found;
    while (!found) {
        dirent* p = ::readdir(procs);
        if (!p) break;
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        // Entries such as "self" or ".." aren't numbers and are passed over, and so is this
        // process itself.
        if (*end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        const std::string fd_dir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = ::opendir(fd_dir.c_str());
        if (!fds) continue;  // another user's process
        while (dirent* f = ::readdir(fds)) {
            char target[64];
            const std::string path = fd_dir + "/" + f->d_name;
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            // readlink adds no terminating NUL, so its count bounds the text.
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == link) {
                found = pid;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return found;
}

}  // namespace

Caller caller_of(int peer_port, std::uint16_t server_port) {
    if (peer_port <= 0) return {};
    auto inode = socket_inode("/proc/net/tcp", peer_port, server_port);
    if (!inode) inode = socket_inode("/proc/net/tcp6", peer_port, server_port);
    // A socket listed with inode 0 has no open file, so no descriptor link could match it.
    if (!inode || *inode == "0") return {};
    Caller c;
    c.pid = holder_of("socket:[" + *inode + "]");
    if (!c.pid) return {};
    char exe[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(*c.pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe);
    if (n > 0) c.program = fsops::utf8_lossy(std::string_view(exe, static_cast<std::size_t>(n)));
    return c;
}

}  // namespace api::peer
