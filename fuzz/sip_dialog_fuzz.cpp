// Fuzz target: requests inside a connected call. Each input gets a layer of
// its own with an incoming call already answered and acknowledged; the input
// is then a few datagrams (separated by a line "----") in which "$C", "$T"
// and "$F" stand for the call's Call-ID, this side's tag and the caller's
// tag, so that the fuzzer reaches the dialog: re-INVITE, REFER, NOTIFY,
// INFO, UPDATE, BYE, ACK, CANCEL and anything else. The first byte chooses
// what the host does between them (answer a transfer, report its outcome,
// send a REFER of its own, let the timers run, close the call). Every
// message the layer sends must be a whole SIP message.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "engine/sip/SIPServices.h"

namespace {

class CheckingTransport : public kiv::SipTransport {
  public:
    void SendTo(const void* data, int32_t length, uint32_t, uint16_t) override {
        const std::string text(static_cast<const char*>(data), static_cast<size_t>(length));
        const bool response = text.compare(0, 8, "SIP/2.0 ") == 0;
        const bool request = !response && text.find(" SIP/2.0\r\n") != std::string::npos;
        if ((!response && !request) || text.find("\r\n\r\n") == std::string::npos ||
            text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "the layer sent a broken message:\n%s\n", text.c_str());
            __builtin_trap();
        }
        last = text;
    }
    std::string last;
};

// A media engine that gives every call its ports and does nothing else.
class QuietMedia : public kiv::SipMediaBridge {
  public:
    int32_t Start(int32_t, const char*, int32_t) override { return 0; }
    void Stop() override {}
    void ReleaseCallMedia(int32_t) override {}
    void SuspendMediaChecks(int32_t) override {}
    void ResumeMediaChecks(int32_t) override {}
    bool CreateCallMedia(int32_t) override { return true; }
    bool OpenCallPorts(int32_t, bool, int32_t* audio_port, int32_t* video_port) override {
        *audio_port = 40000;
        *video_port = -1;
        return true;
    }
};

class Host : public CKivSIPLayerLib {
  public:
    void OnIncomingCallDirect(int32_t call_id, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, int32_t) override {
        offered = call_id;
    }
    void OnTransferBlindRequest(int32_t, const char*, const char*, const char*) override {
        transfer_waiting = true;
    }
    void OnTransferConsultRequest(int32_t, int32_t) override { transfer_waiting = true; }
    int32_t offered = -1;
    bool transfer_waiting = false;
};

constexpr uint32_t kPhoneIp = 0x0100007fu;
constexpr uint16_t kPhonePort = 5070;
constexpr const char* kCallId = "dialog-fuzz@127.0.0.1";
constexpr const char* kFromTag = "ph1";
constexpr size_t kMaxDatagrams = 8;

const char kOffer[] =
    "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 41000 RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/8000\r\n";

std::string Invite() {
    const std::string body = kOffer;
    return "INVITE sip:service@127.0.0.1:5060 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-fuzz-1;rport\r\n"
           "From: \"Alice\" <sip:alice@127.0.0.1:5070>;tag=ph1\r\n"
           "To: <sip:service@127.0.0.1:5060>\r\n"
           "Call-ID: dialog-fuzz@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:alice@127.0.0.1:5070>\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Substituted(std::string text, const std::string& local_tag) {
    const std::pair<const char*, std::string> keys[] = {
        {"$C", kCallId}, {"$T", local_tag}, {"$F", kFromTag}};
    for (const auto& [key, value] : keys) {
        for (size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size())) {
            text.replace(at, 2, value);
        }
    }
    return text;
}

std::string TagOfTo(const std::string& response) {
    const size_t to = response.find("\r\nTo: ");
    if (to == std::string::npos) return "";
    const size_t end = response.find("\r\n", to + 2);
    const size_t tag = response.find(";tag=", to);
    if (tag == std::string::npos || tag > end) return "";
    size_t stop = response.find_first_of(";\r", tag + 5);
    return response.substr(tag + 5, stop - tag - 5);
}

struct Layer {
    Host host;
    CSIPLayerLibImpl impl{&host};
    CheckingTransport transport;
    CSIPLayerObject& layer() { return *impl.Layer(); }

    Layer() {
        layer().SetSink(&impl);
        layer().SetTransport(&transport);
        layer().StoreListenSettings("example.com", "127.0.0.1", 5060, "");
        layer().Services().media = std::make_unique<QuietMedia>();
    }
    // The call answered and acknowledged; this side's tag, empty on failure.
    std::string Connect() {
        layer().OnDatagram(Invite().c_str(), kPhoneIp, kPhonePort);
        if (host.offered == -1) return "";
        impl.AnnounceCall(host.offered);
        if (!layer().AcceptCall(host.offered, "23", "", "", "", 30)) return "";
        const std::string tag = TagOfTo(transport.last);
        if (tag.empty()) return "";
        const std::string ack =
            "ACK sip:service@127.0.0.1:5060 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-fuzz-2;rport\r\n"
            "From: \"Alice\" <sip:alice@127.0.0.1:5070>;tag=ph1\r\n"
            "To: <sip:service@127.0.0.1:5060>;tag=" +
            tag +
            "\r\nCall-ID: dialog-fuzz@127.0.0.1\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\n"
            "Content-Length: 0\r\n\r\n";
        layer().OnDatagram(ack.c_str(), kPhoneIp, kPhonePort);
        return tag;
    }
};

// What the host does, by the bits of the first byte.
enum HostAction : uint8_t {
    kAcceptTransfer = 1,
    kRejectTransfer = 2,
    kReportSuccess = 4,
    kReportFailure = 8,
    kSendRefer = 16,
    kTicks = 32,
    kCloseBeforeLast = 64,
    kSendReinvite = 128,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16000) return 0;  // the socket never delivers more
    const uint8_t actions = data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> datagrams;
    for (size_t start = 0; datagrams.size() < kMaxDatagrams;) {
        const size_t cut = input.find("\n----\n", start);
        datagrams.push_back(input.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 6;
    }

    auto layer = std::make_unique<Layer>();
    const std::string tag = layer->Connect();
    if (tag.empty()) __builtin_trap();  // the fixture itself must connect
    CSIPLayerObject& l = layer->layer();
    const int32_t id = layer->host.offered;
    if (actions & kSendRefer) l.SendReqTransferCallBlind(id, "carol");
    if (actions & kSendReinvite) l.RefreshCallSession(id, "Desk", "100", "23", 30);
    for (size_t i = 0; i < datagrams.size(); ++i) {
        if ((actions & kCloseBeforeLast) && i + 1 == datagrams.size()) l.CloseCall(id);
        const std::string text = Substituted(datagrams[i], tag);
        l.OnDatagram(text.c_str(), kPhoneIp, kPhonePort);
        if (layer->host.transfer_waiting) {
            layer->host.transfer_waiting = false;
            if (actions & kAcceptTransfer) l.AcceptTransfer(id);
            if (actions & kRejectTransfer) l.RejectTransfer(id);
        }
        if (actions & kReportSuccess) l.ReportTransferResult(id, 200, "OK");
        if (actions & kReportFailure) l.ReportTransferResult(id, 486, "Busy Here");
        if (actions & kTicks) l.OnLayerTimer(201);
    }
    l.CloseCall(id);
    for (int i = 0; i < 8; ++i) l.OnLayerTimer(201);
    l.OnLayerTimer(205);
    l.OnLayerTimer(205);
    return 0;
}
