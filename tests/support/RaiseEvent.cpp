// Raising events through the engine core's event sink (in the API, the
// facade's engine-thread entry points), by event code, for tests that script
// the engine core.
#include <cstring>

#include "engine/api/KivSIPLayerExThread.h"
#include "engine/features/EngineEventSink.h"
#include "tests/support/ScriptableEngineCore.h"

namespace kiv::test {
namespace {

std::unique_ptr<uint8_t[]> CopyPcm(const std::vector<uint8_t>& pcm) {
    auto block = std::make_unique<uint8_t[]>(pcm.size() + 1);
    if (!pcm.empty()) std::memcpy(block.get(), pcm.data(), pcm.size());
    return block;
}

struct DeferTag {
    std::string tag;
};

void RunTagged(void* context, int64_t) {
    std::unique_ptr<DeferTag> tag(static_cast<DeferTag*>(context));
    Script().Note("deferred", tag->tag);
}

void ReleaseTagged(void* context, int64_t) {
    std::unique_ptr<DeferTag> tag(static_cast<DeferTag*>(context));
    Script().Note("released", tag->tag);
}

}  // namespace

void RaiseEvent(kiv::EngineEventSink* sink, const EventSpec& e) {
    if (!sink) return;
    auto S = [&](size_t i) { return std::get<std::string>(e.args.at(i)).c_str(); };
    auto I = [&](size_t i) { return static_cast<int32_t>(std::get<int64_t>(e.args.at(i))); };
    switch (e.code) {
        // clang-format off
        case 3025: sink->OnRegisterUser(S(0), S(1), S(2), S(3), I(4), I(5)); break;
        case 3026: sink->OnRegisterUserSuccess(S(0), S(1), I(2), I(3)); break;
        case 3027: sink->OnRegisterUserFailed(S(0), S(1), I(2), I(3)); break;
        case 3028: sink->OnUnRegisterUser(S(0)); break;
        case 3030: sink->OnCallSessionConnecting(I(0), I(1), I(2), S(3)); break;
        case 3031: sink->OnCallSessionFailed(I(0), I(1), I(2), S(3)); break;
        case 3032: sink->OnCallSessionConnected(I(0)); break;
        case 3029: sink->OnIncomingCall(I(0), S(1), S(2), S(3), I(4), S(5), S(6), S(7), I(8)); break;
        case 3033: sink->OnCallSessionClosed(I(0), I(1), I(2)); break;
        case 3034: sink->OnCallSessionLost(I(0), I(1)); break;
        case 3035: sink->OnCallSessionHangup(I(0), I(1)); break;
        case 3036: sink->OnCallSessionTimeout(I(0), I(1)); break;
        case 3037: sink->OnCallSessionCancelled(I(0)); break;
        case 3038: sink->OnCallSessionOnHold(I(0), I(1)); break;
        case 3039: sink->OnCallSessionOffHold(I(0), I(1)); break;
        case 3040: sink->OnCallSessionTransferBlind(I(0), I(1), S(2), S(3), S(4)); break;
        case 3041: sink->OnCallSessionTransferConsult(I(0), I(1), I(2), I(3), I(4), I(5), S(6), S(7), S(8)); break;
        case 3042: sink->OnCallSessionTransfering(I(0), I(1), I(2), I(3), S(4)); break;
        case 3043: sink->OnCallSessionTransferFailed(I(0), I(1), I(2), I(3), S(4)); break;
        case 3044: sink->OnCallSessionTransferTimeout(I(0), I(1), I(2)); break;
        case 3045: sink->OnCallSessionTransfered(I(0), I(1)); break;
        case 3046: sink->OnLineRegisterTrying(S(0)); break;
        case 3047: sink->OnLineRegisterFailed(S(0), I(1), S(2)); break;
        case 3048: sink->OnLineRegisterSuccess(S(0)); break;
        case 3049: sink->OnLineUnRegisterTrying(S(0)); break;
        case 3050: sink->OnLineUnRegisterFailed(S(0), I(1), S(2)); break;
        case 3051: sink->OnLineUnRegisterSuccess(S(0)); break;
        case 3052: sink->OnChatMessageText(I(0), S(1), S(2), S(3), I(4), S(5), S(6), I(7)); break;
        case 3053: sink->OnChatMessageTyping(I(0), S(1), S(2), I(3), I(4), S(5), S(6), I(7)); break;
        case 3054: sink->OnChatStatusSubscribe(I(0), S(1), S(2), I(3), S(4), S(5), I(6)); break;
        case 3097: sink->OnChatStatusSendSubscribeSuccess(I(0)); break;
        case 3096: sink->OnChatStatusSendSubscribeFailed(I(0), I(1), S(2)); break;
        case 3055: sink->OnChatMessageSuccess(I(0)); break;
        case 3056: sink->OnChatMessageFailed(I(0), I(1), S(2)); break;
        case 3057: sink->OnChatMessageTimeout(I(0)); break;
        case 3058: sink->OnOutgoingDiagnosticLog(S(0), S(1), I(2)); break;
        case 3059: sink->OnIncomingDiagnosticLog(S(0), S(1), I(2)); break;
        case 3060: sink->OnDetectedDigitDTMF(I(0), I(1), S(2)); break;
        case 3061: sink->OnNerlowTick(I(0)); break;
        case 3062: sink->OnSendTimeoutVM(I(0)); break;
        case 3063: sink->OnSendSuccessVM(I(0)); break;
        case 3064: sink->OnCallSessionDialToneStart(I(0), I(1), I(2)); break;
        case 3065: sink->OnCallSessionDialToneStop(I(0), I(1), I(2)); break;
        case 3066: sink->OnCallSessionPlayWaveDone(I(0), I(1), I(2)); break;
        case 3067: sink->OnConferenceRoomPlayWaveDone(S(0), I(1)); break;
        case 3071: sink->OnCallSessionDetectedAMD(I(0), I(1), I(2)); break;
        case 3076: sink->OnCallSessionRecordedPCM(I(0), I(1), CopyPcm(e.pcm), static_cast<int32_t>(e.pcm.size())); break;
        case 3077: sink->OnConferenceRoomRecordedPCM(S(0), e.pcm.data(), static_cast<int32_t>(e.pcm.size())); break;
        case 3072: sink->OnBusyLampSubscribe(I(0), S(1), S(2), S(3), I(4)); break;
        case 3073: sink->OnBusyLampUnSubscribe(I(0), S(1), S(2), S(3), I(4)); break;
        case 3074: sink->OnBusyLampSubscribeSuccess(I(0), S(1)); break;
        case 3075: sink->OnBusyLampSubscribeFailed(I(0), S(1)); break;
        case 3093: sink->OnBusyLampSendStatus(S(0), S(1), I(2)); break;
        case 3083: sink->OnAddCallSessionToQueueSuccess(S(0), I(1)); break;
        case 3082: sink->OnAddCallSessionToQueueFailed(S(0), I(1)); break;
        case 3094: sink->OnQueuePlayWaveStart(I(0), S(1), I(2)); break;
        case 3095: sink->OnQueuePlayWaveStop(I(0), S(1), I(2)); break;
        case 3080: sink->OnAddCallSessionToRingGroupSuccess(S(0), I(1)); break;
        case 3081: sink->OnAddCallSessionToRingGroupFailed(S(0), I(1)); break;
        case 3084: sink->OnServerConnectingREC(I(0), I(1), I(2), S(3)); break;
        case 3085: sink->OnServerConnectedREC(I(0), I(1)); break;
        case 3086: sink->OnServerFailedREC(I(0), I(1), I(2), S(3)); break;
        case 3087: sink->OnServerTimeoutREC(I(0), I(1)); break;
        case 3088: sink->OnServerHungupREC(I(0), I(1)); break;
        case 3089: sink->OnSendReqTransferCallTimeout(I(0), I(1)); break;
        case 3090: sink->OnSendReqTransferCallAccepted(I(0), I(1)); break;
        case 3091: sink->OnSendReqTransferCallFailed(I(0), I(1), I(2), S(3)); break;
        case 3092: sink->OnQualityReportPUBLISH(S(0), S(1), S(2), I(3)); break;
        case 3100: sink->OnSendNotifyMsgSuccess(I(0)); break;
        case 3101: sink->OnSendNotifyMsgFailed(I(0), I(1), S(2)); break;
        case 3098: sink->OnQueueAgentConnect(S(0), S(1), I(2), I(3), I(4), S(5)); break;
        // clang-format on
        default:
            break;
    }
}

void ScriptState::RaiseDuring(const std::string& op, const std::vector<EventSpec>& events) {
    SetHook(op, [events](kiv::EngineEventSink* sink) {
        for (const EventSpec& e : events) RaiseEvent(sink, e);
    });
}

void ScriptState::DeferDuring(const std::string& op, int32_t after_host, const std::string& tag) {
    SetHook(op, [after_host, tag](kiv::EngineEventSink*) {
        DeferCallback(after_host, RunTagged, new DeferTag{tag}, 0, ReleaseTagged);
    });
}

}  // namespace kiv::test
