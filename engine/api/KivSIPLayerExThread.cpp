#include "engine/api/KivSIPLayerExThread.h"

#include <pthread.h>

#include <utility>

namespace {

std::atomic<CKivSIPLayerExThread*> g_engine_thread{nullptr};

void StoreInt(void* slot, int32_t value) {
    if (slot) *static_cast<int32_t*>(slot) = value;
}

void StoreValue(void* slot, int64_t value) {
    if (slot) *static_cast<int64_t*>(slot) = value;
}

void StoreString(void* slot, std::string value) {
    if (slot) *static_cast<std::string*>(slot) = std::move(value);
}

// Requests 2032 to 2034 carry the list id itself in the first pointer.
int32_t ListIdOf(void* first) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(first));
}

void PopName(kiv::NameList& names, void* slot) {
    std::string name;
    if (!names.IsEmpty()) name = names.RemoveHead();
    StoreString(slot, std::move(name));
}

}  // namespace

CKivSIPLayerExThread::CKivSIPLayerExThread(kiv::EngineFactory factory) : factory_(factory) {}

CKivSIPLayerExThread::~CKivSIPLayerExThread() {
    // The queued requests run first; then OnThreadStop frees the core and the
    // store on the thread itself.
    Stop();
}

bool CKivSIPLayerExThread::Start() {
    return CKivThreadUI::Start(kStackSize);
}

CKivSIPLayerExThread* CKivSIPLayerExThread::Instance() {
    return g_engine_thread.load();
}

void CKivSIPLayerExThread::OnThreadStart() {
    pthread_setname_np(pthread_self(), "kiv-engine");
    if (factory_.make_custom_lists) store_ = factory_.make_custom_lists();
    if (factory_.make_core) core_ = factory_.make_core();
    g_engine_thread.store(this);
}

void CKivSIPLayerExThread::OnThreadStop() {
    // The core's destructor ends whatever still runs in it.
    core_.reset();
    store_.reset();
    CKivSIPLayerExThread* self = this;
    g_engine_thread.compare_exchange_strong(self, nullptr);
}

bool CKivSIPLayerExThread::SendDeferred(std::unique_ptr<CKivDeferredCall> call) {
    if (!call) return false;
    if (!SendMsg(1065, call.get(), nullptr, false)) return false;  // call frees itself
    call.release();                                                // the engine thread owns it now
    return true;
}

int32_t CKivSIPLayerExThread::SendForInt(int32_t opcode, void* first, int32_t failure) {
    int32_t result = failure;
    return SendMsg(opcode, first, &result, true) ? result : failure;
}

int64_t CKivSIPLayerExThread::SendForValue(int32_t opcode, void* first) {
    int64_t result = 0;
    return SendMsg(opcode, first, &result, true) ? result : 0;
}

std::string CKivSIPLayerExThread::SendForString(int32_t opcode) {
    std::string result;
    if (!SendMsg(opcode, nullptr, &result, true)) result.clear();
    return result;
}

int32_t CKivSIPLayerExThread::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                         int32_t sip_listen_port, const char* rtp_listen_ip,
                                         int32_t rtp_listen_port,
                                         kiv::EngineEventSink* event_sink) {
    CKivEngineRequest request{.text = {domain_realm, sip_listen_ip, rtp_listen_ip},
                              .number = {sip_listen_port, rtp_listen_port},
                              .sink = event_sink};
    return SendForInt(1003, &request, 0);
}

void CKivSIPLayerExThread::Reset() {
    initialized_.store(0);
    SendMsg(1004, nullptr, nullptr, true);
}

int32_t CKivSIPLayerExThread::GetKivErrorCode() {
    return SendForInt(1006, nullptr, kDeadThreadError);
}

// ---------------------------------------------------------------------------
// The dispatcher, on the engine thread.

namespace {

const char* Text(const char* s) {
    return s ? s : "";
}

}  // namespace

