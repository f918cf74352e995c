#include "tests/support/ScriptableEngineCore.h"

#include <atomic>
#include <map>
#include <mutex>

#include "engine/api/KivSIPLayerExThread.h"
#include "engine/features/EngineCore.h"

namespace kiv::test {
namespace {

// The engine's process-wide names, as the real engine keeps them: they
// outlive every core and start at the library's defaults.
std::string& ScriptedUserAgentName() {
    static std::string name = "KivServerSDK/5.6";
    return name;
}
std::string& ScriptedSessionNameSDP() {
    static std::string name = "Zentrav";
    return name;
}

// An argument as the double records it: text as given, numbers in decimal,
// addresses as their decimal value.
struct Arg {
    Arg(const char* s) : text(s ? s : "(null)") {}
    Arg(int32_t v) : text(std::to_string(v)) {}
    Arg(int64_t v) : text(std::to_string(v)) {}
    Arg(const void* p) : text(std::to_string(reinterpret_cast<uintptr_t>(p))) {}
    std::string text;
};

struct OpScript {
    bool has_result = false;
    int64_t result = 0;
    bool has_text = false;
    std::string text;
    bool fails = false;
    int32_t code = 0;
    std::vector<std::string> names;
    std::vector<ScriptState::Hook> hooks;
};

struct State {
    std::mutex mu;
    std::vector<CoreCall> calls;
    std::map<std::string, OpScript> ops;
    int32_t last_error = 0;
    kiv::EngineEventSink* sink = nullptr;
    std::atomic<int32_t> live_cores{0};
};

State& GetState() {
    static State* state = new State();
    return *state;
}

bool OnEngineThread() {
    CKivSIPLayerExThread* thread = CKivSIPLayerExThread::Instance();
    return thread && thread->IsCurrentThread();
}

// Records the call and runs its hooks (outside the lock); returns the op's script.
OpScript Record(const std::string& op, std::initializer_list<Arg> args) {
    State& s = GetState();
    OpScript script;
    kiv::EngineEventSink* sink;
    {
        std::lock_guard lock(s.mu);
        CoreCall call{op, {}, OnEngineThread()};
        for (const Arg& a : args) call.args.push_back(a.text);
        s.calls.push_back(std::move(call));
        auto it = s.ops.find(op);
        if (it != s.ops.end()) {
            script = it->second;
            it->second.hooks.clear();  // each hook runs once
        }
        if (script.fails) s.last_error = script.code;
        sink = s.sink;
    }
    for (const auto& hook : script.hooks) hook(sink);
    return script;
}

class ScriptableEngineCore final : public kiv::EngineCore {
  public:
    ScriptableEngineCore() { ++GetState().live_cores; }
    ~ScriptableEngineCore() override { --GetState().live_cores; }

    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port,
                       kiv::EngineEventSink* event_sink) override {
        {
            std::lock_guard lock(GetState().mu);
            GetState().sink = event_sink;
        }
        return Bool("Initialize",
                    {domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip, rtp_listen_port});
    }
    void UnInitialize() override { Call("UnInitialize", {}); }
    int32_t GetKivErrorCode() override {
        Record("GetKivErrorCode", {});
        std::lock_guard lock(GetState().mu);
        return GetState().last_error;
    }
    int32_t SetUserAgentName(const char* name) override {
        const int32_t ok = Bool("SetUserAgentName", {name});
        if (ok) ScriptedUserAgentName() = name;
        return ok;
    }
    std::string GetUserAgentName() override {
        return Text("GetUserAgentName", {}, ScriptedUserAgentName());
    }
    int32_t SetSessionNameSDP(const char* name) override {
        const int32_t ok = Bool("SetSessionNameSDP", {name});
        if (ok) ScriptedSessionNameSDP() = name;
        return ok;
    }
    std::string GetSessionNameSDP() override {
        return Text("GetSessionNameSDP", {}, ScriptedSessionNameSDP());
    }

