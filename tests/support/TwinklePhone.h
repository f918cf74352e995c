// A twinkle phone for tests (Debian's twinkle-console), driven on its standard
// input (ConsolePhone). It reads its user profile (<user>.cfg, named by its
// argument) and its system settings (twinkle.sys: SIP and RTP ports, sound
// devices, logging) from ~/.twinkle, so the harness writes both into the
// phone's own HOME. It registers with the engine as a user with digest
// credentials on a free SIP port of 127.0.0.1; its sound goes to ALSA's null
// device, and its log (twinkle.log) holds every SIP message it sent and
// received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ConsolePhone.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

class TwinklePhone : public ConsolePhone {
  public:
    // The registration interval the phone asks for, in seconds.
    int registration_time = 600;
    // More lines for the user profile ("key=value\n").
    std::string extra_profile;

    // Starts the phone in folder (its HOME) as user, registering at the
    // engine's port. A port found free can be taken by another program before
    // twinkle binds it: the phone then ends, and is started again on others.
    bool Start(const std::string& folder, const std::string& user, const std::string& password,
               uint16_t engine_port) {
        const std::string twinkle = FindProgram("twinkle-console");
        if (twinkle.empty()) return false;
        const std::string settings = folder + "/.twinkle";
        std::filesystem::create_directories(settings);
        std::ofstream(settings + "/" + user + ".cfg")
            << "user_name=" << user << "\nuser_domain=127.0.0.1\nuser_display=" << user
            << "\nauth_realm=\nauth_name=" << user << "\nauth_pass=" << password
            << "\nregistrar=127.0.0.1:" << engine_port
            << "\nregister_at_startup=yes\nregistration_time=" << registration_time
            << "\nsip_transport=udp\n"
            << extra_profile;
        for (int attempt = 0; attempt < 3; ++attempt) {
            sip_port_ = FreeSipPort();
            const uint16_t rtp = FreeMediaPort();
            if (sip_port_ == 0 || rtp == 0) continue;
            std::ofstream(settings + "/twinkle.sys")
                << "sip_udp_port=" << sip_port_ << "\nrtp_port=" << rtp
                << "\ndev_ringtone=alsa:null\ndev_speaker=alsa:null\ndev_mic=alsa:null\n"
                << "validate_audio_dev=no\nplay_ringtone=no\nplay_ringback=no\n"
                << "log_show_sip=yes\n";
            if (Launch(folder, {twinkle, user + ".cfg"}, sip_port_)) return true;
        }
        return false;
    }

    // Its log, with the SIP messages it sent and received.
    std::string Log() const { return ReadFile(Home() + "/.twinkle/twinkle.log"); }
    uint16_t SipPort() const { return sip_port_; }

  private:
    uint16_t sip_port_ = 0;
};

}  // namespace kiv::test