void CKivSIPLayerExThread::OnThreadMessage(int32_t opcode, void* first, void* second) {
    switch (opcode) {
        case 1003: {
            if (!core_) return;
            auto& r = *static_cast<CKivEngineRequest*>(first);
            const int32_t result = core_->Initialize(Text(r.text[0]), Text(r.text[1]), r.number[0],
                                                     Text(r.text[2]), r.number[1], r.sink);
            // Set here, before the next item runs: a call the core deferred while
            // it started is queued behind this request and must find it set.
            if (result != 0) initialized_.store(1);
            StoreInt(second, result);
            return;
        }
        case 1004:
            user_names_.RemoveAll();
            line_names_.RemoveAll();
            proxy_names_.RemoveAll();
            room_names_.RemoveAll();
            if (core_) core_->UnInitialize();
            return;
        case 1006:
            if (core_) StoreInt(second, core_->GetKivErrorCode());
            return;
        case 1065: {
            // Owned from here: freed (its release run) when it does not run.
            std::unique_ptr<CKivDeferredCall> call(static_cast<CKivDeferredCall*>(first));
            if (initialized_.load() == 1) call->Run();
            return;
        }
        case 2035:
        case 2037:
        case 2039:
        case 2041: {
            kiv::NameList& names = opcode == 2035   ? room_names_
                                   : opcode == 2037 ? proxy_names_
                                   : opcode == 2039 ? user_names_
                                                    : line_names_;
            names.RemoveAll();
            if (!core_) return;
            StoreInt(second, opcode == 2035   ? core_->TrvsConferenceRoomStart(names)
                             : opcode == 2037 ? core_->TrvsDirectProxyStart(names)
                             : opcode == 2039 ? core_->TrvsUserStart(names)
                                              : core_->TrvsLineStart(names));
            return;
        }
        case 2036:
            PopName(room_names_, second);
            return;
        case 2038:
            PopName(proxy_names_, second);
            return;
        case 2040:
            PopName(user_names_, second);
            return;
        case 2042:
            PopName(line_names_, second);
            return;
        default:
            break;
    }
    // Requests without a record see an empty one.
    CKivEngineRequest none;
    const bool has_record = first && !(opcode >= 2032 && opcode <= 2034);
    CKivEngineRequest& r = has_record ? *static_cast<CKivEngineRequest*>(first) : none;
    if (opcode >= 2026 && opcode <= 2034) {
        DispatchStore(opcode, r, first, second);
    } else {
        DispatchCore(opcode, r, second);
    }
}

void CKivSIPLayerExThread::DispatchStore(int32_t opcode, CKivEngineRequest& r, void* first,
                                         void* second) {
    if (!store_) return;
    kiv::CustomListStore& store = *store_;
    auto S = [&](int i) { return Text(r.text[i]); };
    auto N = [&](int i) { return r.number[i]; };
    switch (opcode) {
        // clang-format off
        case 2026: StoreInt(second, store.Open(N(0))); break;
        case 2027: StoreInt(second, store.Close(r.list_id)); break;
        case 2028: StoreInt(second, store.AddData(r.list_id, S(0), r.value)); break;
        case 2029: StoreInt(second, store.RemoveData(r.list_id, S(0))); break;
        case 2030: StoreValue(second, store.FindData(r.list_id, S(0))); break;
        case 2031: StoreInt(second, store.GetCount(r.list_id)); break;
        case 2032: StoreInt(second, store.TrvsStart(ListIdOf(first))); break;
        case 2033: StoreValue(second, store.TrvsNext(ListIdOf(first))); break;
        case 2034: StoreInt(second, store.Reset(ListIdOf(first))); break;
        // clang-format on
        default:
            break;
    }
}

