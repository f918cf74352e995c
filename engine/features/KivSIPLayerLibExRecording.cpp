// The router's recording legs: the recorded call must have a record and the
// recording server must be a known user, line or direct proxy; the leg
// offers the server's configured codec list, else what the recorded call's
// far end offered, else the default list. The leg gets no call record: it
// is the SIP layer's alone, and its events arrive as recording events of
// the recorded call.
#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/sip/SIPAddress.h"
#include "engine/sip/ScratchArena.h"

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

std::string CKivSIPLayerLibEx::RecordingCodecList(int32_t call_id, const std::string& peer_list) {
    return ChooseCodecList(peer_list, CKivSIPLayerLib::GetCallRemoteAudioCodecList(call_id));
}

int32_t CKivSIPLayerLibEx::SetExtDataREC(int32_t call_id, const char* ext_data) {
    BeginFacadeCall();
    return CKivSIPLayerLib::SetExtDataREC(call_id, Text(ext_data)) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::ConnectToServerRECUser(int32_t call_id, const char* user_name,
                                                  const char* caller_name, const char* caller_id,
                                                  const char* dial_no, int32_t timeout) {
    if (!calls_.Find(call_id)) return Fail(kDoesNotExist);
    const CNerlowUserDetails* user = users_.Find(Text(user_name));
    if (!user) return Fail(kDoesNotExist);
    const std::string name = user->name;
    const std::string codecs = RecordingCodecList(call_id, user->codec_list);
    BeginFacadeCall();
    return CKivSIPLayerLib::ConnectToServerRECUser(call_id, name.c_str(), Text(caller_name),
                                                   Text(caller_id), Text(dial_no), codecs.c_str(),
                                                   timeout)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::ConnectToServerRECLine(int32_t call_id, const char* line_name,
                                                  const char* caller_name, const char* caller_id,
                                                  const char* dial_no, int32_t timeout) {
    if (!calls_.Find(call_id)) return Fail(kDoesNotExist);
    const CNerlowLineDetails* line = lines_.Find(Text(line_name));
    if (!line) return Fail(kDoesNotExist);
    const int32_t line_id = line->line_id;
    const std::string codecs = RecordingCodecList(call_id, line->codec_list);
    BeginFacadeCall();
    return CKivSIPLayerLib::ConnectToServerRECLine(call_id, line_id, Text(caller_name),
                                                   Text(caller_id), Text(dial_no), codecs.c_str(),
                                                   timeout)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::ConnectToServerRECDirect(int32_t call_id, const char* proxy_name,
                                                    const char* caller_name, const char* caller_id,
                                                    const char* dial_no, int32_t timeout) {
    if (!calls_.Find(call_id)) return Fail(kDoesNotExist);
    const CDirectProxyDetails* proxy = proxies_.FindDirectProxy(Text(proxy_name));
    if (!proxy) return Fail(kDoesNotExist);
    const CDirectProxyDetails record = *proxy;
    // Built by the address builder, which quotes the display name and
    // escapes the user part, so no text of the host ends a header.
    kiv::ArenaBuffer<8192> arena;
    const char* from =
        kiv::BuildNameAddrPlain(record.realm.c_str(), 0, Text(caller_id), Text(caller_name), arena);
    const char* to =
        kiv::BuildNameAddrPlain(record.realm.c_str(), 0, Text(dial_no), Text(dial_no), arena);
    const std::string destination = record.ip + ":" + std::to_string(record.port);
    const std::string codecs = RecordingCodecList(call_id, record.codec_list);
    BeginFacadeCall();
    return CKivSIPLayerLib::ConnectToServerRECURI(
               call_id, Text(from), Text(to), destination.c_str(), record.auth_login.c_str(),
               record.auth_password.c_str(), codecs.c_str(), timeout)
               ? 1
               : CopyFacadeError();
}
