// What the call interop tests share: SIPp run in the background against the
// layer (started and stopped by its process id), an RTP endpoint of the test
// that sends the payloads of the G.711 A-law capture sip-tester ships and
// reads what comes back with the engine's RTP parser, and the messages the
// layer sent, read from its outbound diagnostic log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedSipSink.h"
#include "tests/support/UdpPeer.h"

namespace kiv::test {

// SIPp's exit code for a socket it could not bind.
constexpr int kSippBindFailed = 254;

// Starts a SIPp with start_once and starts it again, up to `attempts` starts
// in all, while it ends at once with kSippBindFailed: a port found free was
// taken by another program before SIPp bound it, and that SIPp sent nothing.
// One that ended any other way may have placed its call on a busy machine
// before it was seen under way, and a second would place it again: it is never
// started again.
//
// start_once starts the process (on fresh ports where the caller lets them
// change) and waits, within its own bound, until SIPp is under way: true
// then; false when it could not be run, has ended, or is still not under way.
// The result is true once a start is under way (exit_code -1); otherwise
// exit_code gets the code of the SIPp that ended, or -1 (it could not be run,
// or is still not under way: it is left running, for the caller to stop).
bool StartSippAgainOnTakenPort(ChildProcess& process, int attempts,
                               const std::function<bool()>& start_once, int* exit_code);

class Sipp {
  public:
    struct Options {
        std::string scenario;  // a file of tests/interop/sipp
        std::string target;    // "127.0.0.1:port" of the layer; empty for a scenario that waits
        std::vector<std::pair<std::string, std::string>> keys;  // -key name value
        std::string service = "service";                        // -s
        std::string auth_user;
        std::string auth_password;
        uint16_t media_port = 0;  // -mp (with the port two above it free as well)
        bool rtp_echo = false;
        std::string injection;  // -inf
        uint16_t port = 0;      // the local SIP port; 0: a free one
        std::string call_id;    // -cid_str: the Call-ID of SIPp's call; empty: its own
    };

    Sipp() = default;
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // Starts SIPp for one call; output in dir. True also when SIPp already
    // ended after its call ran (Wait gives how); it is started again only
    // when another program held the port it was given
    // (StartSippAgainOnTakenPort).
    bool Start(const Options& options, const std::string& dir);
    // The exit code (0: the call passed), -1 when it ran past the bound.
    int Wait(std::chrono::seconds bound = std::chrono::seconds(60));
    uint16_t Port() const { return port_; }
    // SIPp's output and error logs.
    std::string Report() const;

  private:
    bool StartOnce(const Options& options, const std::string& dir);

    ChildProcess process_;
    std::string dir_;
    uint16_t port_ = 0;
};

// The payloads of the RTP packets of sip-tester's g711a.pcap, in order.
std::vector<std::string> G711aPayloads();

struct RtpPacket {
    int32_t payload_type = -1;
    uint16_t sequence = 0;
    uint32_t ssrc = 0;
    std::string payload;
    uint16_t from_port = 0;  // the sender's port
};

// A test's RTP endpoint on 127.0.0.1.
class RtpEndpoint {
  public:
    uint16_t Port() const { return socket_.Port(); }
    // One RTP packet of the payload type (8 PCMA unless given, or 0 PCMU),
    // sequence and timestamp rising.
    bool Send(uint16_t to_port, const std::string& payload, uint8_t payload_type = 8);
    // The next RTP packet that waits in the socket or arrives within the
    // timeout; datagrams that are no RTP are skipped. One that waits is
    // returned even when the wait has run out (a timeout of 0 or below).
    std::optional<RtpPacket> Receive(std::chrono::milliseconds timeout);
    void Drain() { socket_.Drain(); }

  private:
    UdpPeer socket_;
    uint16_t sequence_ = 1000;
    uint32_t timestamp_ = 160000;
};

// Tells a SIPp phone to go ahead: its scenario waits after the ACK of its
// call for an OPTIONS in that call (answered 200) before it acts. The
// go-ahead goes once the host is ready for what the phone does and the ACK
// has passed, so that it finds the phone waiting for it. On a busy machine
// the host may hear of the connected session a second or more after the ACK,
// and a phone acting at fixed times after it would act before the host did.
// The ACK is read from the engine's log of SIP messages (DiagnosticLogSIP):
// the caller's ACK of its answered INVITE (CSeq 2: its first INVITE was
// challenged) as incoming, or the engine's ACK to the callee as outgoing.
class GoAhead {
  public:
    enum class Phone { kCaller, kCallee };
    explicit GoAhead(Phone phone) : phone_(phone) {}

    // Each SIP message the engine logged: incoming from port, or outgoing to it.
    void Logged(bool incoming, const std::string& message, const std::string& port);
    // Sends the go-ahead once, when ready holds and the ACK has passed.
    void SendOnceReady(bool ready);
    bool Sent() const { return sent_; }

  private:
    const Phone phone_;
    UdpPeer teller_;
    std::string call_id_;
    uint16_t port_ = 0;
    bool sent_ = false;
};

// The texts of the messages the layer sent (its outbound log), in order.
std::vector<std::string> SentMessages(const ScriptedSipSink& sink);
// Those whose start line begins with the text ("SIP/2.0 200", "INVITE ").
std::vector<std::string> SentStarting(const ScriptedSipSink& sink, const std::string& start);
// The same without exact copies of one listed before: what the layer sent
// again because the peer's answer or ACK was late (a busy machine) counts
// once, while a message that differs in any byte still counts.
std::vector<std::string> SentOnce(const ScriptedSipSink& sink, const std::string& start);
// The lines of a message's body.
std::vector<std::string> BodyLines(const std::string& message);
// The port of the first m=audio line of a message's body; 0 when none.
uint16_t AudioPortOf(const std::string& message);
std::string StartLine(const std::string& message);
// A parameter of a credentials header, without its quotes.
std::string ParamOf(const std::string& header, const std::string& name);

}  // namespace kiv::test
