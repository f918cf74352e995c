// Connected calls on the wire (CallWire.h) for the tests of what ends or
// moves them: an incoming call answered and acknowledged, an outgoing call
// the phone answers, the phone's requests inside the dialog and its answers
// to the layer's requests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/sip/CallWire.h"

namespace kiv::test {

class DialogWire : public CallWire {
  protected:
    using CallWire::CallWire;
    // An incoming call from the phone under the Call-ID, answered by the host
    // and acknowledged; its id (-1 on failure). dialog becomes the phone's
    // request of the dialog (both tags), for the requests that follow.
    int32_t ConnectIncoming(const std::string& call_id, Request& dialog) {
        AcceptOffers(true);
        Request invite;
        invite.call_id = call_id;
        invite.body = "offer";
        const size_t offered = Offered().size();
        Send(invite);
        std::optional<std::string> answer;
        while ((answer = Final()) && StatusOf(*answer) != 200) {
        }
        AcceptOffers(false);
        if (!answer) return -1;
        dialog = AckOf(invite, *answer);
        Send(dialog);
        if (!harness.Sink().WaitFor("OnIncomingCallConnected", offered + 1)) return -1;
        return Offered().at(offered);
    }
    // While on, the host accepts each new call once (the reaction is
    // installed once, so calls connected one after another are answered once).
    void AcceptOffers(bool on) {
        harness.Run([&] {
            if (!accept_installed_) {
                accept_installed_ = true;
                harness.Sink().On(
                    "OnIncomingCallDirect", [this](ScriptedSipSink& sink, const SipEvent& e) {
                        if (accepting_) sink.AcceptCall(std::stoi(e.args[0]), "23", "", "", "", 30);
                    });
            }
            accepting_ = on;
        });
    }
    // A request of the phone in the dialog.
    Request InDialog(const Request& dialog, const std::string& method, int cseq) const {
        Request r = dialog;
        r.method = method;
        r.cseq = cseq;
        r.body.clear();
        return r;
    }

    std::string PhoneUri() const {
        return "<sip:bob@127.0.0.1:" + std::to_string(phone.Port()) + ">";
    }
    // Dials the phone; the call id.
    int32_t DialPhone(int32_t timeout = 60) {
        return harness.Run([&] {
            return harness.Sink().DialCallToURI("\"Desk\" <sip:desk@127.0.0.1>", PhoneUri().c_str(),
                                                PhoneUri().c_str(), "desk", "pw", "23", "",
                                                timeout);
        });
    }
    // The phone's answer to a request it received. The To gets the tag
    // unless it has one; a 200 to an INVITE carries an offer; extra are
    // more header lines, each ending in CRLF.
    std::string Answer(const std::string& request, int status, const std::string& reason,
                       const std::string& extra = "", const std::string& to_tag = "far1") const {
        std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Via: " + HeaderOf(request, "Via") + "\r\n";
        text += "From: " + HeaderOf(request, "From") + "\r\n";
        const std::string to = HeaderOf(request, "To");
        const bool tagged = to.find(";tag=") != std::string::npos || to_tag.empty();
        text += "To: " + to + (tagged ? "" : ";tag=" + to_tag) + "\r\n";
        text += "Call-ID: " + HeaderOf(request, "Call-ID") + "\r\n";
        text += "CSeq: " + HeaderOf(request, "CSeq") + "\r\n";
        text += "Contact: <sip:bob@127.0.0.1:" + std::to_string(phone.Port()) + ">\r\n" + extra;
        std::string body;
        if (status == 200 && HeaderOf(request, "CSeq").find("INVITE") != std::string::npos) {
            body = Sdp(Offer{});
            text += "Content-Type: application/sdp\r\n";
        }
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    void Reply(const std::string& request, int status, const std::string& reason,
               const std::string& extra = "") {
        phone.SendTo(harness.Port(), Answer(request, status, reason, extra));
    }
    // The next message the phone receives whose start line begins with the text.
    std::optional<std::string> NextStarting(const std::string& start) {
        for (int i = 0; i < 8; ++i) {
            auto message = Next();
            if (!message) return std::nullopt;
            if (message->compare(0, start.size(), start) == 0) return message;
        }
        return std::nullopt;
    }
    // An outgoing call to the phone, answered 200 by it and acknowledged; its id.
    int32_t ConnectOutgoing() {
        const int32_t id = DialPhone();
        const auto invite = Next();
        if (id == -1 || !invite) return -1;
        Reply(*invite, 200, "OK");
        const auto ack = NextStarting("ACK ");
        if (!ack || !harness.Sink().WaitFor("OnCallConnected")) return -1;
        return id;
    }
    // The phone's request in an outgoing call's dialog, after the layer's
    // request seen (its From is the layer's, its To the phone's).
    std::string PhoneRequest(const std::string& seen, const std::string& method, int cseq,
                             const std::string& extra = "", const std::string& body = "") const {
        std::string text =
            method + " sip:desk@127.0.0.1:" + std::to_string(harness.Port()) + " SIP/2.0\r\n";
        text += "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(phone.Port()) + ";branch=z9hG4bK-" +
                method + std::to_string(cseq) + "\r\n";
        const std::string peer = HeaderOf(seen, "To");
        text +=
            "From: " + peer + (peer.find(";tag=") == std::string::npos ? ";tag=far1" : "") + "\r\n";
        text += "To: " + HeaderOf(seen, "From") + "\r\n";
        text += "Call-ID: " + HeaderOf(seen, "Call-ID") + "\r\n";
        text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
        text += "Contact: <sip:bob@127.0.0.1:" + std::to_string(phone.Port()) + ">\r\n";
        text += "Max-Forwards: 70\r\n" + extra;
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    bool Close(int32_t id) {
        return harness.Run([&] { return harness.Sink().CloseCall(id); });
    }
    std::vector<std::string> Args(const std::string& event, size_t index = 0) {
        const auto events = harness.Sink().EventsNamed(event);
        return index < events.size() ? events[index].args : std::vector<std::string>{};
    }

  private:
    bool accept_installed_ = false;  // engine thread
    bool accepting_ = false;         // engine thread
};

}  // namespace kiv::test
