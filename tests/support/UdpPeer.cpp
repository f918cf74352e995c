#include "UdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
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

uint16_t FreeUdpPort() {
    UdpPeer probe;
    return probe.Port();
}

namespace {

// A TCP socket bound to 127.0.0.1:port, or -1 when the port is taken.
int BindTcp(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

uint16_t FreeSipPort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The UDP port comes from the kernel; the TCP ones are checked while it is held.
        UdpPeer udp;
        const uint16_t port = udp.Port();
        if (port == 0 || port == 65535) continue;
        const int tcp = BindTcp(port);
        const int tls = tcp >= 0 ? BindTcp(static_cast<uint16_t>(port + 1)) : -1;
        if (tcp >= 0) close(tcp);
        if (tls >= 0) close(tls);
        if (tls >= 0) return port;
    }
    return 0;
}

uint16_t FreeMediaPort() {
    // Media ports are taken below the range the kernel hands out for port 0,
    // where every SIP port of a test comes from: a SIPp given both never finds
    // its media port to be its own SIP port. Random, so that parallel tests
    // rarely try the same ports; p to p + 3 must be free, as SIPp binds them.
    static std::mt19937 draw{std::random_device{}()};
    static std::mutex lock;
    for (int attempt = 0; attempt < 400; ++attempt) {
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            port = static_cast<uint16_t>(16384 +
                                         4 * std::uniform_int_distribution<int>(0, 3999)(draw));
        }
        bool free = true;
        for (uint16_t p = port; free && p < port + 4; ++p) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                free = false;
                break;
            }
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(p);
            free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
        }
        if (free) return port;
    }
    return 0;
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
