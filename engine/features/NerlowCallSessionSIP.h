// CNerlowCallSessionSIP: the call-session hub, one per engine thread.
//
// As the router's listener 8 it receives every call event of the SIP layer,
// turns the call id into its session and channel and hands the event to the
// call-level module that owns the call (the one that dialled or answered it),
// to a fixed module by kind, or to every module. The other way it serves the
// call-level operations of the modules: a SessionId and ChannelId become a
// SIP-layer call id, the router does the work, and the hub keeps its own last
// error (251 no call there, 252 no free channel for a second leg, 253 unknown
// session, 254 no session made, 259 no free channel to move into, 222 and 211
// for codec queries, else the router's code).
//
// Closes that follow a hang-up or a lost call run after the event has
// returned to the SIP layer: they are posted to the engine thread (at once
// where no worker thread runs, as in unit tests).
//
// Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/features/CallSessionSIP.h"
#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/frame/KivThreadUI.h"

class CNerlowCallSessionSIP : public CCallSessionSIP, private CKivRunnableUI {
  public:
    static constexpr int32_t kInvalidId = 251;
    static constexpr int32_t kAlreadyExists = 252;
    static constexpr int32_t kDoesNotExist = 253;
    static constexpr int32_t kSessionFailed = 254;
    static constexpr int32_t kNoFreeChannel = 259;
    static constexpr int32_t kNoSession = 222;
    static constexpr int32_t kVoiceNotConnected = 211;
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kNoCodec = 234;

    CNerlowCallSessionSIP();
    ~CNerlowCallSessionSIP() override;

    // ---- roots ----
    // Every root joins the hub when it is built and leaves when it goes; the
    // hub lives while any root lives, whether or not it holds a place in the
    // table.
    void AttachRoot(CNerlowCallSessionRoot* root);
    // Takes the root out of the table and out of every owner map, so that no
    // event reaches it after it has gone; the number of roots left.
    int32_t DetachRoot(CNerlowCallSessionRoot* root);
    // The root takes the place of its type in the table. A root that held the
    // place before waits beside it and takes the place back when the newer
    // one leaves; the same root twice changes nothing.
    void RegisterRoot(int32_t type, CNerlowCallSessionRoot* root);
    int32_t RootCount() const { return static_cast<int32_t>(attached_roots_.size()); }

    int32_t GetHubError() const { return last_error_; }

    // ---- operations (1 or an id on success, 0 or -1 on failure) ----
    int32_t DialSessionCall(int32_t ringing_session, const char* caller_name, const char* caller_id,
                            const char* dial_no, int32_t peer_type, const char* peer_name,
                            int32_t timeout, CNerlowCallSessionRoot* owner);
    int32_t AcceptSessionCall(int32_t session, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t peer_type, const char* peer_name,
                              int32_t timeout, CNerlowCallSessionRoot* owner);
    int32_t AnswerSessionCall(int32_t session, CNerlowCallSessionRoot* owner);
    int32_t RejectSessionCall(int32_t session, int32_t status, const char* reason);
    int32_t SendSessionStatus(int32_t session, int32_t status, const char* reason,
                              const char* contact);
    int32_t CloseSessionCall(int32_t session, int32_t channel, int32_t reason);
    int32_t RefreshSessionCall(int32_t session, int32_t channel, const char* caller_name,
                               const char* caller_id, const char* codec_list, int32_t timeout);
    int32_t GetSessionPeer(int32_t session, int32_t channel, int32_t& peer_type,
                           std::string& peer_name);
    std::string GetSessionCallId(int32_t session, int32_t channel_flag);
    std::string GetSessionUserAgent(int32_t session, int32_t channel);
    int32_t GetSessionCodec(int32_t session, int32_t channel, int32_t transmit);
    int32_t IsSessionCallConnected(int32_t session, int32_t channel);
    int32_t MoveSessionCall(int32_t src_session, int32_t channel, int32_t dst_session);
    int32_t SplitSession(int32_t session, int32_t channel);
    // The first incoming call of the session not yet connected, or -1.
    int32_t FirstIncomingCall(int32_t session) const;
    // ---- recording legs (NerlowCallSessionSIPREC.cpp) ----
    // A recording leg for the call on (session, channel) toward a user
    // (3001), a line (3002) or a direct proxy (3003); 251 for an empty
    // channel, 247 for another peer type, else the router's code.
    int32_t ConnectSessionToServerREC(int32_t session, int32_t channel, const char* caller_name,
                                      const char* caller_id, const char* dial_no, int32_t peer_type,
                                      const char* peer_name, int32_t timeout);
    int32_t SetSessionExtDataREC(int32_t session, int32_t channel, const char* ext_data);

