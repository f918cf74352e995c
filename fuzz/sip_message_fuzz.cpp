// Fuzz target: one datagram through the SIP layer. The bytes are parsed and
// read with the toolkit (addresses, Via, Contact, routes, Refer-To), a dialog
// is set up from them and answered, and the same datagram is dispatched by
// the layer, whose answers go to a transport that only counts them.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sip/Digest.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIP.h"
#include "engine/sip/SIPAddress.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "engine/sip/SIPMessage.h"
#include "engine/sip/SIPVia.h"

namespace {

class CountingTransport : public kiv::SipTransport {
  public:
    // Every answer is a whole message: a status line of its own, headers and
    // the blank line. (Headers copied from the request, such as its other
    // Vias, are written as the library reads them and need not parse again.)
    void SendTo(const void* data, int32_t length, uint32_t, uint16_t) override {
        const std::string text(static_cast<const char*>(data), static_cast<size_t>(length));
        const bool status_line = text.size() > 12 && text.compare(0, 8, "SIP/2.0 ") == 0 &&
                                 std::isdigit(static_cast<unsigned char>(text[8])) &&
                                 std::isdigit(static_cast<unsigned char>(text[9])) &&
                                 std::isdigit(static_cast<unsigned char>(text[10])) &&
                                 text[11] == ' ';
        if (!status_line || text.find("\r\n\r\n") == std::string::npos ||
            text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "the layer sent a broken message:\n%s\n", text.c_str());
            __builtin_trap();
        }
        bytes += static_cast<size_t>(length);
    }
    size_t bytes = 0;
};

struct Layer {
    CKivSIPLayerLib events;  // every event does nothing
    CSIPLayerLibImpl impl{&events};
    CountingTransport transport;
    Layer() {
        CSIPLayerObject* layer = impl.Layer();
        layer->SetSink(&impl);
        layer->SetTransport(&transport);
        layer->StoreListenSettings("example.com", "127.0.0.1", 5060, "");
        layer->DiagnosticLogSIP(true, true);
        layer->CustomHeaders().Add(CCustomHeader::kAnswer200, "X-Fuzz", "1");
        layer->AddUser("alice", "secret");
    }
};

void ReadWithToolkit(const char* text) {
    kiv::SipArena arena;
    CSIPMessage m;
    if (!m.Parse(text, arena)) return;
    const char* error = nullptr;
    m.CheckAccept(error);
    m.GetExpires();
    m.GetContactExpires();
    m.IsContactExpiresZero();
    m.GetToTag();
    m.GetRequestUser();
    m.GetFromUser();
    m.GetToUser();
    m.GetSubscriptionState();
    m.GetBody();
    m.GetContentType();
    m.GetUserAgent();
    std::vector<std::string> routes;
    m.GetRecordRouteList(routes);
    CKivList<std::string> list;
    m.GetViaList(list);
    m.GetAcceptList(list);
    m.GetAcceptEncodingList(list);
    kiv::ViaParts via;
    kiv::ParseVia(m.GetTopVia(), arena, via);
    if (const char* refer_to = m.GetReferTo()) {
        kiv::ReferToParts parts;
        kiv::ParseReferToReplaces(refer_to, arena, parts);
        kiv::ForceSipScheme(refer_to, arena);
    }
    m.GetReferredBy();
    kiv::DigestCredentials credentials;
    if (m.HasAuthorization() && m.GetAuthorization(credentials)) {
        kiv::DigestHex response;
        kiv::DigestResponse(credentials.user, "pw", "REGISTER", credentials.uri, credentials.realm,
                            credentials.nonce, response);
    }
    kiv::DigestChallenge challenge;
    for (bool proxy : {false, true}) {
        if (proxy ? m.GetProxyAuthenticate(challenge) : m.GetWwwAuthenticate(challenge)) {
            int32_t counter = 1;
            char nc[kiv::kNonceCountSize], cnonce[kiv::kCnonceSize];
            kiv::DigestHex response;
            kiv::DigestResponseQop("u", "pw", "REGISTER", "sip:x", challenge.realm, challenge.nonce,
                                   counter, challenge.qop, nc, cnonce, response);
            kiv::BuildAuthorization("u", challenge.realm, challenge.nonce, "sip:x", cnonce, nc,
                                    challenge.opaque, challenge.qop, response, arena);
        }
    }
    for (const char* address : {m.GetContact(), m.GetFrom(), m.GetTo()}) {
        if (!address) continue;
        kiv::BareUri(address, arena);
        kiv::RebuildAddress(address, arena);
        kiv::AddressParts parts;
        kiv::ParseAddressParams(address, arena, parts);
    }

    // A dialog from the message, and the answers and requests it builds.
    CSIP dialog(m.GetCallId());
    dialog.SetLocalAddress("127.0.0.1", 5060);
    const char* out = nullptr;
    kiv::SipHop hop;
    kiv::ResponseTarget target;
    if (m.IsRequest()) {
        dialog.InitFromRequest(m, arena);
        dialog.BuildResponse(m, 180, "Ringing", nullptr, nullptr, "127.0.0.1", 5070, arena, out,
                             target);
        dialog.Build200(m, "v=0\r\n", nullptr, "127.0.0.1", 5070, arena, out, target);
        dialog.BuildBye(nullptr, nullptr, arena, out, hop);
        dialog.BuildRefer(m.GetFrom(), m.GetCallId(), nullptr, nullptr, arena, out, hop);
    } else {
        dialog.UpdateFromFinal(m, arena);
        dialog.BuildAck(m, via.branch, arena, out, hop);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Layer* layer = new Layer();
    if (size > 16000) return 0;  // the socket never delivers more
    std::string text(reinterpret_cast<const char*>(data), size);
    ReadWithToolkit(text.c_str());
    layer->impl.Layer()->OnDatagram(text.c_str(), 0x0100007fu, 5070);
    return 0;
}
