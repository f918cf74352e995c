// The engine thread: all signalling and feature state of the engine lives on
// this one thread, and every API call reaches it as a request.
//
// A request is a record on the sender's stack with the call's arguments and a
// request number, sent to the thread with the wait flag: the sender blocks
// until the dispatcher (OnThreadMessage) has called the engine core's
// operation and written the result back. The thread also keeps the name lists
// behind the Trvs...Next traversals and runs deferred calls (DeferCallback).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/features/EngineCore.h"
#include "engine/frame/KivThreadUI.h"

// One request's arguments and results, built by the sender on its own stack.
// The text fields borrow the sender's strings, which live until the send
// returns; fields a request does not use stay zero.
struct CKivEngineRequest {
    const char* text[9] = {};
    int32_t number[10] = {};
    int64_t value = 0;                     // custom data of the Set...Data and custom-list requests
    int32_t list_id = 0;                   // custom-list requests 2027 to 2031
    const void* data = nullptr;            // PCM block of LoadWavePCM
    kiv::EngineEventSink* sink = nullptr;  // the event sink of Initialize
    int32_t result = 0;                    // success of the ...Data requests and of 2043
    int32_t result2 = 0;                   // peer type of 2043
    int64_t result_value = 0;              // value read by a Get...Data request
    std::string result_text{};             // text result of 1084, 2020 and 2043
};

// A function to run later on the engine thread, with its context and value.
using KivDeferredFunction = void (*)(void* context, int64_t value);

// One deferred call. When it is dropped unrun, release (if given) is called
// with the same context and value instead, so that what the context holds is
// freed all the same.
struct CKivDeferredCall {
    KivDeferredFunction function = nullptr;
    void* context = nullptr;
    int64_t value = 0;
    KivDeferredFunction release = nullptr;

    CKivDeferredCall(KivDeferredFunction f, void* c, int64_t v, KivDeferredFunction r)
        : function(f), context(c), value(v), release(r) {}
    ~CKivDeferredCall() {
        if (release) release(context, value);
    }
    CKivDeferredCall(const CKivDeferredCall&) = delete;
    CKivDeferredCall& operator=(const CKivDeferredCall&) = delete;

    void Run() {
        release = nullptr;
        if (function) function(context, value);
    }
};

// Arranges that function(context, value) runs later on the engine thread.
// Callable on the engine thread. With after_host 0 the call is queued to the
// engine thread at once; with after_host 1 it first travels through the host's
// event queue, behind every event posted before it, and then to the engine
// thread. Either way it runs only while the engine is initialized; a call that
// is dropped (engine reset, no event window, a full queue) has release run
// instead, when one is given.
void DeferCallback(int32_t after_host, KivDeferredFunction function, void* context, int64_t value,
                   KivDeferredFunction release = nullptr);

class CKivSIPLayerExThread : public CKivThreadUI {
  public:
    static constexpr uint32_t kStackSize = 32000000;
    // The code reported when the thread cannot answer: it is gone, or its core
    // could not be built ("Failed to initialize KivVoIP object.").
    static constexpr int32_t kDeadThreadError = 212;

    // The thread builds its core and custom-list store with factory when it
    // starts; a part the factory cannot build leaves its requests refused.
    explicit CKivSIPLayerExThread(kiv::EngineFactory factory);
    ~CKivSIPLayerExThread() override;

    // Starts the thread with its 32,000,000-byte stack.
    bool Start();
    bool IsRunning() const { return !IsClosed(); }

    // 1 after a successful Initialize request, 0 from the moment a reset is
    // sent. Read on the engine thread and on the host's thread.
    int32_t IsInitialized() const { return initialized_.load(); }

    // The engine thread of the process (set when the thread starts), or null.
    static CKivSIPLayerExThread* Instance();

    // Queues a deferred call to this thread without waiting; false (and the
    // call freed, its release run) when the thread refuses it.
    bool SendDeferred(std::unique_ptr<CKivDeferredCall> call);

