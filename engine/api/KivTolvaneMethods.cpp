// The methods of IKivTolvane that forward to the engine: strings arrive as
// narrow UTF-8 (a null string reads as empty, the text ends at its first NUL),
// integers unchanged, a BOOL sign-extended to 32 bits (VARIANT_TRUE arrives as
// -1). A BOOL Result keeps the low 16 bits of the engine's result, so success
// reads 1, not VARIANT_TRUE; a string Result is a new string the caller frees.
#include <new>
#include <string>

#include "engine/api/KivTolvane.h"

namespace {

std::string Narrow(BSTR text) {
    return kiv::BstrToUtf8(text);
}

int32_t Flag(VARIANT_BOOL value) {
    return value;
}

void Store(VARIANT_BOOL* result, int32_t value) {
    *result = static_cast<VARIANT_BOOL>(static_cast<uint16_t>(value & 0xFFFF));
}
void Store(LONG* result, int32_t value) {
    *result = value;
}
void Store(LONGLONG* result, int64_t value) {
    *result = value;
}
void Store(BSTR* result, const std::string& value) {
    *result = kiv::Utf8ToBstr(value);
    if (!*result) throw std::bad_alloc();
}

// Runs a forwarding call; nothing thrown crosses the interface.
template <class F>
HRESULT Run(F&& call) noexcept {
    try {
        call();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

template <class R, class F>
HRESULT Run(R* result, F&& call) noexcept {
    if (!result) return E_POINTER;
    *result = R{};
    return Run([&] { Store(result, call()); });
}

}  // namespace

HRESULT CKivTolvane::Initialize(BSTR DomainRealm, BSTR SIPListenIP, LONG SIPListenPort,
                                BSTR RTPListenIP, LONG RTPListenPort, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.Initialize(Narrow(DomainRealm).c_str(), Narrow(SIPListenIP).c_str(),
                                  SIPListenPort, Narrow(RTPListenIP).c_str(), RTPListenPort);
    });
}

HRESULT CKivTolvane::UnInitialize() {
    return Run([&] { nerlow_.UnInitialize(); });
}

HRESULT CKivTolvane::AddUser(BSTR UserName, BSTR Password, BSTR CodecList, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddUser(Narrow(UserName).c_str(), Narrow(Password).c_str(),
                               Narrow(CodecList).c_str());
    });
}

HRESULT CKivTolvane::RemoveUser(BSTR UserName) {
    return Run([&] { nerlow_.RemoveUser(Narrow(UserName).c_str()); });
}

HRESULT CKivTolvane::AcceptRegister(LONG RegId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AcceptRegister(RegId); });
}

HRESULT CKivTolvane::RejectRegister(LONG RegId, LONG StatusCode, BSTR ReasonPhrase,
                                    VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RejectRegister(RegId, StatusCode, Narrow(ReasonPhrase).c_str());
    });
}

HRESULT CKivTolvane::AuthRegister(LONG RegId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AuthRegister(RegId); });
}

HRESULT CKivTolvane::AddLine(BSTR LineName, BSTR DisplayName, BSTR UserName, BSTR AuthUser,
                             BSTR AuthPwd, BSTR DomainRealm, BSTR ProxySIP, BSTR OutboundProxySIP,
                             BSTR CodecList, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddLine(
            Narrow(LineName).c_str(), Narrow(DisplayName).c_str(), Narrow(UserName).c_str(),
            Narrow(AuthUser).c_str(), Narrow(AuthPwd).c_str(), Narrow(DomainRealm).c_str(),
            Narrow(ProxySIP).c_str(), Narrow(OutboundProxySIP).c_str(), Narrow(CodecList).c_str());
    });
}

HRESULT CKivTolvane::RemoveLine(BSTR LineName) {
    return Run([&] { nerlow_.RemoveLine(Narrow(LineName).c_str()); });
}

HRESULT CKivTolvane::RegisterLine(BSTR LineName, LONG Expire, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RegisterLine(Narrow(LineName).c_str(), Expire); });
}

HRESULT CKivTolvane::UnRegisterLine(BSTR LineName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.UnRegisterLine(Narrow(LineName).c_str()); });
}

HRESULT CKivTolvane::AddDirectProxySIP(BSTR ProxyName, BSTR AuthLogin, BSTR AuthPwd,
                                       BSTR DomainRealm, BSTR ProxyIP, LONG ProxyPort,
                                       BSTR CodecList, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddDirectProxySIP(Narrow(ProxyName).c_str(), Narrow(AuthLogin).c_str(),
                                         Narrow(AuthPwd).c_str(), Narrow(DomainRealm).c_str(),
                                         Narrow(ProxyIP).c_str(), ProxyPort,
                                         Narrow(CodecList).c_str());
    });
}