    // clang-format off
    int32_t AddUser(const char* user_name, const char* password, const char* codec_list) override { return Bool("AddUser", {user_name, password, codec_list}); }
    void RemoveUser(const char* user_name) override { Call("RemoveUser", {user_name}); }
    int32_t RegisterUserExpiry(int32_t expiry) override { return Bool("RegisterUserExpiry", {expiry}); }
    int32_t AcceptRegister(int32_t reg_id) override { return Bool("AcceptRegister", {reg_id}); }
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase) override { return Bool("RejectRegister", {reg_id, status_code, reason_phrase}); }
    int32_t AuthRegister(int32_t reg_id) override { return Bool("AuthRegister", {reg_id}); }
    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name, const char* auth_user, const char* auth_pwd, const char* domain_realm, const char* proxy_sip, const char* outbound_proxy_sip, const char* codec_list) override { return Bool("AddLine", {line_name, display_name, user_name, auth_user, auth_pwd, domain_realm, proxy_sip, outbound_proxy_sip, codec_list}); }
    void RemoveLine(const char* line_name) override { Call("RemoveLine", {line_name}); }
    int32_t RegisterLine(const char* line_name, int32_t expire) override { return Bool("RegisterLine", {line_name, expire}); }
    int32_t UnRegisterLine(const char* line_name) override { return Bool("UnRegisterLine", {line_name}); }
    int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login, const char* auth_pwd, const char* domain_realm, const char* proxy_ip, int32_t proxy_port, const char* codec_list) override { return Bool("AddDirectProxySIP", {proxy_name, auth_login, auth_pwd, domain_realm, proxy_ip, proxy_port, codec_list}); }
    void RemoveDirectProxySIP(const char* proxy_name) override { Call("RemoveDirectProxySIP", {proxy_name}); }
    int32_t AcceptCallSession(int32_t session_id, const char* caller_name, const char* caller_id, const char* dial_no, int32_t to_peer_type, const char* to_peer_name, int32_t timeout) override { return Bool("AcceptCallSession", {session_id, caller_name, caller_id, dial_no, to_peer_type, to_peer_name, timeout}); }
    int32_t RejectCallSession(int32_t session_id, int32_t status_code, const char* reason_phrase) override { return Bool("RejectCallSession", {session_id, status_code, reason_phrase}); }
    int32_t CloseCallSession(int32_t session_id, int32_t reason_code) override { return Bool("CloseCallSession", {session_id, reason_code}); }
    int32_t DialCallSession(const char* caller_name, const char* caller_id, const char* dial_no, int32_t to_peer_type, const char* to_peer_name, int32_t timeout) override { return Id("DialCallSession", {caller_name, caller_id, dial_no, to_peer_type, to_peer_name, timeout}); }
    int32_t AcceptTransferBlind(int32_t transferer_session_id, const char* caller_name, const char* caller_id, const char* transfer_to, int32_t to_peer_type, const char* to_peer_name, int32_t timeout) override { return Bool("AcceptTransferBlind", {transferer_session_id, caller_name, caller_id, transfer_to, to_peer_type, to_peer_name, timeout}); }
    int32_t AcceptTransferConsult(int32_t transferer_session_id, int32_t transfer_to_session_id) override { return Bool("AcceptTransferConsult", {transferer_session_id, transfer_to_session_id}); }
    void RejectTransfer(int32_t session_id) override { Call("RejectTransfer", {session_id}); }
    int32_t PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id, int32_t loop_play, int32_t play_pos) override { return Bool("PlayWaveStartToCallSession", {session_id, channel_id, wave_id, loop_play, play_pos}); }
    int32_t PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id) override { return Bool("PlayWaveStopToCallSession", {session_id, channel_id, wave_id}); }
    int32_t RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id, const char* file_name) override { return Bool("RecordWaveStartToCallSession", {session_id, channel_id, file_name}); }
    int32_t RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id) override { return Bool("RecordWaveStopToCallSession", {session_id, channel_id}); }
    int32_t RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id, int32_t enable) override { return Bool("RecordWavePauseToCallSession", {session_id, channel_id, enable}); }
    int32_t LoadWaveFile(const char* file_name, const void* data_pcm, int32_t size_pcm) override { return Id("LoadWaveFile", {file_name, data_pcm, size_pcm}); }
    void UnLoadWaveFile(int32_t wave_id) override { Call("UnLoadWaveFile", {wave_id}); }
    int32_t LoadMusicHold(const char* file_name, const void* data_pcm, int32_t size_pcm) override { return Bool("LoadMusicHold", {file_name, data_pcm, size_pcm}); }
    void UnLoadMusicHold() override { Call("UnLoadMusicHold", {}); }
    int32_t AcceptOnHoldRequest(int32_t session_id) override { return Bool("AcceptOnHoldRequest", {session_id}); }
    int32_t AcceptOffHoldRequest(int32_t session_id) override { return Bool("AcceptOffHoldRequest", {session_id}); }
    int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type, const char* to_peer_name) override { return Bool("AcceptChatMessage", {chat_msg_id, to_peer_type, to_peer_name}); }
    void RejectChatMessage(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase) override { Call("RejectChatMessage", {chat_msg_id, status_code, reason_phrase}); }
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to, int32_t to_peer_type, const char* to_peer_name) override { return Bool("AcceptChatStatusSubscribe", {subscrb_id, msg_from, msg_to, to_peer_type, to_peer_name}); }
    void RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to) override { Call("RejectChatStatusSubscribe", {subscrb_id, msg_from, msg_to}); }
    int32_t OpenConferenceRoom(const char* room_name) override { return Bool("OpenConferenceRoom", {room_name}); }
    void CloseConferenceRoom(const char* room_name) override { Call("CloseConferenceRoom", {room_name}); }
    int32_t AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id, int32_t voice_type_id) override { return Bool("AddCallSessionToConferenceRoom", {room_name, session_id, voice_type_id}); }
    int32_t RemoveCallSessionFromConferenceRoom(int32_t session_id) override { return Bool("RemoveCallSessionFromConferenceRoom", {session_id}); }
    int32_t PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id, int32_t loop_play, int32_t play_pos) override { return Bool("PlayWaveStartToConferenceRoom", {room_name, wave_id, loop_play, play_pos}); }
    int32_t PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id) override { return Bool("PlayWaveStopToConferenceRoom", {room_name, wave_id}); }
    int32_t RecordWaveStartToConferenceRoom(const char* room_name, const char* file_name) override { return Bool("RecordWaveStartToConferenceRoom", {room_name, file_name}); }
    int32_t RecordWaveStopToConferenceRoom(const char* room_name) override { return Bool("RecordWaveStopToConferenceRoom", {room_name}); }
    int32_t RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable) override { return Bool("RecordWavePauseToConferenceRoom", {room_name, enable}); }
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout) override { return Bool("VoiceSessionLost", {enable, timeout}); }
    int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count, int32_t msg_waiting) override { return Id("SendInfoVM", {user_login, new_msg_count, old_msg_count, msg_waiting}); }
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse) override { return Bool("StartNerlowTick", {tick_id, elapse}); }
    int32_t StopNerlowTick(int32_t tick_id) override { return Bool("StopNerlowTick", {tick_id}); }
    int32_t SendDTMFCallSession(int32_t session_id, int32_t channel_id, int32_t type_dtmf, int32_t digit) override { return Bool("SendDTMFCallSession", {session_id, channel_id, type_dtmf, digit}); }
    int32_t DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf, int32_t enable, int32_t milli_sec_timeout) override { return Bool("DetectDigitDTMF", {session_id, channel_id, type_dtmf, enable, milli_sec_timeout}); }
    int32_t DialToneToCallSession(int32_t enable, int32_t session_id, int32_t wave_id) override { return Bool("DialToneToCallSession", {enable, session_id, wave_id}); }
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound) override { return Bool("DiagnosticLogSIP", {inbound, outbound}); }
    int32_t CallSessionSendStatusResponse(int32_t session_id, int32_t status_code, const char* reason_phrase, const char* contact_uri) override { return Bool("CallSessionSendStatusResponse", {session_id, status_code, reason_phrase, contact_uri}); }
    int32_t CallSessionDetectAMD(int32_t session_id, int32_t channel_id, int32_t enable, int32_t analysis_time, int32_t silence_time, int32_t silence_count) override { return Bool("CallSessionDetectAMD", {session_id, channel_id, enable, analysis_time, silence_time, silence_count}); }
    int32_t AddCustomHeader(int32_t req_id, const char* name, const char* value) override { return Bool("AddCustomHeader", {req_id, name, value}); }
    int32_t RemoveCustomHeader(int32_t req_id, const char* name) override { return Bool("RemoveCustomHeader", {req_id, name}); }
    int32_t RemoveCustomHeaderAll(int32_t req_id) override { return Bool("RemoveCustomHeaderAll", {req_id}); }
    int32_t GetCallSessionCodecNo(int32_t session_id, int32_t channel_id, int32_t direction) override { return Id("GetCallSessionCodecNo", {session_id, channel_id, direction}); }
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires) override { return Bool("BusyLampSubscribeAccept", {subscrb_id, authenticate, expires}); }
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code, const char* reason_phrase) override { return Bool("BusyLampSubscribeReject", {subscrb_id, status_code, reason_phrase}); }
    int32_t SetUserData(const char* user_name, int64_t custom_data) override { return Bool("SetUserData", {user_name, custom_data}); }
    int32_t GetUserData(const char* user_name, int64_t& value) override { return Get("GetUserData", {user_name}, value); }
    int32_t SetLineData(const char* line_name, int64_t custom_data) override { return Bool("SetLineData", {line_name, custom_data}); }
    int32_t GetLineData(const char* line_name, int64_t& value) override { return Get("GetLineData", {line_name}, value); }
    int32_t SetDirectProxyData(const char* proxy_name, int64_t custom_data) override { return Bool("SetDirectProxyData", {proxy_name, custom_data}); }
    int32_t GetDirectProxyData(const char* proxy_name, int64_t& value) override { return Get("GetDirectProxyData", {proxy_name}, value); }
    int32_t SetConferenceRoomData(const char* room_name, int64_t custom_data) override { return Bool("SetConferenceRoomData", {room_name, custom_data}); }
    int32_t GetConferenceRoomData(const char* room_name, int64_t& value) override { return Get("GetConferenceRoomData", {room_name}, value); }
    int32_t GetUserCount() override { return Count("GetUserCount", {}); }
    int32_t GetLineCount() override { return Count("GetLineCount", {}); }
    int32_t GetDirectProxyCount() override { return Count("GetDirectProxyCount", {}); }
    int32_t GetConferenceRoomCount() override { return Count("GetConferenceRoomCount", {}); }
    std::string GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id) override { return Text("GetCallSessionHeaderCallId", {session_id, channel_id}); }
    int32_t SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port) override { return Bool("SetListenPortRangeRTP", {listen_start_port, listen_end_port}); }
    int32_t SendChatMessageText(int32_t entry_kind, int32_t incoming_id, const char* msg_from, const char* msg_to, const char* msg_text, int32_t to_peer_type, const char* to_peer_name) override { return Id("SendChatMessageText", {entry_kind, incoming_id, msg_from, msg_to, msg_text, to_peer_type, to_peer_name}); }
    int32_t CallSessionMuteVoice(int32_t session_id, int32_t channel_id, int32_t listen, int32_t speak) override { return Bool("CallSessionMuteVoice", {session_id, channel_id, listen, speak}); }
    int32_t VideoCOMM(int32_t enable) override { return Bool("VideoCOMM", {enable}); }
    int32_t PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id, int32_t volume) override { return Bool("PlayWaveSetVolumeToCallSession", {session_id, channel_id, wave_id, volume}); }
    int32_t PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id, int32_t volume) override { return Bool("PlayWaveSetVolumeToConferenceRoom", {room_name, wave_id, volume}); }
    int32_t AddRingGroup(const char* group_name) override { return Bool("AddRingGroup", {group_name}); }
    void RemoveRingGroup(const char* group_name) override { Call("RemoveRingGroup", {group_name}); }
    int32_t AddRingGroupAgent(const char* group_name, const char* user_name) override { return Bool("AddRingGroupAgent", {group_name, user_name}); }
    void RemoveRingGroupAgent(const char* group_name, const char* user_name) override { Call("RemoveRingGroupAgent", {group_name, user_name}); }
    int32_t AddCallSessionToRingGroup(int32_t session_id, const char* caller_name, const char* caller_id, const char* group_name) override { return Bool("AddCallSessionToRingGroup", {session_id, caller_name, caller_id, group_name}); }
    int32_t RemoveCallSessionFromRingGroup(int32_t session_id) override { return Bool("RemoveCallSessionFromRingGroup", {session_id}); }
    int32_t SetRingGroupProcessMode(const char* group_name, int32_t mode_id, int32_t mode_type) override { return Bool("SetRingGroupProcessMode", {group_name, mode_id, mode_type}); }
    int32_t AddQueue(const char* queue_name) override { return Bool("AddQueue", {queue_name}); }
    void RemoveQueue(const char* queue_name) override { Call("RemoveQueue", {queue_name}); }
    int32_t AddQueueAgent(const char* queue_name, const char* user_name) override { return Bool("AddQueueAgent", {queue_name, user_name}); }
    void RemoveQueueAgent(const char* queue_name, const char* user_name) override { Call("RemoveQueueAgent", {queue_name, user_name}); }
    int32_t AddCallSessionToQueue(const char* queue_name, const char* caller_id, const char* caller_name, int32_t session_id, int32_t timeout) override { return Bool("AddCallSessionToQueue", {queue_name, caller_id, caller_name, session_id, timeout}); }
    int32_t SetQueueProcessMode(const char* queue_name, int32_t mode_id, int32_t process_mode_type) override { return Bool("SetQueueProcessMode", {queue_name, mode_id, process_mode_type}); }
    int32_t SetQueueAgentPriority(const char* queue_name, const char* user_name, int32_t priority) override { return Bool("SetQueueAgentPriority", {queue_name, user_name, priority}); }
    int32_t SetRingGroupAgentPriority(const char* group_name, const char* user_name, int32_t priority) override { return Bool("SetRingGroupAgentPriority", {group_name, user_name, priority}); }
    int32_t AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type, const char* capture_peer_name, int32_t voice_type_id) override { return Bool("AddStealthListener", {stealth_session_id, capture_peer_type, capture_peer_name, voice_type_id}); }
    int32_t AddCallPickUpGroup(const char* group_name) override { return Bool("AddCallPickUpGroup", {group_name}); }
    void RemoveCallPickUpGroup(const char* group_name) override { Call("RemoveCallPickUpGroup", {group_name}); }
    int32_t AddCallPickUpGroupMember(const char* group_name, const char* user_name) override { return Bool("AddCallPickUpGroupMember", {group_name, user_name}); }
    void RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) override { Call("RemoveCallPickUpGroupMember", {group_name, user_name}); }
    int32_t PickUpCall(int32_t session_id, const char* user_name) override { return Bool("PickUpCall", {session_id, user_name}); }
    int32_t MoveCall(int32_t src_session_id, int32_t channel_id, int32_t dsc_session_id) override { return Bool("MoveCall", {src_session_id, channel_id, dsc_session_id}); }
    int32_t ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) override { return Bool("ParkCallSession", {session_id, channel_id, slot_id}); }
    int32_t ConnectToParkedCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id) override { return Bool("ConnectToParkedCallSession", {session_id, channel_id, slot_id}); }
    int32_t ConnectToServerREC(int32_t session_id, int32_t channel_id, const char* caller_name, const char* caller_id, const char* dial_no, int32_t to_peer_type, const char* to_peer_name, int32_t timeout) override { return Bool("ConnectToServerREC", {session_id, channel_id, caller_name, caller_id, dial_no, to_peer_type, to_peer_name, timeout}); }
    int32_t SetExtDataREC(int32_t session_id, int32_t channel_id, const char* ext_data) override { return Bool("SetExtDataREC", {session_id, channel_id, ext_data}); }
    int32_t PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id, int32_t play_mode_type) override { return Bool("PlayWaveSetModeTypeToCallSession", {session_id, channel_id, play_mode_type}); }
    std::string GetUserAgentNameCall(int32_t session_id, int32_t channel_id) override { return Text("GetUserAgentNameCall", {session_id, channel_id}); }
    int32_t SendReqTransferCallBlind(int32_t session_id, int32_t channel_id, const char* to_user_name) override { return Bool("SendReqTransferCallBlind", {session_id, channel_id, to_user_name}); }
    int32_t SendReqTransferCallConsult(int32_t session_id, int32_t channel_id, int32_t to_call_session_id, int32_t to_channel_id) override { return Bool("SendReqTransferCallConsult", {session_id, channel_id, to_call_session_id, to_channel_id}); }
    int32_t SplitCallSession(int32_t session_id, int32_t channel_id) override { return Id("SplitCallSession", {session_id, channel_id}); }
    int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name, int32_t state_id) override { return Bool("BusyLampSendStatus", {from_user_name, to_user_name, state_id}); }
    int32_t AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id, int32_t voice_type_id) override { return Bool("AdjustCallSessionVoiceType", {session_id, channel_id, voice_type_id}); }
    int32_t TrvsConferenceRoomStart(kiv::NameList& names) override { return Names("TrvsConferenceRoomStart", names); }
    int32_t TrvsDirectProxyStart(kiv::NameList& names) override { return Names("TrvsDirectProxyStart", names); }
    int32_t TrvsUserStart(kiv::NameList& names) override { return Names("TrvsUserStart", names); }
    int32_t TrvsLineStart(kiv::NameList& names) override { return Names("TrvsLineStart", names); }
    int32_t GetCallSessionPeer(int32_t session_id, int32_t channel_id, int32_t& peer_type, std::string& peer_name) override { return Peer({session_id, channel_id}, peer_type, peer_name); }
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip) override { return Bool("AddNetworkRouteSIP", {assigned_ip, router_ip}); }
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip) override { return Bool("AddNetworkRouteRTP", {assigned_ip, router_ip}); }
    int32_t RemoveCallSessionFromQueue(int32_t session_id) override { return Bool("RemoveCallSessionFromQueue", {session_id}); }
    int32_t SetQueueAgentStatus(const char* queue_name, const char* agent_name, int32_t status_id) override { return Bool("SetQueueAgentStatus", {queue_name, agent_name, status_id}); }
    int32_t RefreshCallSession(int32_t session_id, int32_t channel_id, const char* caller_name, const char* caller_id, const char* extra_text1, const char* extra_text2, int32_t timeout) override { return Bool("RefreshCallSession", {session_id, channel_id, caller_name, caller_id, extra_text1, extra_text2, timeout}); }
    int32_t GetCallCount() override { return Count("GetCallCount", {}); }
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type, const char* to_peer_name) override { return Id("SendNotifyMsgSIP", {msg_from, msg_to, to_peer_type, to_peer_name}); }
    // clang-format on

  private:
    static void Call(const std::string& op, std::initializer_list<Arg> args) { Record(op, args); }
    static int32_t Bool(const std::string& op, std::initializer_list<Arg> args) {
        const OpScript s = Record(op, args);
        if (s.fails) return 0;
        return s.has_result ? static_cast<int32_t>(s.result) : 1;
    }
    static int32_t Id(const std::string& op, std::initializer_list<Arg> args) {
        const OpScript s = Record(op, args);
        if (s.fails) return -1;
        return s.has_result ? static_cast<int32_t>(s.result) : 1;
    }
    static int32_t Count(const std::string& op, std::initializer_list<Arg> args) {
        const OpScript s = Record(op, args);
        return s.has_result && !s.fails ? static_cast<int32_t>(s.result) : 0;
    }
    static std::string Text(const std::string& op, std::initializer_list<Arg> args,
                            const std::string& unscripted = std::string()) {
        const OpScript s = Record(op, args);
        if (s.fails) return std::string();
        return s.has_text ? s.text : unscripted;
    }
    static int32_t Get(const std::string& op, std::initializer_list<Arg> args, int64_t& value) {
        const OpScript s = Record(op, args);
        value = 0;
        if (s.fails) return 0;
        value = s.result;
        return 1;
    }
    static int32_t Names(const std::string& op, kiv::NameList& names) {
        const OpScript s = Record(op, {});
        if (s.fails) return 0;
        for (const std::string& name : s.names) names.AddTail(name);
        return s.has_result ? static_cast<int32_t>(s.result) : 1;
    }
    static int32_t Peer(std::initializer_list<Arg> args, int32_t& peer_type,
                        std::string& peer_name) {
        const OpScript s = Record("GetCallSessionPeer", args);
        if (s.fails) return 0;
        peer_type = s.has_result ? static_cast<int32_t>(s.result) : 3001;
        peer_name = s.text;
        return 1;
    }
};

