// The router's calls to lines and direct proxies: the peer's record gives the
// SIP layer what to dial, and a successful dial leaves an outgoing call record
// with the peer (3002 the line, 3003 the proxy) and the chosen codec list.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/sip/SIPAddress.h"
#include "engine/sip/ScratchArena.h"

namespace {

constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirect = 3003;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int32_t CKivSIPLayerLibEx::DialCallToLine(const char* line_name, const char* caller_name,
                                          const char* caller_id, const char* codec_list,
                                          const char* video_codec_list, const char* dial_no,
                                          int32_t timeout) {
    const CNerlowLineDetails* line = lines_.Find(Text(line_name));
    if (!line) return Fail(kDoesNotExist, -1);
    // Copies: the host may remove the line inside the events of the dial.
    const std::string name = line->name;
    const std::string user_name = line->user_name;
    const std::string peer_codecs = line->codec_list;
    const std::string chosen = ChooseCodecList(peer_codecs, Text(codec_list));
    BeginFacadeCall();
    const int32_t call_id = CKivSIPLayerLib::DialCallToLine(
        line->line_id, Text(caller_name), Text(caller_id), Text(dial_no), chosen.c_str(),
        Text(video_codec_list), timeout);
    if (call_id == -1) return CopyFacadeError(-1);
    calls_.PutCallDetails(call_id, Text(caller_name), user_name, Text(dial_no), peer_codecs, chosen,
                          0);
    calls_.SetCallPeer(call_id, kPeerLine, name);
    return call_id;
}

int32_t CKivSIPLayerLibEx::DialCallToDirect(const char* proxy_name, const char* caller_name,
                                            const char* caller_id, const char* codec_list,
                                            const char* video_codec_list, const char* dial_no,
                                            int32_t timeout) {
    const CDirectProxyDetails* proxy = proxies_.FindDirectProxy(Text(proxy_name));
    if (!proxy) return Fail(kDoesNotExist, -1);
    const CDirectProxyDetails record = *proxy;
    const char* display = *Text(caller_name) ? Text(caller_name) : Text(caller_id);
    // "display" <sip:user@realm>, the builder quoting the display name and
    // escaping the user part, so no text of the host ends a header.
    kiv::ArenaBuffer<8192> arena;
    const char* from =
        kiv::BuildNameAddrPlain(record.realm.c_str(), 0, Text(caller_id), display, arena);
    const char* to =
        kiv::BuildNameAddrPlain(record.realm.c_str(), 0, Text(dial_no), Text(dial_no), arena);
    const std::string destination = record.ip + ":" + std::to_string(record.port);
    const std::string chosen = ChooseCodecList(record.codec_list, Text(codec_list));
    BeginFacadeCall();
    const int32_t call_id = CKivSIPLayerLib::DialCallToURI(
        Text(from), Text(to), destination.c_str(), record.auth_login.c_str(),
        record.auth_password.c_str(), chosen.c_str(), Text(video_codec_list), timeout);
    if (call_id == -1) return CopyFacadeError(-1);
    calls_.PutCallDetails(call_id, display, Text(caller_id), Text(dial_no), record.codec_list,
                          chosen, 0);
    calls_.SetCallPeer(call_id, kPeerDirect, record.name);
    return call_id;
}