HRESULT CKivTolvane::RemoveDirectProxySIP(BSTR ProxyName) {
    return Run([&] { nerlow_.RemoveDirectProxySIP(Narrow(ProxyName).c_str()); });
}

HRESULT CKivTolvane::AcceptCallSession(LONG SessionId, BSTR CallerName, BSTR CallerId, BSTR DialNo,
                                       LONG ToPeerType, BSTR ToPeerName, LONG Timeout,
                                       VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AcceptCallSession(SessionId, Narrow(CallerName).c_str(),
                                         Narrow(CallerId).c_str(), Narrow(DialNo).c_str(),
                                         ToPeerType, Narrow(ToPeerName).c_str(), Timeout);
    });
}

HRESULT CKivTolvane::RejectCallSession(LONG SessionId, LONG StatusCode, BSTR ReasonPhrase,
                                       VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RejectCallSession(SessionId, StatusCode, Narrow(ReasonPhrase).c_str());
    });
}

HRESULT CKivTolvane::CloseCallSession(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.CloseCallSession(SessionId); });
}

HRESULT CKivTolvane::DialCallSession(BSTR CallerName, BSTR CallerId, BSTR DialNo, LONG ToPeerType,
                                     BSTR ToPeerName, LONG Timeout, LONG* Result) {
    return Run(Result, [&] {
        return nerlow_.DialCallSession(Narrow(CallerName).c_str(), Narrow(CallerId).c_str(),
                                       Narrow(DialNo).c_str(), ToPeerType,
                                       Narrow(ToPeerName).c_str(), Timeout);
    });
}

HRESULT CKivTolvane::AcceptTransferBlind(LONG TransfererSessionId, BSTR CallerName, BSTR CallerId,
                                         BSTR TransferTo, LONG ToPeerType, BSTR ToPeerName,
                                         LONG Timeout, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AcceptTransferBlind(TransfererSessionId, Narrow(CallerName).c_str(),
                                           Narrow(CallerId).c_str(), Narrow(TransferTo).c_str(),
                                           ToPeerType, Narrow(ToPeerName).c_str(), Timeout);
    });
}

HRESULT CKivTolvane::AcceptTransferConsult(LONG TransfererSessionId, LONG TransferToSessionId,
                                           VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AcceptTransferConsult(TransfererSessionId, TransferToSessionId);
    });
}

HRESULT CKivTolvane::RejectTransfer(LONG SessionId) {
    return Run([&] { nerlow_.RejectTransfer(SessionId); });
}

HRESULT CKivTolvane::PlayWaveStartToCallSession(LONG SessionId, LONG ChannelId, LONG WaveId,
                                                VARIANT_BOOL LoopPlay, LONG PlayPos,
                                                VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveStartToCallSession(SessionId, ChannelId, WaveId, Flag(LoopPlay),
                                                  PlayPos);
    });
}

HRESULT CKivTolvane::PlayWaveStopToCallSession(LONG SessionId, LONG ChannelId, LONG WaveId) {
    return Run([&] { nerlow_.PlayWaveStopToCallSession(SessionId, ChannelId, WaveId); });
}

HRESULT CKivTolvane::RecordWaveStartToCallSession(LONG SessionId, LONG ChannelId, BSTR FileName,
                                                  VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RecordWaveStartToCallSession(SessionId, ChannelId, Narrow(FileName).c_str());
    });
}

HRESULT CKivTolvane::RecordWaveStopToCallSession(LONG SessionId, LONG ChannelId) {
    return Run([&] { nerlow_.RecordWaveStopToCallSession(SessionId, ChannelId); });
}

HRESULT CKivTolvane::RecordWavePauseToCallSession(LONG SessionId, LONG ChannelId,
                                                  VARIANT_BOOL Enable, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RecordWavePauseToCallSession(SessionId, ChannelId, Flag(Enable));
    });
}

HRESULT CKivTolvane::LoadWaveFile(BSTR FileName, LONG* Result) {
    return Run(Result, [&] { return nerlow_.LoadWaveFile(Narrow(FileName).c_str()); });
}

HRESULT CKivTolvane::UnLoadWaveFile(LONG WaveId) {
    return Run([&] { nerlow_.UnLoadWaveFile(WaveId); });
}

