// Kamailio as an outside SIP provider for the line tests: the configuration
// tests/interop/kamailio/provider.cfg with its placeholders filled in, run in
// the foreground on 127.0.0.2 and a free port, stopped by its process id when
// the object goes. Its log (each request it takes in, with the headers the
// tests look at) is read back through Output().
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the peer configurations"
#endif

namespace kiv::test {

class KamailioProvider {
  public:
    static constexpr const char* kIp = "127.0.0.2";

    // Starts it and waits (bounded) until it answers an OPTIONS.
    bool Start(const std::string& dir, const std::string& password, int max_expires) {
        const std::string program = FindProgram("kamailio");
        if (program.empty()) return false;
        {
            UdpPeer probe(kIp);  // a free port of the provider's address
            port_ = probe.Port();
        }
        if (port_ == 0) return false;
        std::ifstream in(std::string(KIV_INTEROP_DIR) + "/kamailio/provider.cfg");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        config = Replace(config, "{ip}", kIp);
        config = Replace(config, "{port}", std::to_string(port_));
        config = Replace(config, "{modules}", "/usr/lib/x86_64-linux-gnu/kamailio/modules/");
        config = Replace(config, "{max_expires}", std::to_string(max_expires));
        config = Replace(config, "{password}", password);
        const std::string path = dir + "/provider.cfg";
        std::ofstream(path) << config;
        if (!process_.Start({program, "-f", path, "-DD", "-E", "-m", "32", "-M", "4"},
                            dir + "/kamailio.out", dir)) {
            return false;
        }
        UdpPeer peer;
        for (int i = 0; i < 100 && process_.Running(); ++i) {
            const std::string n = std::to_string(i);
            peer.SendTo(port_,
                        "OPTIONS sip:probe@" + std::string(kIp) +
                            " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                            std::to_string(peer.Port()) + ";branch=z9hG4bK-p" + n +
                            "\r\nFrom: <sip:probe@127.0.0.1>;tag=p\r\nTo: <sip:probe@" + kIp +
                            ">\r\nCall-ID: probe-" + n +
                            "@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n"
                            "Content-Length: 0\r\n\r\n",
                        kIp);
            if (peer.Receive(std::chrono::milliseconds(100))) return true;
        }
        return false;
    }

    uint16_t Port() const { return port_; }
    std::string Address() const { return std::string(kIp) + ":" + std::to_string(port_); }
    std::string Proxy() const { return "sip:" + Address(); }
    std::string Output() const { return process_.Output(); }

    // The text after each "<tag> " of its log, in order.
    std::vector<std::string> Logged(const std::string& tag) const {
        std::vector<std::string> out;
        std::istringstream log(Output());
        const std::string key = tag + " ";
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find(key);
            if (at != std::string::npos) out.push_back(line.substr(at + key.size()));
        }
        return out;
    }

  private:
    ChildProcess process_;
    uint16_t port_ = 0;
};

}  // namespace kiv::test