    // ---- media, transfer, dial tone, mute and digits (NerlowCallSessionSIPFeatures.cpp) ----
    // A channel argument of -1 means both legs where the operation says "both".
    // The session's own media session, or -1.
    int32_t GetSessionMedia(int32_t session);
    // Puts the legs (channel -1: both) into the session's own media session.
    int32_t BindSessionMedia(int32_t session, int32_t channel);
    int32_t StartSessionDialTone(int32_t session, int32_t wave);
    int32_t StopSessionDialTone(int32_t session);
    int32_t MuteSessionVoice(int32_t session, int32_t channel_flag, int32_t listen, int32_t speak);
    int32_t SendSessionDigit(int32_t session, int32_t channel, int32_t type, int32_t digit);
    int32_t DetectSessionDigits(int32_t session, int32_t channel, int32_t type, int32_t enable);
    // Accepts the REFER received on the leg: 202, and "100 Trying" to its peer.
    int32_t AcceptSessionTransfer(int32_t session, int32_t channel);
    int32_t RejectSessionTransfer(int32_t session, int32_t channel);
    // Reports the referred call's final status to the leg whose REFER was
    // accepted; a 2xx then ends that leg (2004).
    int32_t EndSessionTransfer(int32_t session, int32_t channel, int32_t status,
                               const char* reason);
    // The leg whose blind transfer runs waits aside, out of its session and
    // its media, while the target is dialled into its channel (the host sees
    // it leave the channel). FinishParkedLeg reports the referred call's
    // final status to it: a 2xx ends it; anything else brings it back to its
    // channel (the host sees it added again), or ends it when the session or
    // the channel is gone. A parked leg whose peer hangs up, or whose session
    // closes, ends at once. 251 when there is no such leg.
    int32_t ParkSessionLeg(int32_t session, int32_t channel);
    int32_t FinishParkedLeg(int32_t session, int32_t status, const char* reason);
    // The call parked for the session, or -1.
    int32_t ParkedCall(int32_t session) const;
    int32_t AcceptSessionTransferConsult(int32_t session, int32_t target_session, int32_t channel,
                                         int32_t target_channel);
    // The second half of an accepted attended transfer: the replacing call
    // leaves the target session, the transferer's legs end (the target
    // session closes with 2004) and the replacing call takes the transferer's
    // channel. When it cannot, it is closed and 254 returned: no live call is
    // left in no session.
    int32_t ReplaceTransfererLeg(int32_t session, int32_t channel, int32_t transferer,
                                 int32_t target_session, int32_t replacing);
    int32_t SendSessionTransferBlind(int32_t session, int32_t channel, const char* to_user);
    int32_t SendSessionTransferConsult(int32_t session, int32_t channel, int32_t to_session,
                                       int32_t to_channel);
    // ---- rooms, waves, recording and detection (NerlowCallSessionMedia.cpp) ----
    // A channel of -1 means both legs where the operation allows it; owners
    // receive the events of what they started.
    int32_t OpenMediaSession();
    void CloseMediaSession(int32_t media);
    int32_t AddSessionToRoom(int32_t session, int32_t channel, int32_t media, int32_t voice_type);
    int32_t RemoveSessionFromRoom(int32_t session, int32_t channel);
    int32_t AdjustSessionVoiceType(int32_t session, int32_t channel, int32_t voice_type);
    int32_t PlaySessionWave(int32_t session, int32_t channel, int32_t wave, int32_t loop,
                            int32_t position, CNerlowCallSessionRoot* owner);
    int32_t StopSessionWave(int32_t session, int32_t channel, int32_t wave);
    int32_t SetSessionWaveVolume(int32_t session, int32_t channel, int32_t wave, int32_t volume);
    int32_t SetSessionPlayMode(int32_t session, int32_t channel, int32_t mode);
    int32_t PlayRoomWave(int32_t media, int32_t wave, int32_t loop, int32_t position,
                         CNerlowCallSessionRoot* owner);
    int32_t StopRoomWave(int32_t media, int32_t wave);
    int32_t SetRoomWaveVolume(int32_t media, int32_t wave, int32_t volume);
    int32_t RecordSessionStart(int32_t session, int32_t channel, const char* file_name,
                               CNerlowCallSessionRoot* owner);
    int32_t RecordSessionStop(int32_t session, int32_t channel);
    int32_t RecordSessionPause(int32_t session, int32_t channel, int32_t enable);
    int32_t RecordRoomStart(int32_t media, const char* file_name, CNerlowCallSessionRoot* owner);
    int32_t RecordRoomStop(int32_t media);
    int32_t RecordRoomPause(int32_t media, int32_t enable);
    // The wave id, or -1 with the wave loader's code (206, 207, 208).
    int32_t LoadWave(const char* file_name, const uint8_t* pcm, int32_t size);
    void UnloadWave(int32_t wave);
    int32_t DetectSessionAMD(int32_t session, int32_t channel, int32_t enable,
                             int32_t analysis_time, int32_t silence_time, int32_t silence_count);
    int32_t AddStealthToSession(int32_t listener, int32_t channel, int32_t captured,
                                int32_t voice_type);

