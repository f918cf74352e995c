#include "UdpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace kiv::test {

UdpPeer::UdpPeer(const char* bind_ip) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (fd_ >= 0 && inet_pton(AF_INET, bind_ip, &addr.sin_addr) == 1 &&
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) close(fd_);
}

bool UdpPeer::SendTo(uint16_t port, const std::string& data, const char* ip) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip, &to.sin_addr);
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(data.size());
}

std::optional<std::string> UdpPeer::Receive(std::chrono::milliseconds timeout,
                                            uint16_t* from_port) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    std::vector<char> buffer(70000);
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) return std::nullopt;
    if (from_port) *from_port = ntohs(from.sin_port);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

void UdpPeer::Drain() {
    while (Receive(std::chrono::milliseconds(0))) {
    }
}

void UdpPeer::WidenReceiveBuffer() const {
    const int size = 4 << 20;
    if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

long WaitingBytes(uint16_t port) {
    char local[16];
    std::snprintf(local, sizeof local, "%08X:%04X", htonl(INADDR_LOOPBACK), port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues;
        fields >> slot >> address >> remote >> state >> queues;
        const size_t colon = queues.find(':');
        if (address == local && colon != std::string::npos) {
            return std::stol(queues.substr(colon + 1), nullptr, 16);
        }
    }
    return -1;
}

namespace {

// Whether a socket of the type could bind 127.0.0.1:port now (a socket bound
// to every address on the port makes it fail too).
bool CanBind(int type, uint16_t port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return free;
}

// Ports a test hands to a peer it starts are drawn where nothing else on the
// machine takes ports on its own: above the kernel's range for port 0 (32768
// to 60999 here), where every socket bound to port 0 gets its port, and above
// the engine's RTP ports (1024 to 33790 for an engine given no range, as the
// tests' engines are, 20000 to 30000 in the native program). Between the draw
// and the peer's bind nothing else takes such a port unless another test drew
// the same one. SIP ports and SIPp's media blocks have ranges of their own, so a
// SIPp never finds its media port to be its own SIP port. When a program
// holds every port there (a media relay given that range), the draw goes on
// below 32768; so does every draw on a machine whose range for port 0 leaves
// too little room above it.
struct PeerRange {
    int first, last;  // last is one past the end
};
struct PeerRanges {
    PeerRange sip[2];    // single ports: where they are drawn, then the fallback
    PeerRange media[2];  // blocks of four, likewise
};

PeerRanges RangesForPeers() {
    const PeerRanges low = {{{24576, 32768}, {24576, 32768}}, {{16384, 24576}, {16384, 24576}}};
    int from = 0, to = 0;
    std::ifstream kernel("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(kernel >> from >> to) || to < from || to >= 65536 - 3072) return low;
    // A third of the room above the kernel's range for SIP ports, the rest
    // (whole blocks) for media.
    const int media_first = 65536 - (65536 - (to + 1)) * 2 / 3 / 4 * 4;
    return {{{to + 1, media_first}, low.sip[0]}, {{media_first, 65536}, low.media[0]}};
}

const PeerRanges& Ranges() {
    static const PeerRanges ranges = RangesForPeers();
    return ranges;
}

// Ports drawn by the tests running on the machine are reserved in a shared
// folder, a lock file per port locked by the process that drew it: a peer
// that binds its ports only once a call starts (a phone's media ports) leaves
// them free to a bind, and the lock keeps another test from drawing them
// meanwhile. A process holds its last kHeld reservations; the oldest goes as
// a new one is taken (by then its peer has long bound its ports or ended).
// Where the folder cannot be used, ports are drawn unreserved.
class Reservations {
  public:
    // Whether the ports first .. first + width - 1 are now reserved by this
    // process (false when another process, or an earlier draw, holds one).
    bool Take(int first, int width) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<int> fds;
        for (int port = first; port < first + width; ++port) {
            const int fd = Lock(port);
            if (fd == kTaken) {
                for (const int held : fds) close(held);
                return false;
            }
            if (fd >= 0) fds.push_back(fd);
        }
        held_.push_back(std::move(fds));
        while (held_.size() > kHeld) {
            for (const int fd : held_.front()) close(fd);
            held_.pop_front();
        }
        return true;
    }

  private:
    static constexpr size_t kHeld = 64;
    static constexpr int kTaken = -2;
    static constexpr const char* kFolder = "/tmp/kiv-test-ports";

    // The port's locked file; kTaken when another holds it, -1 when the
    // folder cannot be used.
    static int Lock(int port) {
        if (mkdir(kFolder, 01777) == 0) chmod(kFolder, 01777);
        const std::string path = std::string(kFolder) + "/" + std::to_string(port);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        close(fd);
        return kTaken;
    }

    std::mutex lock_;
    std::deque<std::vector<int>> held_;
};

Reservations& TakenPorts() {
    static Reservations reservations;
    return reservations;
}

// A random first port of a block of `width` ports in [first, last) for which
// `free` holds and which no other test has drawn; 0 when none is found.
template <class Free>
uint16_t DrawPorts(int first, int last, int width, Free free) {
    static std::mt19937 draw{std::random_device{}()};
    static std::mutex lock;
    const int blocks = (last - first) / width;
    for (int attempt = 0; attempt < 400; ++attempt) {
        int block = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            block = std::uniform_int_distribution<int>(0, blocks - 1)(draw);
        }
        const auto port = static_cast<uint16_t>(first + block * width);
        if (free(port) && TakenPorts().Take(port, width)) return port;
    }
    return 0;
}

// A draw from the first range, then from the fallback.
template <class Free>
uint16_t DrawPeerPorts(const PeerRange (&ranges)[2], int width, int spare, Free free) {
    for (const PeerRange& range : ranges) {
        if (const uint16_t port = DrawPorts(range.first, range.last - spare, width, free)) {
            return port;
        }
    }
    return 0;
}

}  // namespace

