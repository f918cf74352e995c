// The engine core of the library until the feature layer is linked in: it
// knows no users, lines, sessions or lists, so every operation fails with an
// error of the error table, 253 ("Provided Id or value does not exist") where
// the operation looks up a target it names, 247 ("One of the provided
// parameter(s) value is not correct") otherwise. It never reports success;
// counts are 0. Swapping in the real core means defining kiv::CreateEngineCore
// and kiv::CreateCustomListStore elsewhere and dropping this file from the
// library.
#include <memory>
#include <string>

#include "engine/api/EngineCore.h"

namespace kiv {
namespace {

class PlaceholderEngineCore final : public EngineCore {
public:
    int32_t Initialize(const char*, const char*, int32_t, const char*, int32_t,
                       CNerlowServerImpl*) override {
        return Fail(247, 0);
    }
    void UnInitialize() override {}
    int32_t GetKivErrorCode() override { return last_error_; }

    // clang-format off
    int32_t AddUser(const char*, const char*, const char*) override { return Fail(247, 0); }
    void RemoveUser(const char*) override {}
    int32_t RegisterUserExpiry(int32_t) override { return Fail(247, 0); }
    int32_t AcceptRegister(int32_t) override { return Fail(253, 0); }
    int32_t RejectRegister(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t AuthRegister(int32_t) override { return Fail(253, 0); }
    int32_t AddLine(const char*, const char*, const char*, const char*, const char*, const char*, const char*, const char*, const char*) override { return Fail(247, 0); }
    void RemoveLine(const char*) override {}
    int32_t RegisterLine(const char*, int32_t) override { return Fail(253, 0); }
    int32_t UnRegisterLine(const char*) override { return Fail(253, 0); }
    int32_t AddDirectProxySIP(const char*, const char*, const char*, const char*, const char*, int32_t, const char*) override { return Fail(247, 0); }
    void RemoveDirectProxySIP(const char*) override {}
    int32_t AcceptCallSession(int32_t, const char*, const char*, const char*, int32_t, const char*, int32_t) override { return Fail(253, 0); }
    int32_t RejectCallSession(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t CloseCallSession(int32_t, int32_t) override { return Fail(253, 0); }
    int32_t DialCallSession(const char*, const char*, const char*, int32_t, const char*, int32_t) override { return Fail(247, -1); }
    int32_t AcceptTransferBlind(int32_t, const char*, const char*, const char*, int32_t, const char*, int32_t) override { return Fail(253, 0); }
    int32_t AcceptTransferConsult(int32_t, int32_t) override { return Fail(253, 0); }
    void RejectTransfer(int32_t) override {}
    int32_t PlayWaveStartToCallSession(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t PlayWaveStopToCallSession(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t RecordWaveStartToCallSession(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t RecordWaveStopToCallSession(int32_t, int32_t) override { return Fail(253, 0); }
    int32_t RecordWavePauseToCallSession(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t LoadWaveFile(const char*, const void*, int32_t) override { return Fail(247, -1); }
    void UnLoadWaveFile(int32_t) override {}
    int32_t LoadMusicHold(const char*) override { return Fail(247, 0); }
    void UnLoadMusicHold() override {}
    int32_t AcceptOnHoldRequest(int32_t) override { return Fail(253, 0); }
    int32_t AcceptOffHoldRequest(int32_t) override { return Fail(253, 0); }
    int32_t AcceptChatMessage(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    void RejectChatMessage(int32_t, int32_t, const char*) override {}
    int32_t AcceptChatStatusSubscribe(int32_t, const char*, const char*, int32_t, const char*) override { return Fail(253, 0); }
    void RejectChatStatusSubscribe(int32_t, const char*, const char*) override {}
    int32_t OpenConferenceRoom(const char*) override { return Fail(247, 0); }
    void CloseConferenceRoom(const char*) override {}
    int32_t AddCallSessionToConferenceRoom(const char*, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t RemoveCallSessionFromConferenceRoom(int32_t) override { return Fail(253, 0); }
    int32_t PlayWaveStartToConferenceRoom(const char*, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t PlayWaveStopToConferenceRoom(const char*, int32_t) override { return Fail(253, 0); }
    int32_t RecordWaveStartToConferenceRoom(const char*, const char*) override { return Fail(253, 0); }
    int32_t RecordWaveStopToConferenceRoom(const char*) override { return Fail(253, 0); }
    int32_t RecordWavePauseToConferenceRoom(const char*, int32_t) override { return Fail(253, 0); }
    int32_t VoiceSessionLost(int32_t, int32_t) override { return Fail(247, 0); }
    int32_t SendInfoVM(const char*, int32_t, int32_t, int32_t) override { return Fail(253, -1); }
    int32_t StartNerlowTick(int32_t, int32_t) override { return Fail(253, 0); }
    int32_t StopNerlowTick(int32_t) override { return Fail(253, 0); }
    int32_t SetUserAgentName(const char*) override { return Fail(247, 0); }
    std::string GetUserAgentName() override { return FailText(247); }
    int32_t SetSessionNameSDP(const char*) override { return Fail(247, 0); }
    std::string GetSessionNameSDP() override { return FailText(247); }
    int32_t SendDTMFCallSession(int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t DetectDigitDTMF(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t DialToneToCallSession(int32_t, int32_t, int32_t) override { return Fail(247, 0); }
    int32_t DiagnosticLogSIP(int32_t, int32_t) override { return Fail(247, 0); }
    int32_t CallSessionSendStatusResponse(int32_t, int32_t, const char*, const char*) override { return Fail(253, 0); }
    int32_t CallSessionDetectAMD(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t AddCustomHeader(int32_t, const char*, const char*) override { return Fail(247, 0); }
    int32_t RemoveCustomHeader(int32_t, const char*) override { return Fail(247, 0); }
    int32_t RemoveCustomHeaderAll(int32_t) override { return Fail(247, 0); }
    int32_t GetCallSessionCodecNo(int32_t, int32_t, int32_t) override { return Fail(253, -1); }
    int32_t BusyLampSubscribeAccept(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t BusyLampSubscribeReject(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t SetUserData(const char*, int64_t) override { return Fail(253, 0); }
    int32_t GetUserData(const char*, int64_t& value) override { value = 0; return Fail(253, 0); }
    int32_t SetLineData(const char*, int64_t) override { return Fail(253, 0); }
    int32_t GetLineData(const char*, int64_t& value) override { value = 0; return Fail(253, 0); }
    int32_t SetDirectProxyData(const char*, int64_t) override { return Fail(253, 0); }
    int32_t GetDirectProxyData(const char*, int64_t& value) override { value = 0; return Fail(253, 0); }
    int32_t SetConferenceRoomData(const char*, int64_t) override { return Fail(253, 0); }
    int32_t GetConferenceRoomData(const char*, int64_t& value) override { value = 0; return Fail(253, 0); }
    int32_t GetUserCount() override { return 0; }
    int32_t GetLineCount() override { return 0; }
    int32_t GetDirectProxyCount() override { return 0; }
    int32_t GetConferenceRoomCount() override { return 0; }
    std::string GetCallSessionHeaderCallId(int32_t, int32_t) override { return FailText(253); }
    int32_t SetListenPortRangeRTP(int32_t, int32_t) override { return Fail(247, 0); }
    int32_t SendChatMessageText(int32_t, int32_t, const char*, const char*, const char*, int32_t, const char*) override { return Fail(247, -1); }
    int32_t CallSessionMuteVoice(int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t VideoCOMM(int32_t) override { return Fail(247, 0); }
    int32_t PlayWaveSetVolumeToCallSession(int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t PlayWaveSetVolumeToConferenceRoom(const char*, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t AddRingGroup(const char*) override { return Fail(247, 0); }
    void RemoveRingGroup(const char*) override {}
    int32_t AddRingGroupAgent(const char*, const char*) override { return Fail(253, 0); }
    void RemoveRingGroupAgent(const char*, const char*) override {}
    int32_t AddCallSessionToRingGroup(int32_t, const char*, const char*, const char*) override { return Fail(253, 0); }
    int32_t RemoveCallSessionFromRingGroup(int32_t) override { return Fail(253, 0); }
    int32_t SetRingGroupProcessMode(const char*, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t AddQueue(const char*) override { return Fail(247, 0); }
    void RemoveQueue(const char*) override {}
    int32_t AddQueueAgent(const char*, const char*) override { return Fail(253, 0); }
    void RemoveQueueAgent(const char*, const char*) override {}
    int32_t AddCallSessionToQueue(const char*, const char*, const char*, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t SetQueueProcessMode(const char*, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t SetQueueAgentPriority(const char*, const char*, int32_t) override { return Fail(253, 0); }
    int32_t SetRingGroupAgentPriority(const char*, const char*, int32_t) override { return Fail(253, 0); }
    int32_t AddStealthListener(int32_t, int32_t, const char*, int32_t) override { return Fail(253, 0); }
    int32_t AddCallPickUpGroup(const char*) override { return Fail(247, 0); }
    void RemoveCallPickUpGroup(const char*) override {}
    int32_t AddCallPickUpGroupMember(const char*, const char*) override { return Fail(253, 0); }
    void RemoveCallPickUpGroupMember(const char*, const char*) override {}
    int32_t PickUpCall(int32_t, const char*) override { return Fail(253, 0); }
    int32_t MoveCall(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t ParkCallSession(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t ConnectToParkedCallSession(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t ConnectToServerREC(int32_t, int32_t, const char*, const char*, const char*, int32_t, const char*, int32_t) override { return Fail(253, 0); }
    int32_t SetExtDataREC(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t PlayWaveSetModeTypeToCallSession(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    std::string GetUserAgentNameCall(int32_t, int32_t) override { return FailText(253); }
    int32_t SendReqTransferCallBlind(int32_t, int32_t, const char*) override { return Fail(253, 0); }
    int32_t SendReqTransferCallConsult(int32_t, int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t SplitCallSession(int32_t, int32_t) override { return Fail(253, -1); }
    int32_t BusyLampSendStatus(const char*, const char*, int32_t) override { return Fail(253, 0); }
    int32_t AdjustCallSessionVoiceType(int32_t, int32_t, int32_t) override { return Fail(253, 0); }
    int32_t TrvsConferenceRoomStart(kiv::NameList&) override { return Fail(247, 0); }
    int32_t TrvsDirectProxyStart(kiv::NameList&) override { return Fail(247, 0); }
    int32_t TrvsUserStart(kiv::NameList&) override { return Fail(247, 0); }
    int32_t TrvsLineStart(kiv::NameList&) override { return Fail(247, 0); }
    int32_t GetCallSessionPeer(int32_t, int32_t, int32_t&, std::string&) override { return Fail(253, 0); }
    int32_t AddNetworkRouteSIP(const char*, const char*) override { return Fail(247, 0); }
    int32_t AddNetworkRouteRTP(const char*, const char*) override { return Fail(247, 0); }
    int32_t RemoveCallSessionFromQueue(int32_t) override { return Fail(253, 0); }
    int32_t SetQueueAgentStatus(const char*, const char*, int32_t) override { return Fail(253, 0); }
    int32_t RefreshCallSession(int32_t, int32_t, const char*, const char*, const char*, const char*, int32_t) override { return Fail(253, 0); }
    int32_t GetCallCount() override { return 0; }
    int32_t SendNotifyMsgSIP(const char*, const char*, int32_t, const char*) override { return Fail(253, -1); }
    // clang-format on

private:
    int32_t Fail(int32_t code, int32_t failure) {
        last_error_ = code;
        return failure;
    }
    std::string FailText(int32_t code) {
        last_error_ = code;
        return std::string();
    }

    int32_t last_error_ = 0;
};

class PlaceholderListStore final : public CustomListStore {
public:
    int32_t Open(int32_t) override { return -1; }
    int32_t Close(int32_t) override { return 0; }
    int32_t AddData(int32_t, const char*, int64_t) override { return 0; }
    int32_t RemoveData(int32_t, const char*) override { return 0; }
    int64_t FindData(int32_t, const char*) override { return 0; }
    int32_t GetCount(int32_t) override { return -1; }
    int32_t TrvsStart(int32_t) override { return 0; }
    int64_t TrvsNext(int32_t) override { return 0; }
    int32_t Reset(int32_t) override { return 0; }
};

}  // namespace

std::unique_ptr<EngineCore> CreateEngineCore() { return std::make_unique<PlaceholderEngineCore>(); }

std::unique_ptr<CustomListStore> CreateCustomListStore() {
    return std::make_unique<PlaceholderListStore>();
}

}  // namespace kiv
