// CNerlowCallSessionRoot: the listener base of every call-level feature module.
//
// Call-level modules do not listen to the SIP layer themselves: the call-session
// hub (CNerlowCallSessionSIP, the router's listener 8) turns each call event
// into a session and channel and hands it to the module that owns the call, to
// a fixed module by kind, or to every module, through the handlers below; each
// does nothing unless a module overrides it. The other way, a module acts on
// calls only through the forwarders of this root, which pass their arguments
// to the hub (and the calling root as owner where something will report
// back). The first root constructed on an engine thread creates the hub; the
// hub goes with the last root alive. A second root of a type takes the place
// of the first in the hub's table while it lives, and the first takes it back
// when the second goes; the hub lives on while either does.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CNerlowCallSessionSIP;

// The places of the call-level modules in the hub's root table.
enum KivCallRootType : int32_t {
    kCallRootCallSIP = 0,
    kCallRootDigitDTMF = 1,
    kCallRootHoldCall = 2,
    kCallRootDialTone = 3,
    kCallRootConfRoom = 4,
    kCallRootTransferCall = 5,
    kCallRootCallMain = 6,
    kCallRootCallAMD = 7,
    kCallRootPlayCall = 8,
    kCallRootRecordCall = 9,
    kCallRootRingGroup = 10,
    kCallRootQueue = 11,
    kCallRootStealth = 12,
    kCallRootServerREC = 13,
    kCallRootPickUp = 14,
    kCallRootParking = 15,
    kCallRootCount = 16,
};

class CNerlowCallSessionRoot {
  public:
    CNerlowCallSessionRoot();
    // Leaves the hub's root table; the last root to leave destroys the hub.
    virtual ~CNerlowCallSessionRoot();
    CNerlowCallSessionRoot(const CNerlowCallSessionRoot&) = delete;
    CNerlowCallSessionRoot& operator=(const CNerlowCallSessionRoot&) = delete;

    // The hub of this engine thread, null while no call-level root exists.
    static CNerlowCallSessionSIP* CurrentHub();