HRESULT CKivTolvane::LoadMusicHold(BSTR FileName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.LoadMusicHold(Narrow(FileName).c_str()); });
}

HRESULT CKivTolvane::UnLoadMusicHold() {
    return Run([&] { nerlow_.UnLoadMusicHold(); });
}

HRESULT CKivTolvane::AcceptOnHoldRequest(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AcceptOnHoldRequest(SessionId); });
}

HRESULT CKivTolvane::AcceptOffHoldRequest(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AcceptOffHoldRequest(SessionId); });
}

HRESULT CKivTolvane::AcceptChatMessage(LONG ChatMsgId, LONG ToPeerType, BSTR ToPeerName,
                                       VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AcceptChatMessage(ChatMsgId, ToPeerType, Narrow(ToPeerName).c_str());
    });
}

HRESULT CKivTolvane::RejectChatMessage(LONG ChatMsgId, LONG StatusCode, BSTR ReasonPhrase) {
    return Run(
        [&] { nerlow_.RejectChatMessage(ChatMsgId, StatusCode, Narrow(ReasonPhrase).c_str()); });
}

HRESULT CKivTolvane::AcceptChatStatusSubscribe(LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo,
                                               LONG ToPeerType, BSTR ToPeerName,
                                               VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AcceptChatStatusSubscribe(SubscrbId, Narrow(MsgFrom).c_str(),
                                                 Narrow(MsgTo).c_str(), ToPeerType,
                                                 Narrow(ToPeerName).c_str());
    });
}

HRESULT CKivTolvane::RejectChatStatusSubscribe(LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo) {
    return Run([&] {
        nerlow_.RejectChatStatusSubscribe(SubscrbId, Narrow(MsgFrom).c_str(),
                                          Narrow(MsgTo).c_str());
    });
}

HRESULT CKivTolvane::OpenConferenceRoom(BSTR RoomName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.OpenConferenceRoom(Narrow(RoomName).c_str()); });
}

HRESULT CKivTolvane::CloseConferenceRoom(BSTR RoomName) {
    return Run([&] { nerlow_.CloseConferenceRoom(Narrow(RoomName).c_str()); });
}

HRESULT CKivTolvane::AddCallSessionToConferenceRoom(BSTR RoomName, LONG SessionId, LONG VoiceTypeId,
                                                    VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddCallSessionToConferenceRoom(Narrow(RoomName).c_str(), SessionId,
                                                      VoiceTypeId);
    });
}

HRESULT CKivTolvane::RemoveCallSessionFromConferenceRoom(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RemoveCallSessionFromConferenceRoom(SessionId); });
}

HRESULT CKivTolvane::PlayWaveStartToConferenceRoom(BSTR RoomName, LONG WaveId,
                                                   VARIANT_BOOL LoopPlay, LONG PlayPos,
                                                   VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveStartToConferenceRoom(Narrow(RoomName).c_str(), WaveId,
                                                     Flag(LoopPlay), PlayPos);
    });
}

HRESULT CKivTolvane::PlayWaveStopToConferenceRoom(BSTR RoomName, LONG WaveId,
                                                  VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveStopToConferenceRoom(Narrow(RoomName).c_str(), WaveId);
    });
}

HRESULT CKivTolvane::RecordWaveStartToConferenceRoom(BSTR RoomName, BSTR FileName,
                                                     VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RecordWaveStartToConferenceRoom(Narrow(RoomName).c_str(),
                                                       Narrow(FileName).c_str());
    });
}

HRESULT CKivTolvane::RecordWaveStopToConferenceRoom(BSTR RoomName, VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.RecordWaveStopToConferenceRoom(Narrow(RoomName).c_str()); });
}

HRESULT CKivTolvane::RecordWavePauseToConferenceRoom(BSTR RoomName, VARIANT_BOOL Enable,
                                                     VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RecordWavePauseToConferenceRoom(Narrow(RoomName).c_str(), Flag(Enable));
    });
}

HRESULT CKivTolvane::VoiceSessionLost(VARIANT_BOOL Enable, LONG Timeout, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.VoiceSessionLost(Flag(Enable), Timeout); });
}

HRESULT CKivTolvane::StartNerlowTick(LONG TickId, LONG Elapse, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.StartNerlowTick(TickId, Elapse); });
}

HRESULT CKivTolvane::StopNerlowTick(LONG TickId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.StopNerlowTick(TickId); });
}