    // ---- router events (listener 8) ----
    void OnIncomingCallUser(int32_t call_id, const char* user, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallLine(int32_t call_id, const char* line_name, const char* caller_name,
                            const char* caller_id, const char* dial_no, const char* from_header,
                            const char* to_header, const char* user_agent, const char* from_ip,
                            int32_t from_port) override;
    void OnIncomingCallDirect(int32_t call_id, const char* proxy_name, const char* caller_name,
                              const char* caller_id, const char* dial_no, const char* from_header,
                              const char* to_header, const char* user_agent, const char* from_ip,
                              int32_t from_port) override;
    void OnCallCancelled(int32_t call_id) override;
    void OnCallLost(int32_t call_id) override;
    void OnCallConnecting(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallRedirected(int32_t call_id, int32_t status, const char* reason,
                          const char* contact) override;
    void OnCallFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnCallConfirmed(int32_t call_id) override;
    void OnCallConnected(int32_t call_id) override;
    void OnCallHangup(int32_t call_id) override;
    void OnCallInviteTimeout(int32_t call_id) override;
    void OnCallAckTimeout(int32_t call_id) override;
    void OnDetectedAMD(int32_t call_id, int32_t is_human) override;
    void OnCallOnHold(int32_t call_id) override;
    void OnCallOffHold(int32_t call_id) override;
    void OnDetectedDigitDTMF(int32_t call_id, int32_t digit) override;
    void OnDialToneStart(int32_t call_id, int32_t wave_id) override;
    void OnDialToneStop(int32_t call_id, int32_t wave_id) override;
    void OnUserAdded(const char* user) override;
    void OnUserRemoved(const char* user) override;
    void OnCallEnded(int32_t call_id) override;
    void OnTransferBlindRequest(int32_t call_id, const char* transferer, const char* transfer_to,
                                const char* refer_to_header) override;
    void OnTransferConsultRequest(int32_t call_id, int32_t replaced_call_id) override;
    void OnSendReqTransferCallTimeout(int32_t call_id) override;
    void OnSendReqTransferCallAccepted(int32_t call_id) override;
    void OnSendReqTransferCallFailed(int32_t call_id, int32_t status, const char* reason) override;
    void OnPlayWaveDone(int32_t wave_id, int32_t room_id, int32_t call_id) override;
    void OnRecordedPCM(int32_t room_id, int32_t call_id, std::unique_ptr<uint8_t[]> data,
                       int32_t size) override;
    // The recording events, on the recorded call, to the recording module.
    void OnServerConnectingREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerConnectedREC(int32_t call_id) override;
    void OnServerFailedREC(int32_t call_id, int32_t status, const char* reason) override;
    void OnServerTimeoutREC(int32_t call_id) override;
    void OnServerHungupREC(int32_t call_id) override;

  protected:
    void OnCallBound(int32_t session, int32_t call, int32_t channel, int32_t media) override;
    void OnCallRemovedFromSession(int32_t session, int32_t channel, int32_t reason,
                                  int32_t call) override;
    void OnSessionCreatedNotify(CCallSessionData& record) override;
    void OnSessionClosedNotify(int32_t session, int32_t channel, int32_t reason, int32_t media,
                               int32_t call0, int32_t call1) override;
    void OnSessionEmptied(int32_t session, int32_t channel, int32_t reason, int32_t media) override;

  private:
    // The deferred close of a call's session (id: the reason, value: the call).
    void OnRunnable(int32_t id, void* data, int64_t value) override;
    void DeferSessionClose(int32_t call_id, int32_t reason);
    void IncomingCall(int32_t call_id, int32_t peer_type, const char* peer_name,
                      const char* caller_name, const char* caller_id, const char* dial_no,
                      const char* user_agent, const char* from_ip, int32_t from_port);
    // trunk_call: the session's incoming leg when it came from a line or a
    // direct proxy (-1 otherwise); a user dialled for it sees that trunk's
    // address as the host of the caller's From, never the local realm.
    int32_t DialPeer(const char* caller_name, const char* caller_id, const char* dial_no,
                     int32_t peer_type, const char* peer_name, const char* codec_list,
                     const char* video_codec_list, int32_t timeout, int32_t trunk_call = -1);
    // Puts a new dialled call on the session's channel and announces it.
    int32_t AddDialledCall(int32_t session, int32_t channel, int32_t call, int32_t peer_type,
                           const char* peer_name, CNerlowCallSessionRoot* owner);
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    int32_t CopyRouterError(int32_t fail_value = 0);
    // A refused SIP-layer call: the facade's code (247 when it gave none).
    int32_t CopyFacadeError(int32_t fail_value = 0);
    // The party of a call in transfer events: its caller id when received,
    // else its dialled number.
    std::string CallParty(int32_t call);
    // A refusal of a sent REFER, reported to the transfer module; false when
    // the call has no REFER pending.
    bool SentReferRefused(int32_t call, int32_t status, const char* reason);
    CNerlowCallSessionRoot* Root(int32_t type) const { return roots_[static_cast<size_t>(type)]; }
    CNerlowCallSessionRoot* Owner(const std::unordered_map<int32_t, CNerlowCallSessionRoot*>& map,
                                  int32_t call) const;
    void ForgetCall(int32_t call);
    // A parked leg ends: its call is closed and forgotten (nothing when the
    // call is not parked). True when it was parked.
    bool EndParkedCall(int32_t call);
    void EndParkedLegOf(int32_t session);

    std::array<CNerlowCallSessionRoot*, kCallRootCount> roots_{};
    // Every live root, and the roots a newer root of their type displaced
    // (type, root), oldest first.
    std::vector<CNerlowCallSessionRoot*> attached_roots_;
    std::vector<std::pair<int32_t, CNerlowCallSessionRoot*>> displaced_roots_;
    // The module that dialled, and the one that answered, each call.
    std::unordered_map<int32_t, CNerlowCallSessionRoot*> dialled_owner_;
    std::unordered_map<int32_t, CNerlowCallSessionRoot*> answered_owner_;
    // Calls with a REFER this side sent and not yet answered: the SIP layer
    // reports its refusal as a failed call, which ends the REFER, not the call.
    std::unordered_set<int32_t> sent_refers_;
    // Transferers' legs parked while their blind transfer runs, by session.
    struct ParkedLeg {
        int32_t call = -1;
        int32_t channel = 0;
    };
    std::unordered_map<int32_t, ParkedLeg> parked_;
    // The module that started a wave or a recording on a call (with the
    // session the call was in then: a leg that leaves it reports nothing
    // more) or on a room.
    struct LegOwner {
        CNerlowCallSessionRoot* root = nullptr;
        int32_t session = -1;
    };
    CNerlowCallSessionRoot* LegOwnerOf(const std::unordered_map<int32_t, LegOwner>& map,
                                       int32_t call) const;
    std::unordered_map<int32_t, LegOwner> call_play_owner_;
    std::unordered_map<int32_t, LegOwner> call_record_owner_;
    std::unordered_map<int32_t, CNerlowCallSessionRoot*> room_play_owner_;
    std::unordered_map<int32_t, CNerlowCallSessionRoot*> room_record_owner_;
    int32_t last_error_ = 0;
    bool deferred_ = false;  // posts reach the engine thread
};