class ScriptableListStore final : public kiv::CustomListStore {
  public:
    int32_t Open(int32_t table_size) override { return Int("CustomListOpen", {table_size}, 1, -1); }
    int32_t Close(int32_t list_id) override { return Int("CustomListClose", {list_id}, 1, 0); }
    int32_t AddData(int32_t list_id, const char* key, int64_t value) override {
        return Int("CustomListAddData", {list_id, key, value}, 1, 0);
    }
    int32_t RemoveData(int32_t list_id, const char* key) override {
        return Int("CustomListRemoveData", {list_id, key}, 1, 0);
    }
    int64_t FindData(int32_t list_id, const char* key) override {
        return Int("CustomListFindData", {list_id, key}, 0, 0);
    }
    int32_t GetCount(int32_t list_id) override { return Int("CustomListCount", {list_id}, 0, -1); }
    int32_t TrvsStart(int32_t list_id) override {
        return Int("CustomListTrvsStart", {list_id}, 1, 0);
    }
    int64_t TrvsNext(int32_t list_id) override {
        return Int("CustomListTrvsNext", {list_id}, 0, 0);
    }
    int32_t Reset(int32_t list_id) override { return Int("CustomListReset", {list_id}, 1, 0); }

  private:
    // The store keeps no error code: a failure is its failure value alone.
    static int64_t Int(const std::string& op, std::initializer_list<Arg> args, int64_t unscripted,
                       int64_t failure) {
        const OpScript s = Record(op, args);
        if (s.fails) return failure;
        return s.has_result ? s.result : unscripted;
    }
};