HRESULT CKivTolvane::SetUserAgentName(BSTR Name, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.SetUserAgentName(Narrow(Name).c_str()); });
}

HRESULT CKivTolvane::GetUserAgentName(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.GetUserAgentName(); });
}

HRESULT CKivTolvane::SetSessionNameSDP(BSTR Name, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.SetSessionNameSDP(Narrow(Name).c_str()); });
}

HRESULT CKivTolvane::GetSessionNameSDP(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.GetSessionNameSDP(); });
}

HRESULT CKivTolvane::SendDTMFCallSession(LONG SessionId, LONG ChannelId, LONG TypeDTMF, LONG Digit,
                                         VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.SendDTMFCallSession(SessionId, ChannelId, TypeDTMF, Digit); });
}

HRESULT CKivTolvane::DetectDigitDTMF(LONG SessionId, LONG ChannelId, LONG TypeDTMF,
                                     VARIANT_BOOL Enable, LONG MilliSecTimeout,
                                     VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.DetectDigitDTMF(SessionId, ChannelId, TypeDTMF, Flag(Enable),
                                       MilliSecTimeout);
    });
}

HRESULT CKivTolvane::GetKivErrorCode(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetKivErrorCode(); });
}

HRESULT CKivTolvane::DialToneToCallSession(VARIANT_BOOL Enable, LONG SessionId, LONG WaveId,
                                           VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.DialToneToCallSession(Flag(Enable), SessionId, WaveId); });
}

HRESULT CKivTolvane::DiagnosticLogSIP(VARIANT_BOOL Inbound, VARIANT_BOOL Outbound,
                                      VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.DiagnosticLogSIP(Flag(Inbound), Flag(Outbound)); });
}

HRESULT CKivTolvane::SendInfoVM(BSTR UserLogin, LONG NewMsgCount, LONG OldMsgCount,
                                VARIANT_BOOL MsgWaiting, LONG* Result) {
    return Run(Result, [&] {
        return nerlow_.SendInfoVM(Narrow(UserLogin).c_str(), NewMsgCount, OldMsgCount,
                                  Flag(MsgWaiting));
    });
}

HRESULT CKivTolvane::SplitCallSession(LONG SessionId, LONG ChannelId, LONG* Result) {
    return Run(Result, [&] { return nerlow_.SplitCallSession(SessionId, ChannelId); });
}

HRESULT CKivTolvane::RegisterUserExpiry(LONG Expiry, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RegisterUserExpiry(Expiry); });
}

HRESULT CKivTolvane::CallSessionSendStatusResponse(LONG SessionId, LONG StatusCode,
                                                   BSTR ReasonPhrase, BSTR ContactURI,
                                                   VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.CallSessionSendStatusResponse(
            SessionId, StatusCode, Narrow(ReasonPhrase).c_str(), Narrow(ContactURI).c_str());
    });
}

HRESULT CKivTolvane::CallSessionDetectAMD(LONG SessionId, LONG ChannelId, VARIANT_BOOL Enable,
                                          LONG AnalysisTime, LONG SilenceTime, LONG SilenceCount,
                                          VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.CallSessionDetectAMD(SessionId, ChannelId, Flag(Enable), AnalysisTime,
                                            SilenceTime, SilenceCount);
    });
}

HRESULT CKivTolvane::AddCustomHeader(LONG ReqId, BSTR Name, BSTR Value, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddCustomHeader(ReqId, Narrow(Name).c_str(), Narrow(Value).c_str());
    });
}

HRESULT CKivTolvane::RemoveCustomHeader(LONG ReqId, BSTR Name, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RemoveCustomHeader(ReqId, Narrow(Name).c_str()); });
}

HRESULT CKivTolvane::RemoveCustomHeaderAll(LONG ReqId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RemoveCustomHeaderAll(ReqId); });
}

HRESULT CKivTolvane::GetUserAgentNameCall(LONG SessionId, LONG ChannelId, BSTR* Result) {
    return Run(Result, [&] { return nerlow_.GetUserAgentNameCall(SessionId, ChannelId); });
}

HRESULT CKivTolvane::GetCallSessionTxCodec(LONG SessionId, LONG ChannelId, LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionTxCodec(SessionId, ChannelId); });
}

HRESULT CKivTolvane::GetCallSessionRxCodec(LONG SessionId, LONG ChannelId, LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionRxCodec(SessionId, ChannelId); });
}

