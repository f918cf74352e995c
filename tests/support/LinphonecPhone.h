// A linphonec phone for tests (Debian's linphone-cli), driven on its standard
// input (ConsolePhone): registered with the engine as a user with digest
// credentials, on free SIP and RTP ports of 127.0.0.1. It keeps its database
// under HOME and opens no SIP transport until the folder for it exists, so
// the harness makes it. In file mode it plays a wave file into its calls and
// records what it decodes into another, in place of a sound card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ConsolePhone.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

class LinphonecPhone : public ConsolePhone {
  public:
    // The registration interval the phone asks for, in seconds.
    int reg_expires = 600;
    // More lines for the configuration file, whole sections ("[sip]\n...").
    std::string extra_config;

    // Starts the phone in folder (its HOME) as user, registering at the
    // engine's port. A port found free can be taken by another program before
    // linphonec binds it: the phone then ends, and is started again on others.
    bool Start(const std::string& folder, const std::string& user, const std::string& password,
               uint16_t engine_port) {
        const std::string linphonec = FindProgram("linphonec");
        if (linphonec.empty()) return false;
        std::filesystem::create_directories(folder + "/.local/share/linphone");
        for (int attempt = 0; attempt < 3; ++attempt) {
            sip_port_ = FreeSipPort();
            const uint16_t rtp = FreeMediaPort();
            if (sip_port_ == 0 || rtp == 0) continue;
            std::ofstream(folder + "/linphonerc")
                << "[sip]\nsip_port=" << sip_port_
                << "\nsip_tcp_port=0\nsip_tls_port=0\ndefault_proxy=0\n"
                << "[rtp]\naudio_rtp_port=" << rtp << "\n"
                << "[sound]\nplayback_dev_id=\nringer_dev_id=\ncapture_dev_id=\n"
                << "[proxy_0]\nreg_proxy=<sip:127.0.0.1:" << engine_port << ";transport=udp>\n"
                << "reg_identity=sip:" << user << "@127.0.0.1\n"
                << "reg_expires=" << reg_expires << "\nreg_sendregister=1\npublish=0\n"
                << "[auth_info_0]\nusername=" << user << "\npasswd=" << password
                << "\nrealm=127.0.0.1\n"
                << extra_config;
            if (Launch(folder, {linphonec, "-c", folder + "/linphonerc"}, sip_port_)) return true;
        }
        return false;
    }

    // Plays the wave file into its calls and records what it decodes into
    // record_path, in place of a sound card; given before the call starts.
    bool UseFiles(const std::string& play_path, const std::string& record_path) const {
        return Command("soundcard use files") && Command("play " + play_path) &&
               Command("record " + record_path);
    }

    uint16_t SipPort() const { return sip_port_; }

  private:
    uint16_t sip_port_ = 0;
};

}  // namespace kiv::test