    // Request functions, one per request. Each returns the failure value of its
    // result (0, -1, an empty string) when the thread refuses the request.
    int32_t Initialize(const char* domain_realm, const char* sip_listen_ip, int32_t sip_listen_port,
                       const char* rtp_listen_ip, int32_t rtp_listen_port,
                       kiv::EngineEventSink* event_sink);
    // Clears the initialized flag, empties the name lists and stops the core.
    void Reset();
    // The core's last error code; kDeadThreadError when the thread cannot answer.
    int32_t GetKivErrorCode();
    int32_t AddUser(const char* user_name, const char* password, const char* codec_list);
    void RemoveUser(const char* user_name);
    int32_t RegisterUserExpiry(int32_t expiry);
    int32_t AcceptRegister(int32_t reg_id);
    int32_t RejectRegister(int32_t reg_id, int32_t status_code, const char* reason_phrase);
    int32_t AuthRegister(int32_t reg_id);
    int32_t AddLine(const char* line_name, const char* display_name, const char* user_name,
                    const char* auth_user, const char* auth_pwd, const char* domain_realm,
                    const char* proxy_sip, const char* outbound_proxy_sip, const char* codec_list);
    void RemoveLine(const char* line_name);
    int32_t RegisterLine(const char* line_name, int32_t expire);
    int32_t UnRegisterLine(const char* line_name);
    int32_t AddDirectProxySIP(const char* proxy_name, const char* auth_login, const char* auth_pwd,
                              const char* domain_realm, const char* proxy_ip, int32_t proxy_port,
                              const char* codec_list);
    void RemoveDirectProxySIP(const char* proxy_name);
    int32_t AcceptCallSession(int32_t session_id, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t to_peer_type, const char* to_peer_name,
                              int32_t timeout);
    int32_t RejectCallSession(int32_t session_id, int32_t status_code, const char* reason_phrase);
    int32_t CloseCallSession(int32_t session_id, int32_t reason_code);
    int32_t DialCallSession(const char* caller_name, const char* caller_id, const char* dial_no,
                            int32_t to_peer_type, const char* to_peer_name, int32_t timeout);
    int32_t AcceptTransferBlind(int32_t transferer_session_id, const char* caller_name,
                                const char* caller_id, const char* transfer_to,
                                int32_t to_peer_type, const char* to_peer_name, int32_t timeout);
    int32_t AcceptTransferConsult(int32_t transferer_session_id, int32_t transfer_to_session_id);
    void RejectTransfer(int32_t session_id);
    int32_t PlayWaveStartToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                       int32_t loop_play, int32_t play_pos);
    int32_t PlayWaveStopToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id);
    int32_t RecordWaveStartToCallSession(int32_t session_id, int32_t channel_id,
                                         const char* file_name);
    int32_t RecordWaveStopToCallSession(int32_t session_id, int32_t channel_id);
    int32_t RecordWavePauseToCallSession(int32_t session_id, int32_t channel_id, int32_t enable);
    int32_t LoadWaveFile(const char* file_name, const void* data_pcm, int32_t size_pcm);
    void UnLoadWaveFile(int32_t wave_id);
    int32_t LoadMusicHold(const char* file_name);
    void UnLoadMusicHold();
    int32_t AcceptOnHoldRequest(int32_t session_id);
    int32_t AcceptOffHoldRequest(int32_t session_id);
    int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type, const char* to_peer_name);
    void RejectChatMessage(int32_t chat_msg_id, int32_t status_code, const char* reason_phrase);
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                      int32_t to_peer_type, const char* to_peer_name);
    void RejectChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to);
    int32_t OpenConferenceRoom(const char* room_name);
    void CloseConferenceRoom(const char* room_name);
    int32_t AddCallSessionToConferenceRoom(const char* room_name, int32_t session_id,
                                           int32_t voice_type_id);
    int32_t RemoveCallSessionFromConferenceRoom(int32_t session_id);
    int32_t PlayWaveStartToConferenceRoom(const char* room_name, int32_t wave_id, int32_t loop_play,
                                          int32_t play_pos);
    int32_t PlayWaveStopToConferenceRoom(const char* room_name, int32_t wave_id);
    int32_t RecordWaveStartToConferenceRoom(const char* room_name, const char* file_name);
    int32_t RecordWaveStopToConferenceRoom(const char* room_name);
    int32_t RecordWavePauseToConferenceRoom(const char* room_name, int32_t enable);
    int32_t VoiceSessionLost(int32_t enable, int32_t timeout);
    int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                       int32_t msg_waiting);
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse);
    int32_t StopNerlowTick(int32_t tick_id);
    int32_t SetUserAgentName(const char* name);
    std::string GetUserAgentName();
    int32_t SetSessionNameSDP(const char* name);
    std::string GetSessionNameSDP();
    int32_t SendDTMFCallSession(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                                int32_t digit);
    int32_t DetectDigitDTMF(int32_t session_id, int32_t channel_id, int32_t type_dtmf,
                            int32_t enable, int32_t milli_sec_timeout);
    int32_t DialToneToCallSession(int32_t enable, int32_t session_id, int32_t wave_id);
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound);
    int32_t CallSessionSendStatusResponse(int32_t session_id, int32_t status_code,
                                          const char* reason_phrase, const char* contact_uri);
    int32_t CallSessionDetectAMD(int32_t session_id, int32_t channel_id, int32_t enable,
                                 int32_t analysis_time, int32_t silence_time,
                                 int32_t silence_count);
    int32_t AddCustomHeader(int32_t req_id, const char* name, const char* value);
    int32_t RemoveCustomHeader(int32_t req_id, const char* name);
    int32_t RemoveCustomHeaderAll(int32_t req_id);
    int32_t GetCallSessionCodecNo(int32_t session_id, int32_t channel_id, int32_t direction);
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                    const char* reason_phrase);
    int32_t SetUserData(const char* user_name, int64_t custom_data);
    int32_t GetUserData(const char* user_name, int64_t& value);
    int32_t SetLineData(const char* line_name, int64_t custom_data);
    int32_t GetLineData(const char* line_name, int64_t& value);
    int32_t SetDirectProxyData(const char* proxy_name, int64_t custom_data);
    int32_t GetDirectProxyData(const char* proxy_name, int64_t& value);
    int32_t SetConferenceRoomData(const char* room_name, int64_t custom_data);
    int32_t GetConferenceRoomData(const char* room_name, int64_t& value);
    int32_t GetUserCount();
    int32_t GetLineCount();
    int32_t GetDirectProxyCount();
    int32_t GetConferenceRoomCount();
    std::string GetCallSessionHeaderCallId(int32_t session_id, int32_t channel_id);
    int32_t SetListenPortRangeRTP(int32_t listen_start_port, int32_t listen_end_port);
    int32_t SendChatMessageText(const char* msg_from, const char* msg_to, const char* msg_text,
                                int32_t to_peer_type, const char* to_peer_name);
    int32_t CallSessionMuteVoice(int32_t session_id, int32_t channel_id, int32_t listen,
                                 int32_t speak);
    int32_t VideoCOMM(int32_t enable);
    int32_t PlayWaveSetVolumeToCallSession(int32_t session_id, int32_t channel_id, int32_t wave_id,
                                           int32_t volume);
    int32_t PlayWaveSetVolumeToConferenceRoom(const char* room_name, int32_t wave_id,
                                              int32_t volume);
    int32_t AddRingGroup(const char* group_name);
    void RemoveRingGroup(const char* group_name);
    int32_t AddRingGroupAgent(const char* group_name, const char* user_name);
    void RemoveRingGroupAgent(const char* group_name, const char* user_name);
    int32_t AddCallSessionToRingGroup(int32_t session_id, const char* caller_name,
                                      const char* caller_id, const char* group_name);
    int32_t RemoveCallSessionFromRingGroup(int32_t session_id);
    int32_t SetRingGroupProcessMode(const char* group_name, int32_t mode_id, int32_t mode_type);
    int32_t AddQueue(const char* queue_name);
    void RemoveQueue(const char* queue_name);
    int32_t AddQueueAgent(const char* queue_name, const char* user_name);
    void RemoveQueueAgent(const char* queue_name, const char* user_name);
    int32_t AddCallSessionToQueue(const char* queue_name, const char* caller_name,
                                  const char* caller_id, int32_t session_id, int32_t timeout);
    int32_t SetQueueProcessMode(const char* queue_name, int32_t mode_id, int32_t process_mode_type);
    int32_t SetQueueAgentPriority(const char* queue_name, const char* user_name, int32_t priority);
    int32_t SetRingGroupAgentPriority(const char* group_name, const char* user_name,
                                      int32_t priority);
    int32_t AddStealthListener(int32_t stealth_session_id, int32_t capture_peer_type,
                               const char* capture_peer_name, int32_t voice_type_id);
    int32_t AddCallPickUpGroup(const char* group_name);
    void RemoveCallPickUpGroup(const char* group_name);
    int32_t AddCallPickUpGroupMember(const char* group_name, const char* user_name);
    void RemoveCallPickUpGroupMember(const char* group_name, const char* user_name);
    int32_t PickUpCall(int32_t session_id, const char* user_name);
    int32_t MoveCall(int32_t src_session_id, int32_t channel_id, int32_t dsc_session_id);
    int32_t ParkCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id);
    int32_t ConnectToParkedCallSession(int32_t session_id, int32_t channel_id, int32_t slot_id);
    int32_t ConnectToServerREC(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* dial_no, int32_t to_peer_type,
                               const char* to_peer_name, int32_t timeout);
    int32_t SetExtDataREC(int32_t session_id, int32_t channel_id, const char* ext_data);
    int32_t PlayWaveSetModeTypeToCallSession(int32_t session_id, int32_t channel_id,
                                             int32_t play_mode_type);
    std::string GetUserAgentNameCall(int32_t session_id, int32_t channel_id);
    int32_t SendReqTransferCallBlind(int32_t session_id, int32_t channel_id,
                                     const char* to_user_name);
    int32_t SendReqTransferCallConsult(int32_t session_id, int32_t channel_id,
                                       int32_t to_call_session_id, int32_t to_channel_id);
    int32_t SplitCallSession(int32_t session_id, int32_t channel_id);
    int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                               int32_t state_id);
    int32_t AdjustCallSessionVoiceType(int32_t session_id, int32_t channel_id,
                                       int32_t voice_type_id);
    int32_t CustomListOpen(int32_t table_size);
    int32_t CustomListClose(int32_t list_id);
    int32_t CustomListAddData(int32_t list_id, const char* key, int64_t custom_data);
    int32_t CustomListRemoveData(int32_t list_id, const char* key);
    int64_t CustomListFindData(int32_t list_id, const char* key);
    int32_t CustomListCount(int32_t list_id);
    int32_t CustomListTrvsStart(int32_t list_id);
    int64_t CustomListTrvsNext(int32_t list_id);
    int32_t CustomListReset(int32_t list_id);
    int32_t TrvsConferenceRoomStart();
    std::string TrvsConferenceRoomNext();
    int32_t TrvsDirectProxyStart();
    std::string TrvsDirectProxyNext();
    int32_t TrvsUserStart();
    std::string TrvsUserNext();
    int32_t TrvsLineStart();
    std::string TrvsLineNext();
    int32_t GetCallSessionPeer(int32_t session_id, int32_t channel_id, int32_t& peer_type,
                               std::string& peer_name);
    int32_t AddNetworkRouteSIP(const char* assigned_ip, const char* router_ip);
    int32_t AddNetworkRouteRTP(const char* assigned_ip, const char* router_ip);
    int32_t RemoveCallSessionFromQueue(int32_t session_id);
    int32_t SetQueueAgentStatus(const char* queue_name, const char* agent_name, int32_t status_id);
    int32_t RefreshCallSession(int32_t session_id, int32_t channel_id, const char* caller_name,
                               const char* caller_id, const char* extra_text1,
                               const char* extra_text2, int32_t timeout);
    int32_t GetCallCount();
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                             const char* to_peer_name);

  protected:
    void OnThreadStart() override;
    void OnThreadStop() override;
    // The dispatcher: request number, record (or list id), result slot.
    void OnThreadMessage(int32_t opcode, void* first, void* second) override;

  private:
    void DispatchCore(int32_t opcode, CKivEngineRequest& r, void* second);
    void DispatchStore(int32_t opcode, CKivEngineRequest& r, void* first, void* second);

    int32_t SendForInt(int32_t opcode, void* first, int32_t failure);
    int64_t SendForValue(int32_t opcode, void* first);
    std::string SendForString(int32_t opcode);

    const kiv::EngineFactory factory_;
    std::unique_ptr<kiv::EngineCore> core_;
    std::atomic<int32_t> initialized_{0};
    std::unique_ptr<kiv::CustomListStore> store_;
    kiv::NameList user_names_;
    kiv::NameList line_names_;
    kiv::NameList proxy_names_;
    kiv::NameList room_names_;
};