HRESULT CKivTolvane::BusyLampSubscribeAccept(LONG SubscrbId, VARIANT_BOOL Authenticate,
                                             LONG Expires, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.BusyLampSubscribeAccept(SubscrbId, Flag(Authenticate), Expires);
    });
}

HRESULT CKivTolvane::BusyLampSubscribeReject(LONG SubscrbId, LONG StatusCode, BSTR ReasonPhrase,
                                             VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.BusyLampSubscribeReject(SubscrbId, StatusCode, Narrow(ReasonPhrase).c_str());
    });
}

HRESULT CKivTolvane::LoadWavePCM(LONGLONG DataPCM, LONG SizePCM, LONG TypePCM, LONG* Result) {
    return Run(Result, [&] { return nerlow_.LoadWavePCM(DataPCM, SizePCM, TypePCM); });
}

HRESULT CKivTolvane::SetCallSessionData(LONG SessionId, LONGLONG CustomData, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.SetCallSessionData(SessionId, CustomData); });
}

HRESULT CKivTolvane::GetCallSessionData(LONG SessionId, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionData(SessionId); });
}

HRESULT CKivTolvane::SetUserData(BSTR UserName, LONGLONG CustomData, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.SetUserData(Narrow(UserName).c_str(), CustomData); });
}

HRESULT CKivTolvane::GetUserData(BSTR UserName, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.GetUserData(Narrow(UserName).c_str()); });
}

HRESULT CKivTolvane::SetLineData(BSTR LineName, LONGLONG CustomData, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.SetLineData(Narrow(LineName).c_str(), CustomData); });
}

HRESULT CKivTolvane::GetLineData(BSTR LineName, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.GetLineData(Narrow(LineName).c_str()); });
}

HRESULT CKivTolvane::SetDirectProxyData(BSTR ProxyName, LONGLONG CustomData, VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.SetDirectProxyData(Narrow(ProxyName).c_str(), CustomData); });
}

HRESULT CKivTolvane::GetDirectProxyData(BSTR ProxyName, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.GetDirectProxyData(Narrow(ProxyName).c_str()); });
}

HRESULT CKivTolvane::TrvsUserStart(VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.TrvsUserStart(); });
}

HRESULT CKivTolvane::TrvsUserNext(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.TrvsUserNext(); });
}

HRESULT CKivTolvane::TrvsLineStart(VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.TrvsLineStart(); });
}

HRESULT CKivTolvane::TrvsLineNext(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.TrvsLineNext(); });
}

HRESULT CKivTolvane::TrvsDirectProxyStart(VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.TrvsDirectProxyStart(); });
}

HRESULT CKivTolvane::TrvsDirectProxyNext(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.TrvsDirectProxyNext(); });
}

HRESULT CKivTolvane::TrvsCallSessionStart(VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.TrvsCallSessionStart(); });
}

HRESULT CKivTolvane::TrvsCallSessionNext(LONG* Result) {
    return Run(Result, [&] { return nerlow_.TrvsCallSessionNext(); });
}

HRESULT CKivTolvane::GetUserCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetUserCount(); });
}

HRESULT CKivTolvane::GetLineCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetLineCount(); });
}

HRESULT CKivTolvane::GetDirectProxyCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetDirectProxyCount(); });
}

HRESULT CKivTolvane::GetCallSessionCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionCount(); });
}

HRESULT CKivTolvane::CustomListOpen(LONG TableSize, LONG* Result) {
    return Run(Result, [&] { return nerlow_.CustomListOpen(TableSize); });
}

HRESULT CKivTolvane::CustomListClose(LONG ListId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.CustomListClose(ListId); });
}

HRESULT CKivTolvane::CustomListAddData(LONG ListId, BSTR Key, LONGLONG CustomData,
                                       VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.CustomListAddData(ListId, Narrow(Key).c_str(), CustomData); });
}

HRESULT CKivTolvane::CustomListRemoveData(LONG ListId, BSTR Key, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.CustomListRemoveData(ListId, Narrow(Key).c_str()); });
}

HRESULT CKivTolvane::CustomListFindData(LONG ListId, BSTR Key, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.CustomListFindData(ListId, Narrow(Key).c_str()); });
}

HRESULT CKivTolvane::CustomListCount(LONG ListId, LONG* Result) {
    return Run(Result, [&] { return nerlow_.CustomListCount(ListId); });
}

HRESULT CKivTolvane::CustomListTrvsStart(LONG ListId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.CustomListTrvsStart(ListId); });
}