std::unique_ptr<EngineCore> MakeScriptableCore() {
    return std::make_unique<ScriptableEngineCore>();
}

std::unique_ptr<CustomListStore> MakeScriptableCustomLists() {
    return std::make_unique<ScriptableListStore>();
}

}  // namespace

void ScriptState::Reset() {
    State& s = GetState();
    std::lock_guard lock(s.mu);
    s.calls.clear();
    s.ops.clear();
    s.last_error = 0;
}

void ScriptState::SetResult(const std::string& op, int64_t value) {
    std::lock_guard lock(GetState().mu);
    OpScript& script = GetState().ops[op];
    script.has_result = true;
    script.result = value;
}

void ScriptState::SetText(const std::string& op, const std::string& text) {
    std::lock_guard lock(GetState().mu);
    OpScript& script = GetState().ops[op];
    script.has_text = true;
    script.text = text;
}

void ScriptState::SetFailure(const std::string& op, int32_t code) {
    std::lock_guard lock(GetState().mu);
    OpScript& script = GetState().ops[op];
    script.fails = true;
    script.code = code;
}

void ScriptState::SetNames(const std::string& op, const std::vector<std::string>& names) {
    std::lock_guard lock(GetState().mu);
    GetState().ops[op].names = names;
}

void ScriptState::SetHook(const std::string& op, Hook hook) {
    std::lock_guard lock(GetState().mu);
    GetState().ops[op].hooks.push_back(std::move(hook));
}

std::vector<CoreCall> ScriptState::Calls() {
    std::lock_guard lock(GetState().mu);
    return GetState().calls;
}

std::vector<CoreCall> ScriptState::CallsOf(const std::string& op) {
    std::vector<CoreCall> out;
    for (CoreCall& call : Calls()) {
        if (call.op == op) out.push_back(std::move(call));
    }
    return out;
}

void ScriptState::Note(const std::string& op, const std::string& arg) {
    Record(op, {arg.c_str()});
}

int32_t ScriptState::LiveCores() {
    return GetState().live_cores.load();
}

ScriptState& Script() {
    static ScriptState* script = new ScriptState();
    return *script;
}

EngineFactory ScriptableEngineFactory() {
    return EngineFactory{&MakeScriptableCore, &MakeScriptableCustomLists};
}

}  // namespace kiv::test