    // ---- the 40 handlers, in slot order ----
    virtual void OnSessionIncoming(int32_t /*session*/, const char* /*caller_name*/,
                                   const char* /*caller_id*/, const char* /*dial_no*/,
                                   int32_t /*peer_type*/, const char* /*peer_name*/,
                                   const char* /*user_agent*/, const char* /*from_ip*/,
                                   int32_t /*from_port*/) {}
    virtual void OnSessionCancelled(int32_t /*session*/) {}
    virtual void OnSessionConnecting(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                                     const char* /*reason*/) {}
    virtual void OnSessionRedirected(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                                     const char* /*reason*/, const char* /*contact*/) {}
    virtual void OnSessionFailed(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                                 const char* /*reason*/) {}
    virtual void OnSessionConfirmed(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionAnswered(int32_t /*session*/, int32_t /*other_channel*/) {}
    virtual void OnSessionAckTimeout(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionInviteTimeout(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionLost(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionHangup(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionDetectedAMD(int32_t /*session*/, int32_t /*channel*/,
                                      int32_t /*is_human*/) {}
    virtual void OnSessionHoldRequest(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionUnholdRequest(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionTransferBlindRequest(int32_t /*session*/, int32_t /*channel*/,
                                               const char* /*transferer*/,
                                               const char* /*transferee*/,
                                               const char* /*transfer_to*/) {}
    virtual void OnSessionTransferConsultRequest(int32_t /*session*/, int32_t /*target_session*/,
                                                 int32_t /*channel*/, int32_t /*target_channel*/,
                                                 const char* /*transferer*/,
                                                 const char* /*transferee*/,
                                                 const char* /*transfer_to*/) {}
    virtual void OnSessionDigitDTMF(int32_t /*session*/, int32_t /*channel*/, int32_t /*digit*/) {}
    virtual void OnSessionPlayWaveDone(int32_t /*session*/, int32_t /*channel*/,
                                       int32_t /*wave_id*/) {}
    virtual void OnRoomPlayWaveDone(int32_t /*media_id*/, int32_t /*wave_id*/) {}
    // The PCM block belongs to the receiver.
    virtual void OnSessionRecordedPCM(int32_t /*session*/, int32_t /*channel*/,
                                      std::unique_ptr<uint8_t[]> /*data*/, int32_t /*size*/) {}
    virtual void OnRoomRecordedPCM(int32_t /*media_id*/, std::unique_ptr<uint8_t[]> /*data*/,
                                   int32_t /*size*/) {}
    virtual void OnSessionDialToneStart(int32_t /*session*/, int32_t /*channel*/,
                                        int32_t /*wave_id*/) {}
    virtual void OnSessionDialToneStop(int32_t /*session*/, int32_t /*channel*/,
                                       int32_t /*wave_id*/) {}
    virtual void OnSessionCallAdded(int32_t /*direction*/, int32_t /*session*/, int32_t /*channel*/,
                                    int32_t /*peer_type*/, const char* /*peer_name*/) {}
    virtual void OnSessionCallRemoved(int32_t /*session*/, int32_t /*channel*/,
                                      int32_t /*peer_type*/, const char* /*peer_name*/) {}
    virtual void OnSessionCallAddedMain(int32_t /*session*/, int32_t /*channel*/,
                                        int32_t /*peer_type*/, const char* /*peer_name*/) {}
    virtual void OnSessionCallRemovedMain(int32_t /*session*/, int32_t /*channel*/,
                                          int32_t /*peer_type*/, const char* /*peer_name*/) {}
    virtual void OnSessionClosed(int32_t /*session*/, int32_t /*channel*/, int32_t /*reason*/) {}
    virtual void OnSessionClosedMain(int32_t /*session*/, int32_t /*channel*/, int32_t /*reason*/) {
    }
    virtual void OnSessionUserAdded(const char* /*user*/) {}
    virtual void OnSessionUserRemoved(const char* /*user*/) {}
    virtual void OnSessionConnectingREC(int32_t /*session*/, int32_t /*channel*/,
                                        int32_t /*status*/, const char* /*reason*/) {}
    virtual void OnSessionConnectedREC(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionFailedREC(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                                    const char* /*reason*/) {}
    virtual void OnSessionTimeoutREC(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionHungupREC(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionTransferReqTimeout(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionTransferReqAccepted(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void OnSessionTransferReqFailed(int32_t /*session*/, int32_t /*channel*/,
                                            int32_t /*status*/, const char* /*reason*/) {}
    virtual void OnPickUpRinging(int32_t /*session*/, int32_t /*channel*/, const char* /*user*/) {}

  protected:
    // Takes the place of its type in the hub's root table (a root of the type
    // already there waits until this one goes).
    void RegisterCallSessionRoot(int32_t type);

    // ---- forwarders to the hub (1 or an id on success; 0 or -1 on failure) ----
    int32_t DialSessionCall(int32_t ringing_session, const char* caller_name, const char* caller_id,
                            const char* dial_no, int32_t peer_type, const char* peer_name,
                            int32_t timeout);
    int32_t AcceptSessionCall(int32_t session, const char* caller_name, const char* caller_id,
                              const char* dial_no, int32_t peer_type, const char* peer_name,
                              int32_t timeout);
    int32_t AnswerSessionCall(int32_t session);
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
    int32_t GetHubError() const;
    // Media, transfer, dial tone, mute and digits (channel -1: both legs where
    // the hub's operation allows it).
    int32_t GetSessionMedia(int32_t session);
    int32_t BindSessionMedia(int32_t session, int32_t channel);
    int32_t RemoveSessionFromRoom(int32_t session, int32_t channel);
    int32_t PlayRoomWave(int32_t media, int32_t wave, int32_t loop, int32_t position);
    int32_t StopRoomWave(int32_t media, int32_t wave);
    int32_t PlaySessionWave(int32_t session, int32_t channel, int32_t wave, int32_t loop,
                            int32_t position);
    int32_t StopSessionWave(int32_t session, int32_t channel, int32_t wave);
    int32_t LoadWave(const char* file_name, const uint8_t* pcm = nullptr, int32_t size = 0);
    void UnloadWave(int32_t wave);
    int32_t StartSessionDialTone(int32_t session, int32_t wave);
    int32_t StopSessionDialTone(int32_t session);
    int32_t MuteSessionVoice(int32_t session, int32_t channel_flag, int32_t listen, int32_t speak);
    int32_t SendSessionDigit(int32_t session, int32_t channel, int32_t type, int32_t digit);
    int32_t DetectSessionDigits(int32_t session, int32_t channel, int32_t type, int32_t enable);
    int32_t AcceptSessionTransfer(int32_t session, int32_t channel);
    int32_t RejectSessionTransfer(int32_t session, int32_t channel);
    int32_t AcceptSessionTransferConsult(int32_t session, int32_t target_session, int32_t channel,
                                         int32_t target_channel);
    int32_t SendSessionTransferBlind(int32_t session, int32_t channel, const char* to_user);
    int32_t SendSessionTransferConsult(int32_t session, int32_t channel, int32_t to_session,
                                       int32_t to_channel);

    CNerlowCallSessionSIP& Hub() const { return *hub_; }

  private:
    CNerlowCallSessionSIP* hub_;
};