HRESULT CKivTolvane::CustomListTrvsNext(LONG ListId, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.CustomListTrvsNext(ListId); });
}

HRESULT CKivTolvane::GetCallSessionHeaderCallId(LONG SessionId, LONG ChannelId, BSTR* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionHeaderCallId(SessionId, ChannelId); });
}

HRESULT CKivTolvane::SetConferenceRoomData(BSTR RoomName, LONGLONG CustomData,
                                           VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.SetConferenceRoomData(Narrow(RoomName).c_str(), CustomData); });
}

HRESULT CKivTolvane::GetConferenceRoomData(BSTR RoomName, LONGLONG* Result) {
    return Run(Result, [&] { return nerlow_.GetConferenceRoomData(Narrow(RoomName).c_str()); });
}

HRESULT CKivTolvane::TrvsConferenceRoomStart(VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.TrvsConferenceRoomStart(); });
}

HRESULT CKivTolvane::TrvsConferenceRoomNext(BSTR* Result) {
    return Run(Result, [&] { return nerlow_.TrvsConferenceRoomNext(); });
}

HRESULT CKivTolvane::GetConferenceRoomCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetConferenceRoomCount(); });
}

HRESULT CKivTolvane::CustomListReset(LONG ListId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.CustomListReset(ListId); });
}

HRESULT CKivTolvane::SetListenPortRangeRTP(LONG ListenStartPort, LONG ListenEndPort,
                                           VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.SetListenPortRangeRTP(ListenStartPort, ListenEndPort); });
}

HRESULT CKivTolvane::SendChatMessageText(BSTR MsgFrom, BSTR MsgTo, BSTR MsgText, LONG ToPeerType,
                                         BSTR ToPeerName, LONG* Result) {
    return Run(Result, [&] {
        return nerlow_.SendChatMessageText(Narrow(MsgFrom).c_str(), Narrow(MsgTo).c_str(),
                                           Narrow(MsgText).c_str(), ToPeerType,
                                           Narrow(ToPeerName).c_str());
    });
}

HRESULT CKivTolvane::CallSessionMuteVoice(LONG SessionId, LONG ChannelId, VARIANT_BOOL Listen,
                                          VARIANT_BOOL Speak, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.CallSessionMuteVoice(SessionId, ChannelId, Flag(Listen), Flag(Speak));
    });
}

HRESULT CKivTolvane::VideoCOMM(VARIANT_BOOL Enable, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.VideoCOMM(Flag(Enable)); });
}

HRESULT CKivTolvane::PlayWaveSetVolumeToCallSession(LONG SessionId, LONG ChannelId, LONG WaveId,
                                                    LONG Volume, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveSetVolumeToCallSession(SessionId, ChannelId, WaveId, Volume);
    });
}

HRESULT CKivTolvane::AddRingGroup(BSTR GroupName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AddRingGroup(Narrow(GroupName).c_str()); });
}

HRESULT CKivTolvane::RemoveRingGroup(BSTR GroupName) {
    return Run([&] { nerlow_.RemoveRingGroup(Narrow(GroupName).c_str()); });
}

HRESULT CKivTolvane::AddRingGroupAgent(BSTR GroupName, BSTR UserName, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddRingGroupAgent(Narrow(GroupName).c_str(), Narrow(UserName).c_str());
    });
}

HRESULT CKivTolvane::RemoveRingGroupAgent(BSTR GroupName, BSTR UserName) {
    return Run(
        [&] { nerlow_.RemoveRingGroupAgent(Narrow(GroupName).c_str(), Narrow(UserName).c_str()); });
}

HRESULT CKivTolvane::SetRingGroupProcessMode(BSTR GroupName, LONG ModeId, LONG ModeType,
                                             VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetRingGroupProcessMode(Narrow(GroupName).c_str(), ModeId, ModeType);
    });
}

HRESULT CKivTolvane::SetRingGroupAgentPriority(BSTR GroupName, BSTR UserName, LONG Priority,
                                               VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetRingGroupAgentPriority(Narrow(GroupName).c_str(),
                                                 Narrow(UserName).c_str(), Priority);
    });
}

HRESULT CKivTolvane::AddCallSessionToRingGroup(BSTR GroupName, BSTR CallerName, BSTR CallerId,
                                               LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddCallSessionToRingGroup(Narrow(GroupName).c_str(),
                                                 Narrow(CallerName).c_str(),
                                                 Narrow(CallerId).c_str(), SessionId);
    });
}