bool UdpPortFree(uint16_t port) {
    return CanBind(SOCK_DGRAM, port);
}

uint16_t FreeUdpPort() {
    return DrawPeerPorts(Ranges().sip, 1, 0,
                         [](uint16_t port) { return CanBind(SOCK_DGRAM, port); });
}

uint16_t FreeSipPort() {
    // A SIP user agent that listens on every transport (baresip) takes UDP
    // and TCP on the port and TLS on the next one.
    return DrawPeerPorts(Ranges().sip, 2, 2, [](uint16_t port) {
        return CanBind(SOCK_DGRAM, port) && CanBind(SOCK_STREAM, port) &&
               CanBind(SOCK_STREAM, static_cast<uint16_t>(port + 1));
    });
}

uint16_t FreeMediaPort() {
    // SIPp binds its media ports (p to p + 3) even when it sends no media.
    return DrawPeerPorts(Ranges().media, 4, 0, [](uint16_t port) {
        for (uint16_t p = port; p < port + 4; ++p) {
            if (!CanBind(SOCK_DGRAM, p)) return false;
        }
        return true;
    });
}

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (size_t pos = text.find(key); pos != std::string::npos;
         pos = text.find(key, pos + value.size())) {
        text.replace(pos, key.size(), value);
    }
    return text;
}

std::string HeaderOf(const std::string& message, const std::string& name) {
    size_t pos = message.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        const size_t end = message.find("\r\n", pos);
        if (end == pos || end == std::string::npos) break;  // end of the header block
        const std::string line = message.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string key = line.substr(0, colon);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            if (strcasecmp(key.c_str(), name.c_str()) == 0) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                return line.substr(v);
            }
        }
        pos = end;
    }
    return "";
}

bool UdpPortBound(uint16_t port) {
    // Bound to 127.0.0.1, or to every address (which takes 127.0.0.1's
    // datagrams as well, as twinkle binds), or to every IPv6 address with
    // IPv4 mapped in (as linphonec binds), or to IPv4-mapped 127.0.0.1.
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    const struct {
        const char* table;
        const char* address;
    } forms[] = {{"/proc/net/udp", "0100007F"},
                 {"/proc/net/udp", "00000000"},
                 {"/proc/net/udp6", "00000000000000000000000000000000"},
                 {"/proc/net/udp6", "0000000000000000FFFF00000100007F"}};
    for (const auto& form : forms) {
        std::ifstream table(form.table);
        const std::string wanted = form.address + std::string(suffix);
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, address;
            if (fields >> slot >> address && address == wanted) return true;
        }
    }
    return false;
}

int StatusOf(const std::string& message) {
    if (message.compare(0, 8, "SIP/2.0 ") != 0) return 0;
    return std::atoi(message.c_str() + 8);
}

}  // namespace kiv::test