void CKivSIPLayerExThread::DispatchCore(int32_t opcode, CKivEngineRequest& r, void* second) {
    if (!core_) return;
    kiv::EngineCore& core = *core_;
    auto S = [&](int i) { return Text(r.text[i]); };
    auto N = [&](int i) { return r.number[i]; };
    // Each request calls the core operation of the same name with the record's
    // arguments in the method's order; unknown numbers do nothing.
    switch (opcode) {
        // clang-format off
        case 1007: StoreInt(second, core.AddUser(S(0), S(1), S(2))); break;
        case 1008: core.RemoveUser(S(0)); break;
        case 1009: StoreInt(second, core.RegisterUserExpiry(N(0))); break;
        case 1010: StoreInt(second, core.AcceptRegister(N(0))); break;
        case 1011: StoreInt(second, core.RejectRegister(N(0), N(1), S(0))); break;
        case 1012: StoreInt(second, core.AuthRegister(N(0))); break;
        case 1013: StoreInt(second, core.AddLine(S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8))); break;
        case 1014: core.RemoveLine(S(0)); break;
        case 1015: StoreInt(second, core.RegisterLine(S(0), N(0))); break;
        case 1016: StoreInt(second, core.UnRegisterLine(S(0))); break;
        case 1017: StoreInt(second, core.AddDirectProxySIP(S(0), S(1), S(2), S(3), S(4), N(0), S(5))); break;
        case 1018: core.RemoveDirectProxySIP(S(0)); break;
        case 1019: StoreInt(second, core.AcceptCallSession(N(0), S(0), S(1), S(2), N(1), S(3), N(2))); break;
        case 1020: StoreInt(second, core.RejectCallSession(N(0), N(1), S(0))); break;
        case 1021: StoreInt(second, core.CloseCallSession(N(0), N(1))); break;
        case 1022: StoreInt(second, core.DialCallSession(S(0), S(1), S(2), N(0), S(3), N(1))); break;
        case 1023: StoreInt(second, core.AcceptTransferBlind(N(0), S(0), S(1), S(2), N(1), S(3), N(2))); break;
        case 1024: StoreInt(second, core.AcceptTransferConsult(N(0), N(1))); break;
        case 1025: core.RejectTransfer(N(0)); break;
        case 1026: StoreInt(second, core.PlayWaveStartToCallSession(N(0), N(1), N(2), N(3), N(4))); break;
        case 1027: StoreInt(second, core.PlayWaveStopToCallSession(N(0), N(1), N(2))); break;
        case 1028: StoreInt(second, core.RecordWaveStartToCallSession(N(0), N(1), S(0))); break;
        case 1029: StoreInt(second, core.RecordWaveStopToCallSession(N(0), N(1))); break;
        case 1030: StoreInt(second, core.RecordWavePauseToCallSession(N(0), N(1), N(2))); break;
        case 1031: StoreInt(second, core.LoadWaveFile(S(0), r.data, N(0))); break;
        case 1032: core.UnLoadWaveFile(N(0)); break;
        case 1033: StoreInt(second, core.LoadMusicHold(S(0), r.data, N(0))); break;
        case 1034: core.UnLoadMusicHold(); break;
        case 1035: StoreInt(second, core.AcceptOnHoldRequest(N(0))); break;
        case 1036: StoreInt(second, core.AcceptOffHoldRequest(N(0))); break;
        case 1037: StoreInt(second, core.AcceptChatMessage(N(0), N(1), S(0))); break;
        case 1038: core.RejectChatMessage(N(0), N(1), S(0)); break;
        case 1039: StoreInt(second, core.AcceptChatStatusSubscribe(N(0), S(0), S(1), N(1), S(2))); break;
        case 1040: core.RejectChatStatusSubscribe(N(0), S(0), S(1)); break;
        case 1041: StoreInt(second, core.OpenConferenceRoom(S(0))); break;
        case 1042: core.CloseConferenceRoom(S(0)); break;
        case 1043: StoreInt(second, core.AddCallSessionToConferenceRoom(S(0), N(0), N(1))); break;
        case 1044: StoreInt(second, core.RemoveCallSessionFromConferenceRoom(N(0))); break;
        case 1045: StoreInt(second, core.PlayWaveStartToConferenceRoom(S(0), N(0), N(1), N(2))); break;
        case 1046: StoreInt(second, core.PlayWaveStopToConferenceRoom(S(0), N(0))); break;
        case 1047: StoreInt(second, core.RecordWaveStartToConferenceRoom(S(0), S(1))); break;
        case 1048: StoreInt(second, core.RecordWaveStopToConferenceRoom(S(0))); break;
        case 1049: StoreInt(second, core.RecordWavePauseToConferenceRoom(S(0), N(0))); break;
        case 1050: StoreInt(second, core.VoiceSessionLost(N(0), N(1))); break;
        case 1051: StoreInt(second, core.SendInfoVM(S(0), N(0), N(1), N(2))); break;
        case 1052: StoreInt(second, core.StartNerlowTick(N(0), N(1))); break;
        case 1053: StoreInt(second, core.StopNerlowTick(N(0))); break;
        case 1054: StoreInt(second, core.SetUserAgentName(S(0))); break;
        case 1055: StoreString(second, core.GetUserAgentName()); break;
        case 1056: StoreInt(second, core.SetSessionNameSDP(S(0))); break;
        case 1057: StoreString(second, core.GetSessionNameSDP()); break;
        case 1058: StoreInt(second, core.SendDTMFCallSession(N(0), N(1), N(2), N(3))); break;
        case 1059: StoreInt(second, core.DetectDigitDTMF(N(0), N(1), N(2), N(3), N(4))); break;
        case 1060: StoreInt(second, core.DialToneToCallSession(N(0), N(1), N(2))); break;
        case 1061: StoreInt(second, core.DiagnosticLogSIP(N(0), N(1))); break;
        case 1064: StoreInt(second, core.CallSessionSendStatusResponse(N(0), N(1), S(0), S(1))); break;
        case 1066: StoreInt(second, core.CallSessionDetectAMD(N(0), N(1), N(2), N(3), N(4), N(5))); break;
        case 1067: StoreInt(second, core.AddCustomHeader(N(0), S(0), S(1))); break;
        case 1068: StoreInt(second, core.RemoveCustomHeader(N(0), S(0))); break;
        case 1069: StoreInt(second, core.RemoveCustomHeaderAll(N(0))); break;
        case 1071: StoreInt(second, core.GetCallSessionCodecNo(N(0), N(1), N(2))); break;
        case 1072: StoreInt(second, core.BusyLampSubscribeAccept(N(0), N(1), N(2))); break;
        case 1073: StoreInt(second, core.BusyLampSubscribeReject(N(0), N(1), S(0))); break;
        case 1074: r.result = N(0) != 0 ? core.SetUserData(S(0), r.value) : core.GetUserData(S(0), r.result_value); break;
        case 1075: r.result = N(0) != 0 ? core.SetLineData(S(0), r.value) : core.GetLineData(S(0), r.result_value); break;
        case 1076: r.result = N(0) != 0 ? core.SetDirectProxyData(S(0), r.value) : core.GetDirectProxyData(S(0), r.result_value); break;
        case 1078: r.result = N(0) != 0 ? core.SetConferenceRoomData(S(0), r.value) : core.GetConferenceRoomData(S(0), r.result_value); break;
        case 1079: StoreInt(second, core.GetUserCount()); break;
        case 1080: StoreInt(second, core.GetLineCount()); break;
        case 1081: StoreInt(second, core.GetDirectProxyCount()); break;
        case 1083: StoreInt(second, core.GetConferenceRoomCount()); break;
        case 1084: r.result_text = core.GetCallSessionHeaderCallId(N(0), N(1)); break;
        case 1085: StoreInt(second, core.SetListenPortRangeRTP(N(0), N(1))); break;
        case 1086: StoreInt(second, core.SendChatMessageText(1, 0, S(0), S(1), S(2), N(0), S(3))); break;
        case 1087: StoreInt(second, core.CallSessionMuteVoice(N(0), N(1), N(2), N(3))); break;
        case 1088: StoreInt(second, core.VideoCOMM(N(0))); break;
        case 1089: StoreInt(second, core.PlayWaveSetVolumeToCallSession(N(0), N(1), N(2), N(3))); break;
        case 1090: StoreInt(second, core.PlayWaveSetVolumeToConferenceRoom(S(0), N(0), N(1))); break;
        case 1091: StoreInt(second, core.AddRingGroup(S(0))); break;
        case 1092: core.RemoveRingGroup(S(0)); break;
        case 1093: StoreInt(second, core.AddRingGroupAgent(S(0), S(1))); break;
        case 1094: core.RemoveRingGroupAgent(S(0), S(1)); break;
        case 1095: StoreInt(second, core.AddCallSessionToRingGroup(N(0), S(0), S(1), S(2))); break;
        case 1096: StoreInt(second, core.RemoveCallSessionFromRingGroup(N(0))); break;
        case 1097: StoreInt(second, core.SetRingGroupProcessMode(S(0), N(0), N(1))); break;
        case 1098: StoreInt(second, core.AddQueue(S(0))); break;
        case 1099: core.RemoveQueue(S(0)); break;
        case 2000: StoreInt(second, core.AddQueueAgent(S(0), S(1))); break;
        case 2001: core.RemoveQueueAgent(S(0), S(1)); break;
        case 2002: StoreInt(second, core.AddCallSessionToQueue(S(0), S(2), S(1), N(0), N(1))); break;
        case 2003: StoreInt(second, core.SetQueueProcessMode(S(0), N(0), N(1))); break;
        case 2004: StoreInt(second, core.SetQueueAgentPriority(S(0), S(1), N(0))); break;
        case 2005: StoreInt(second, core.SetRingGroupAgentPriority(S(0), S(1), N(0))); break;
        case 2006: StoreInt(second, core.AddStealthListener(N(0), N(1), S(0), N(2))); break;
        case 2008: StoreInt(second, core.AddCallPickUpGroup(S(0))); break;
        case 2009: core.RemoveCallPickUpGroup(S(0)); break;
        case 2010: StoreInt(second, core.AddCallPickUpGroupMember(S(0), S(1))); break;
        case 2011: core.RemoveCallPickUpGroupMember(S(0), S(1)); break;
        case 2013: StoreInt(second, core.PickUpCall(N(0), S(0))); break;
        case 2014: StoreInt(second, core.MoveCall(N(0), N(1), N(2))); break;
        case 2015: StoreInt(second, core.ParkCallSession(N(0), N(1), N(2))); break;
        case 2016: StoreInt(second, core.ConnectToParkedCallSession(N(0), N(1), N(2))); break;
        case 2017: StoreInt(second, core.ConnectToServerREC(N(0), N(1), S(0), S(1), S(2), N(2), S(3), N(3))); break;
        case 2018: StoreInt(second, core.SetExtDataREC(N(0), N(1), S(0))); break;
        case 2019: StoreInt(second, core.PlayWaveSetModeTypeToCallSession(N(0), N(1), N(2))); break;
        case 2020: r.result_text = core.GetUserAgentNameCall(N(0), N(1)); break;
        case 2021: StoreInt(second, core.SendReqTransferCallBlind(N(0), N(1), S(0))); break;
        case 2022: StoreInt(second, core.SendReqTransferCallConsult(N(0), N(1), N(2), N(3))); break;
        case 2023: StoreInt(second, core.SplitCallSession(N(0), N(1))); break;
        case 2024: StoreInt(second, core.BusyLampSendStatus(S(0), S(1), N(0))); break;
        case 2025: StoreInt(second, core.AdjustCallSessionVoiceType(N(0), N(1), N(2))); break;
        case 2043: r.result = core.GetCallSessionPeer(N(0), N(1), r.result2, r.result_text); break;
        case 2044: StoreInt(second, core.AddNetworkRouteSIP(S(0), S(1))); break;
        case 2045: StoreInt(second, core.AddNetworkRouteRTP(S(0), S(1))); break;
        case 2047: StoreInt(second, core.RemoveCallSessionFromQueue(N(0))); break;
        case 2048: StoreInt(second, core.SetQueueAgentStatus(S(0), S(1), N(0))); break;
        case 2049: StoreInt(second, core.RefreshCallSession(N(0), N(1), S(0), S(1), S(2), S(3), N(2))); break;
        case 2050: StoreInt(second, core.GetCallCount()); break;
        case 2051: StoreInt(second, core.SendNotifyMsgSIP(S(0), S(1), N(0), S(2))); break;
        // clang-format on
        default:
            break;
    }
}