HRESULT CKivTolvane::AddCallPickUpGroup(BSTR GroupName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AddCallPickUpGroup(Narrow(GroupName).c_str()); });
}

HRESULT CKivTolvane::RemoveCallPickUpGroup(BSTR GroupName) {
    return Run([&] { nerlow_.RemoveCallPickUpGroup(Narrow(GroupName).c_str()); });
}

HRESULT CKivTolvane::AddCallPickUpGroupMember(BSTR GroupName, BSTR UserName, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddCallPickUpGroupMember(Narrow(GroupName).c_str(),
                                                Narrow(UserName).c_str());
    });
}

HRESULT CKivTolvane::RemoveCallPickUpGroupMember(BSTR GroupName, BSTR UserName) {
    return Run([&] {
        nerlow_.RemoveCallPickUpGroupMember(Narrow(GroupName).c_str(), Narrow(UserName).c_str());
    });
}

HRESULT CKivTolvane::PickUpCall(LONG SessionId, BSTR UserName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.PickUpCall(SessionId, Narrow(UserName).c_str()); });
}

HRESULT CKivTolvane::ParkCallSession(LONG SessionId, LONG ChannelId, LONG SlotId,
                                     VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.ParkCallSession(SessionId, ChannelId, SlotId); });
}

HRESULT CKivTolvane::ConnectToParkedCallSession(LONG SessionId, LONG ChannelId, LONG SlotId,
                                                VARIANT_BOOL* Result) {
    return Run(Result,
               [&] { return nerlow_.ConnectToParkedCallSession(SessionId, ChannelId, SlotId); });
}

HRESULT CKivTolvane::AddQueue(BSTR QueueName, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.AddQueue(Narrow(QueueName).c_str()); });
}

HRESULT CKivTolvane::RemoveQueue(BSTR QueueName) {
    return Run([&] { nerlow_.RemoveQueue(Narrow(QueueName).c_str()); });
}

HRESULT CKivTolvane::AddQueueAgent(BSTR QueueName, BSTR UserName, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddQueueAgent(Narrow(QueueName).c_str(), Narrow(UserName).c_str());
    });
}

HRESULT CKivTolvane::RemoveQueueAgent(BSTR QueueName, BSTR UserName) {
    return Run(
        [&] { nerlow_.RemoveQueueAgent(Narrow(QueueName).c_str(), Narrow(UserName).c_str()); });
}

HRESULT CKivTolvane::SetQueueAgentPriority(BSTR QueueName, BSTR UserName, LONG Priority,
                                           VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetQueueAgentPriority(Narrow(QueueName).c_str(), Narrow(UserName).c_str(),
                                             Priority);
    });
}

HRESULT CKivTolvane::SetQueueProcessMode(BSTR QueueName, LONG ModeId, LONG ProcessModeType,
                                         VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetQueueProcessMode(Narrow(QueueName).c_str(), ModeId, ProcessModeType);
    });
}

HRESULT CKivTolvane::AddCallSessionToQueue(BSTR QueueName, BSTR CallerName, BSTR CallerId,
                                           LONG SessionId, LONG Timeout, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddCallSessionToQueue(Narrow(QueueName).c_str(), Narrow(CallerName).c_str(),
                                             Narrow(CallerId).c_str(), SessionId, Timeout);
    });
}

HRESULT CKivTolvane::AddStealthListener(LONG StealthSessionId, LONG CapturePeerType,
                                        BSTR CapturePeerName, LONG VoiceTypeId,
                                        VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddStealthListener(StealthSessionId, CapturePeerType,
                                          Narrow(CapturePeerName).c_str(), VoiceTypeId);
    });
}

HRESULT CKivTolvane::MoveCall(LONG SrcSessionId, LONG ChannelId, LONG DscSessionId,
                              VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.MoveCall(SrcSessionId, ChannelId, DscSessionId); });
}

HRESULT CKivTolvane::PlayWaveSetVolumeToConferenceRoom(BSTR RoomName, LONG WaveId, LONG Volume,
                                                       VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveSetVolumeToConferenceRoom(Narrow(RoomName).c_str(), WaveId, Volume);
    });
}

HRESULT CKivTolvane::PlayWaveSetModeTypeToCallSession(LONG SessionId, LONG ChannelId,
                                                      LONG PlayModeType, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.PlayWaveSetModeTypeToCallSession(SessionId, ChannelId, PlayModeType);
    });
}

