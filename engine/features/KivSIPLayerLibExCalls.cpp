// The router's call operations: dialling a user, answering, status responses,
// closing, re-INVITE, media binding and the call getters. Each keeps the call
// record in step with the SIP layer and the router's last error (the facade's
// code after a failed facade call, 253 for an unknown user or call, 245 for a
// status response on a connected call).
#include "engine/features/KivSIPLayerLibEx.h"

namespace {

constexpr int32_t kPeerUser = 3001;
constexpr int32_t kPeerLine = 3002;
constexpr int32_t kPeerDirect = 3003;
// Voice type of a call that hears and is heard in its media session.
constexpr int32_t kVoiceBoth = 100;

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

int32_t CKivSIPLayerLibEx::DialCallToUser(const char* user_name, const char* caller_name,
                                          const char* caller_id, const char* codec_list,
                                          const char* video_codec_list, const char* dial_no,
                                          int32_t timeout, const char* from_host,
                                          int32_t from_port) {
    const CNerlowUserDetails* user = users_.Find(Text(user_name));
    if (!user) return Fail(kDoesNotExist, -1);
    const std::string name = user->name;
    const std::string peer_codecs = user->codec_list;
    const std::string chosen = ChooseCodecList(peer_codecs, Text(codec_list));
    BeginFacadeCall();
    const int32_t call_id = CKivSIPLayerLib::DialCallToUser(
        name.c_str(), Text(caller_name), Text(caller_id), Text(dial_no), chosen.c_str(),
        Text(video_codec_list), timeout, from_host, from_port);
    if (call_id == -1) return CopyFacadeError(-1);
    calls_.PutCallDetails(call_id, Text(caller_name), Text(caller_id), name, peer_codecs, chosen,
                          0);
    calls_.SetCallPeer(call_id, kPeerUser, name);
    user_calls_.AddUserCall(call_id, name);
    return call_id;
}

void CKivSIPLayerLibEx::CallCredentials(int32_t call_id, std::string& user,
                                        std::string& password) const {
    user.clear();
    password.clear();
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return;
    if (record->peer_type == kPeerUser) {
        if (const CNerlowUserDetails* u = users_.Find(record->peer_name)) {
            user = u->name;
            password = u->password;
        }
    } else if (record->peer_type == kPeerLine) {
        if (const CNerlowLineDetails* line = lines_.Find(record->peer_name)) {
            user = line->auth_user;
            password = line->auth_password;
        }
    } else if (record->peer_type == kPeerDirect) {
        if (const CDirectProxyDetails* proxy = proxies_.FindDirectProxy(record->peer_name)) {
            user = proxy->auth_login;
            password = proxy->auth_password;
        }
    }
}

int32_t CKivSIPLayerLibEx::AnswerCall(int32_t call_id, const std::string& codec_list,
                                      int32_t timeout) {
    std::string user;
    std::string password;
    CallCredentials(call_id, user, password);
    const std::string video = CKivSIPLayerLib::GetCallRemoteVideoCodecList(call_id);
    BeginFacadeCall();
    if (!CKivSIPLayerLib::AcceptCall(call_id, codec_list.c_str(), video.c_str(), user.c_str(),
                                     password.c_str(), timeout)) {
        return CopyFacadeError();
    }
    calls_.SetCallConnected(call_id, 1);
    return 1;
}

int32_t CKivSIPLayerLibEx::AcceptCall(int32_t call_id, int32_t timeout) {
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return Fail(kDoesNotExist);
    return AnswerCall(call_id, record->call_codec_list, timeout);
}

int32_t CKivSIPLayerLibEx::AcceptCallWithCodecs(int32_t call_id, const char* codec_list,
                                                const char* /*video_codec_list*/, int32_t timeout) {
    const CNerlowCallDetails* record = calls_.Find(call_id);
    if (!record) return Fail(kDoesNotExist);
    // The other leg's codecs come first, so that no transcoding is needed;
    // when the caller offered none of them she is answered from her own
    // list, and the media transcode between the legs.
    std::string chosen = ChooseCodecList(record->peer_codec_list, Text(codec_list));
    if (!SharesCodec(chosen, OfferedAudioCodecs(call_id)) &&
        SharesCodec(record->call_codec_list, OfferedAudioCodecs(call_id))) {
        chosen = record->call_codec_list;
    }
    return AnswerCall(call_id, chosen, timeout);
}

int32_t CKivSIPLayerLibEx::SendCallStatusResponse(int32_t call_id, int32_t status,
                                                  const char* reason, const char* contact,
                                                  int32_t* final_out) {
    if (final_out) *final_out = 0;
    if (call_id == -1) return Fail(kDoesNotExist);
    if (calls_.IsCallConnected(call_id)) return Fail(kCallConnected);
    const std::string codecs = calls_.GetCallCodecs(call_id);
    BeginFacadeCall();
    if (!CKivSIPLayerLib::SendCallStatusResponse(call_id, status, Text(reason), Text(contact),
                                                 final_out, codecs.c_str())) {
        return CopyFacadeError();
    }
    if (status == 180 || status == 183) StartDialTone(call_id);
    return 1;
}

int32_t CKivSIPLayerLibEx::CloseCall(int32_t call_id) {
    if (call_id == -1) return 0;
    calls_.SetCallConnected(call_id, 0);
    StopDialTone(call_id);
    user_calls_.RemoveUserCall(call_id);
    BeginFacadeCall();
    return CKivSIPLayerLib::CloseCall(call_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RefreshCallSession(int32_t call_id, const char* caller_name,
                                              const char* caller_id, const char* codec_list,
                                              int32_t timeout) {
    const char* list = *Text(codec_list) ? codec_list : kDefaultCodecList;
    BeginFacadeCall();
    return CKivSIPLayerLib::RefreshCallSession(call_id, Text(caller_name), Text(caller_id), list,
                                               timeout)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::BindCallToSession(int32_t call_id, int32_t media_session) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AddCallToConferenceRoom(call_id, media_session, kVoiceBoth)
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::OpenMediaSession() {
    BeginFacadeCall();
    const int32_t room = CKivSIPLayerLib::OpenConferenceRoom();
    return room != -1 ? room : CopyFacadeError(-1);
}

void CKivSIPLayerLibEx::CloseMediaSession(int32_t media_session) {
    if (media_session != -1) CKivSIPLayerLib::CloseConferenceRoom(media_session);
}

int32_t CKivSIPLayerLibEx::GetCallCodec(int32_t call_id, int32_t transmit) {
    BeginFacadeCall();
    const int32_t codec = transmit ? CKivSIPLayerLib::GetCallTxCodec(call_id)
                                   : CKivSIPLayerLib::GetCallRxCodec(call_id);
    return codec != -1 ? codec : CopyFacadeError(-1);
}

std::string CKivSIPLayerLibEx::CallText(std::string text) {
    if (text.empty()) CopyFacadeError();
    return text;
}

std::string CKivSIPLayerLibEx::GetCallHeaderCallId(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetCallHeaderCallId(call_id));
}

std::string CKivSIPLayerLibEx::GetUserAgentNameCall(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetUserAgentNameCall(call_id));
}

std::string CKivSIPLayerLibEx::GetCallRemoteAudioCodecList(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetCallRemoteAudioCodecList(call_id));
}

std::string CKivSIPLayerLibEx::GetCallLocalAudioCodecList(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetCallLocalAudioCodecList(call_id));
}

std::string CKivSIPLayerLibEx::GetCallRemoteVideoCodecList(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetCallRemoteVideoCodecList(call_id));
}

std::string CKivSIPLayerLibEx::GetCallLocalVideoCodecList(int32_t call_id) {
    BeginFacadeCall();
    return CallText(CKivSIPLayerLib::GetCallLocalVideoCodecList(call_id));
}

void CKivSIPLayerLibEx::RefuseIncomingCall(int32_t call_id) {
    // A call no table names: answered 403 and ended at once, so it holds no
    // call id while it waits for an answer that never comes.
    CKivSIPLayerLib::SendCallStatusResponse(call_id, 403, "Forbidden", "", nullptr, "");
    CKivSIPLayerLib::CloseCall(call_id);
}
