// What the SIP layer's load drivers and servers share: the engine thread the
// layer runs on (with the engine thread's name), the process's resident size,
// a loopback socket and a user bound at it, and reading an answer's status
// and header lines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "engine/frame/KivThreadUI.h"
#include "engine/sip/Registrar.h"
#include "engine/sip/SIPLayerObject.h"

namespace kiv::bench {

// Runs a function on its thread and waits for it.
class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadStart() override { pthread_setname_np(pthread_self(), "kiv-engine"); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

// A host of the class made on the engine thread, its layer initialised on a
// free port of 127.0.0.1; the port, 0 (a message printed) when it does not
// listen.
template <class Host>
int StartLayer(EngineThread& engine, Host*& host) {
    int port = 0;
    engine.Run([&] {
        host = new Host;
        if (host->Initialize("127.0.0.1", "127.0.0.1", 0, "127.0.0.1", 0))
            port = host->GetLayerObject()->Socket().GetLocalPort();
    });
    if (port == 0) std::fprintf(stderr, "the layer does not listen\n");
    return port;
}

// The process's resident size in kB (VmRSS), -1 when unknown.
inline long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// 127.0.0.1 at a port (host order).
inline sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A non-blocking UDP socket on a free port of 127.0.0.1 (port filled in), -1
// when none; receive_buffer bytes asked for its receive buffer when given.
inline int LoopbackSocket(int& port, int receive_buffer = 0) {
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local = Loopback(0);
    socklen_t length = sizeof local;
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return -1;
    }
    if (receive_buffer > 0)
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    port = ntohs(local.sin_port);
    return sock;
}

// An account with its binding at 127.0.0.1 and the port, for an hour
// (on the engine thread).
inline void BindUser(CSIPLayerObject& layer, const char* user, const char* password, int port,
                     const char* call_id) {
    auto& registrar = static_cast<kiv::Registrar&>(*layer.Services().registrar);
    registrar.AddUser(user, password);
    kiv::SipBinding binding;
    binding.user = user;
    binding.contact_host = "127.0.0.1";
    binding.contact_port = port;
    binding.source_ip = htonl(INADDR_LOOPBACK);
    binding.source_port = static_cast<uint16_t>(port);
    binding.call_id = call_id;
    binding.expires = 3600;
    registrar.Users().StoreBinding(binding);
}

// The status of a response datagram, 0 for anything else.
inline int StatusOf(const char* text, ssize_t length) {
    if (length < 12 || std::strncmp(text, "SIP/2.0 ", 8) != 0) return 0;
    return std::atoi(text + 8);
}

// The value of a header line of a message ("" when absent).
inline std::string HeaderLine(const std::string& message, const char* name) {
    const std::string key = std::string("\r\n") + name + ": ";
    const size_t at = message.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return message.substr(start, message.find("\r\n", start) - start);
}

}  // namespace kiv::bench