HRESULT CKivTolvane::SendReqTransferCallBlind(LONG SessionId, LONG ChannelId, BSTR ToUserName,
                                              VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SendReqTransferCallBlind(SessionId, ChannelId, Narrow(ToUserName).c_str());
    });
}

HRESULT CKivTolvane::SendReqTransferCallConsult(LONG SessionId, LONG ChannelId,
                                                LONG ToCallSessionId, LONG ToChannelId,
                                                VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SendReqTransferCallConsult(SessionId, ChannelId, ToCallSessionId,
                                                  ToChannelId);
    });
}

HRESULT CKivTolvane::BusyLampSendStatus(BSTR FromUserName, BSTR ToUserName, LONG StateId,
                                        VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.BusyLampSendStatus(Narrow(FromUserName).c_str(), Narrow(ToUserName).c_str(),
                                          StateId);
    });
}

HRESULT CKivTolvane::ConnectToServerREC(LONG SessionId, LONG ChannelId, BSTR CallerName,
                                        BSTR CallerId, BSTR DialNo, LONG ToPeerType,
                                        BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.ConnectToServerREC(SessionId, ChannelId, Narrow(CallerName).c_str(),
                                          Narrow(CallerId).c_str(), Narrow(DialNo).c_str(),
                                          ToPeerType, Narrow(ToPeerName).c_str(), Timeout);
    });
}

HRESULT CKivTolvane::SetExtDataREC(LONG SessionId, LONG ChannelId, BSTR ExtData,
                                   VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetExtDataREC(SessionId, ChannelId, Narrow(ExtData).c_str());
    });
}

HRESULT CKivTolvane::AdjustCallSessionVoiceType(LONG SessionId, LONG ChannelId, LONG VoiceTypeId,
                                                VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AdjustCallSessionVoiceType(SessionId, ChannelId, VoiceTypeId);
    });
}

HRESULT CKivTolvane::GetCallSessionPeerType(LONG SessionId, LONG ChannelId, LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionPeerType(SessionId, ChannelId); });
}

HRESULT CKivTolvane::GetCallSessionPeerName(LONG SessionId, LONG ChannelId, BSTR* Result) {
    return Run(Result, [&] { return nerlow_.GetCallSessionPeerName(SessionId, ChannelId); });
}

HRESULT CKivTolvane::RemoveCallSessionFromRingGroup(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RemoveCallSessionFromRingGroup(SessionId); });
}

HRESULT CKivTolvane::AddNetworkRouteSIP(BSTR AssignedIP, BSTR RouterIP, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddNetworkRouteSIP(Narrow(AssignedIP).c_str(), Narrow(RouterIP).c_str());
    });
}

HRESULT CKivTolvane::AddNetworkRouteRTP(BSTR AssignedIP, BSTR RouterIP, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.AddNetworkRouteRTP(Narrow(AssignedIP).c_str(), Narrow(RouterIP).c_str());
    });
}

HRESULT CKivTolvane::RemoveCallSessionFromQueue(LONG SessionId, VARIANT_BOOL* Result) {
    return Run(Result, [&] { return nerlow_.RemoveCallSessionFromQueue(SessionId); });
}

HRESULT CKivTolvane::SetQueueAgentStatus(BSTR QueueName, BSTR AgentName, LONG StatusId,
                                         VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.SetQueueAgentStatus(Narrow(QueueName).c_str(), Narrow(AgentName).c_str(),
                                           StatusId);
    });
}

HRESULT CKivTolvane::RefreshCallSession(LONG SessionId, LONG ChannelId, BSTR CallerName,
                                        BSTR CallerId, LONG Timeout, VARIANT_BOOL* Result) {
    return Run(Result, [&] {
        return nerlow_.RefreshCallSession(SessionId, ChannelId, Narrow(CallerName).c_str(),
                                          Narrow(CallerId).c_str(), Timeout);
    });
}

HRESULT CKivTolvane::GetCallCount(LONG* Result) {
    return Run(Result, [&] { return nerlow_.GetCallCount(); });
}

HRESULT CKivTolvane::SendNotifyMsgSIP(BSTR MsgFrom, BSTR MsgTo, LONG ToPeerType, BSTR ToPeerName,
                                      LONG* Result) {
    return Run(Result, [&] {
        return nerlow_.SendNotifyMsgSIP(Narrow(MsgFrom).c_str(), Narrow(MsgTo).c_str(), ToPeerType,
                                        Narrow(ToPeerName).c_str());
    });
}
