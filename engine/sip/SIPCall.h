// CSIPCall: one SIP dialog of the layer with everything of its call leg.
//
// A call is its dialog state and builders (CSIP), its retransmission record
// (CTick: two channels and a countdown, advanced by the layer's 2-s tick),
// its SDP writer and reader (CPacketBuildSDP), and the parts that run the
// requests of its dialog: CObjINVITE for INVITE, ACK and re-INVITE in both
// directions. The dispatch hands it the messages of its dialog through
// kiv::SipCallEntry; the layer's call operations drive it through the
// operations below; its events go out through kiv::SipCallEvents with the
// call's id.
//
// A request reaches a call only when it belongs to the dialog (MatchesDialog:
// the From tag is the peer's and the To tag this side's; only the INVITE that
// makes the dialog, its CANCEL and ACK may come without a To tag), so that a
// stranger who learnt the Call-ID can neither answer, hold, move, transfer
// nor end the call. Every message the call keeps for retransmission keeps its
// built text, so a resend never builds again. Everything runs on the engine
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CallAdmission.h"
#include "CallLiveness.h"
#include "ObjBYE.h"
#include "ObjCANCEL.h"
#include "ObjINVITE.h"
#include "ObjREFER.h"
#include "PacketBuildSDP.h"
#include "RecordingMetadata.h"
#include "SIP.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "Tick.h"
#include "engine/frame/KivHash.h"
#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"

class CSIPCallPool;

namespace kiv {
// The number of a message's CSeq; -1 when it has none.
int32_t CSeqNumberOf(const CSIPMessage& message, ScratchArena& arena);
}  // namespace kiv

class CSIPCall : public CTick, public CSIP, public CPacketBuildSDP, public kiv::SipCallEntry {
  public:
    // Dialog states.
    enum State : int32_t {
        kIdle = 0,  // new; also after a 200 to an INVITE that was never acknowledged
        kCalling = 1,
        kCallingAuth = 2,
        kProceeding = 3,
        kAlerting = 4,
        kFailed = 5,
        kRedirected = 6,
        kOffering = 7,
        kConnected = 9,
        kAnswered = 10,
        kRejected = 11,
        kTerminated = 15,
    };
    // What channel 0 of the call's CTick carries.
    enum TickType : int32_t {
        kTickInvite = 0,     // INVITE, INVITE with credentials, re-INVITE
        kTickCancel = 1,     // CANCEL
        kTickResponse = 3,   // a response to the INVITE other than the answer
        kTickAnswer = 4,     // 200 with the SDP answer
        kTickRefer = 5,      // REFER
        kTickChallenge = 8,  // 401 to an INVITE (no retransmission)
    };
    enum PeerType : int32_t { kPeerUnknown = -1, kPeerUser = 1, kPeerLine = 2, kPeerDirect = 3 };

    // Error codes the call leaves in its last error.
    static constexpr int32_t kSdpFailed = 213;
    static constexpr int32_t kInviteFailed = 214;
    static constexpr int32_t kCancelFailed = 221;
    static constexpr int32_t kResponseRefused = 227;
    static constexpr int32_t kBadStatus = 228;
    static constexpr int32_t kStoredUnreadable = 229;
    static constexpr int32_t kNoCodec = 234;
    static constexpr int32_t kNotConnected = 244;

    // A null Call-ID makes a new one (an outgoing call).
    CSIPCall(CSIPCallPool& pool, int32_t id, const char* call_id_text);
    ~CSIPCall() override;

    // ---- set-up by the layer ----
    // Credentials for challenges to the requests this call sends, the RTP
    // address written into its SDP, its ports and its codec lists.
    void SetCallParams(const char* auth_user, const char* auth_password, const char* media_address,
                       int32_t audio_port, int32_t video_port, const CAudioCodecList& audio,
                       const CVideoCodecList& video);
    // The media part alone (the 183 of an early answer).
    void SetMedia(const char* media_address, int32_t audio_port, int32_t video_port);
    // Who an outgoing call goes to: a registered user (with its name) or a
    // direct peer, whose host a blind transfer names.
    void SetPeer(int32_t peer_type, const char* user, const char* contact_host);
    CAudioCodecList& LocalAudio() { return local_audio_; }

    // The first INVITE of an outgoing call. target_ip (network order) and
    // target_port are the destination when known (0 and -1 otherwise).
    struct DialParams {
        const char* from = nullptr;      // local party
        const char* to = nullptr;        // remote party; its bare URI is the Request-URI
        const char* next_hop = nullptr;  // where the INVITE goes unless the To has a maddr
        uint32_t target_ip = 0;
        int32_t target_port = -1;
        int32_t timeout = 0;  // ring timeout in seconds
        kiv::SipLocalAddress local;
    };
    bool Dial(const DialParams& params);
    // Answers the pending INVITE with 200 and the SDP answer; the ACK is
    // awaited for timeout seconds.
    bool Answer(int32_t timeout);
    // 480 to the pending INVITE.
    bool Reject();
    // A provisional or final response to the pending INVITE; final_sent
    // tells whether a final 3xx-6xx went out.
    bool SendStatusResponse(int32_t status, const char* reason, const char* contact,
                            bool& final_sent);
    // A re-INVITE with a new offer; from_override (may be null) is the new local party.
    bool Refresh(int32_t timeout, const char* from_override);
    // Ends the call in whatever state it is: 480 to an offered call, CANCEL
    // of a ringing outgoing one, BYE (or the 200 to the peer's BYE) of a
    // connected one. An answered one whose ACK has not come keeps resending
    // its 200 and gets its BYE at the ACK, or once the resends run out.
    void Close();
    // A REFER with Refer-To and, for an attended transfer, Replaces (unescaped).
    bool SendRefer(const char* refer_to, const char* replaces) {
        return refer_.SendRefer(refer_to, replaces);
    }
    // The host's answer to a received REFER (256 and 253 when none waits).
    bool AcceptTransfer() { return refer_.AcceptTransfer(); }
    bool RejectTransfer() { return refer_.RejectTransfer(); }
    // The referred call's final status, reported to the peer that referred.
    bool ReportTransferResult(int32_t status, const char* reason) {
        return refer_.ReportTransferResult(status, reason);
    }

    // ---- the peer ----
    // Reads who sent a new INVITE (registered user, line or direct peer).
    void ClassifyPeer(const kiv::SipInbound& in);
    // Hands a remote SDP to the media (empty text does nothing).
    void ApplyRemoteSDP(const char* sdp, kiv::ScratchArena& arena);

    // ---- kiv::SipCallEntry ----
    int32_t CallId() const override { return id_; }
    bool MatchesDialog(const CSIPMessage& message) const override;
    void SetAddresses(uint32_t remote_ip, uint16_t remote_port,
                      const kiv::SipLocalAddress& local) override;
    void ReadParties(const kiv::SipInbound& in) override { ClassifyPeer(in); }
    bool HandleInvite(const kiv::SipInbound& in) override;
    bool OnReInvite(const kiv::SipInbound& in) override;
    void OnUpdate(const kiv::SipInbound& in) override;
    void OnInfo(const kiv::SipInbound& in) override { OnRequestOK(in); }
    int32_t MediaSessionId() const override;
    void OnAck(const kiv::SipInbound& in) override;
    bool OnCancel(const kiv::SipInbound& in) override;
    void OnBye(const kiv::SipInbound& in) override;
    void OnRefer(const kiv::SipInbound& in) override;
    void OnNotify(const kiv::SipInbound& in) override;
    void OnInviteResponse(const kiv::SipInbound& in) override;
    void OnCancelResponse(const kiv::SipInbound& in) override;
    void OnByeResponse(const kiv::SipInbound& in) override;
    void OnInfoResponse(const kiv::SipInbound& in) override;
    void OnReferResponse(const kiv::SipInbound& in) override;
    bool OnNotifyResponse(const kiv::SipInbound& in) override;

    // One 2-s step of the call's BYE timer (after CTick::Tick).
    void TickBye() { bye_.Step(); }
    // The layer's 10-s step of the session timer and its minute's look at the
    // RTP: a connected call whose peer turns out gone ends as a lost call.
    void StepSessionTimer();
    void WatchRtp(int32_t limit_seconds);

    // ---- CTick ----
    void OnRetransmit(int32_t kind, const std::string& text, const std::string& host,
                      int32_t port) override;
    void OnTimeout(int32_t kind) override;
    void OnCountdownEnded() override;

    // ---- accessors ----
    int32_t GetId() const { return id_; }
    const std::string& GetCallIdText() const { return GetCallId(); }
    uint32_t GetRemoteIP() const { return remote_ip_; }
    int32_t GetRemotePort() const { return remote_port_; }
    int32_t GetLineId() const { return line_id_; }
    int32_t GetPeerType() const { return peer_type_; }
    const std::string& GetPeerUserName() const { return peer_user_; }
    int32_t GetRemoteTelephoneEvent() const { return remote_event_payload_; }
    int32_t GetDirection() const { return invite_.Direction(); }
    bool IsActive() const { return active_; }
    const std::string& GetExtData() const { return ext_data_; }
    void SetExtData(const char* text) { ext_data_ = text ? text : ""; }
    const CAudioCodecList& GetAudioCodecList(bool remote) const {
        return remote ? remote_audio_ : local_audio_;
    }
    const CVideoCodecList& GetVideoCodecList(bool remote) const {
        return remote ? remote_video_ : local_video_;
    }
    // A recording leg dials with the recording INVITE and ends with the
    // recording BYE; it keeps the metadata written for both.
    void SetRecordingLeg(bool on);
    bool IsRecordingLeg() const { return recording_leg_; }
    CRecordingMetadata* Metadata() const { return metadata_.get(); }
    // The port of a recording leg's second stream (its second m-line).
    void SetSecondAudioPort(int32_t port) { second_audio_port_ = port; }
    int32_t SecondAudioPort() const { return second_audio_port_; }
    // The room a 180 joins the call to (DialToneToCall); -1 and off clear it.
    void SetEarlyMedia(bool on, int32_t room_id) {
        early_media_ = on;
        early_media_room_ = room_id;
    }
    bool GetEarlyMedia() const { return early_media_; }
    int32_t GetEarlyMediaRoom() const { return early_media_room_; }
    int32_t GetLastError() const { return last_error_; }
    const std::string& GetUserAgent() const { return user_agent_; }
    const std::string& GetContactHost() const { return contact_host_; }
    const std::string& GetMediaAddress() const { return media_address_; }
    int32_t LocalAudioPort() const { return audio_port_; }
    kiv::SipCallPeer Peer() const;
    bool IsHeldByPeer() const { return invite_.IsHeld(); }
    // A final error answer to the call's first INVITE waits for its ACK.
    bool HoldsRefusal() const { return invite_.HoldsRefusal(); }
    // That answer's transaction is over.
    bool RefusalOver() const { return invite_.RefusalOver(); }
    int32_t ByeState() const { return bye_.State(); }
    uint8_t ReferState() const { return refer_.State(); }

    // ---- kept by the pool ----
    bool IsEnded() const { return ended_node_ != nullptr; }
    CKivList<CSIPCall*>::CNode* ended_node_ = nullptr;
    bool reap_mark_ = false;
    bool sweep_mark1_ = false;
    bool sweep_mark2_ = false;
    bool removed_ = false;               // out of the pool, deleted once the pool's tick is done
    kiv::CallAdmission::Ticket ticket_;  // how the admission counts the call

  private:
    friend class CObjBYE;
    friend class CObjCANCEL;
    friend class CObjINVITE;
    friend class CObjREFER;

    kiv::SipServiceContext& Context() const;
    kiv::SipCallEvents& Events() const;
    kiv::SipMediaBridge* Media() const;

    // Where the call's own requests go: the stored remote address once the
    // call sends by address, else the builder's next hop.
    void SendRequest(const char* text, const kiv::SipHop& hop, std::string* host = nullptr,
                     int32_t* port = nullptr);
    // A response goes where the request came from.
    void SendResponse(const char* text, const kiv::ResponseTarget& target);
    // Sends and keeps the text on channel 0 for its retransmissions.
    void SendRequestArmed(int32_t kind, const char* text, const kiv::SipHop& hop);
    void SendResponseArmed(int32_t kind, const char* text, const kiv::ResponseTarget& target);
    // A response to a request of the dialog, without custom headers, to
    // where the request came from; false when it cannot be built.
    bool Respond(const kiv::SipInbound& in, int32_t status, const char* reason);
    bool RespondTo(const CSIPMessage& request, uint32_t ip, uint16_t port, int32_t status,
                   const char* reason, kiv::ScratchArena& arena, const char* lines = nullptr);
    // 200 "OK" without body to an in-dialog UPDATE or INFO.
    void OnRequestOK(const kiv::SipInbound& in);
    // CANCEL of the last INVITE sent.
    bool SendCancel() { return cancel_.SendCancel(); }
    // The Authorization (or, for a proxy, Proxy-Authorization) value that
    // answers the response's challenge to a request of the method and URI,
    // with the call's credentials; false when the challenge does not read.
    bool ChallengeCredentials(const kiv::SipInbound& in, bool proxy, const char* method,
                              const char* uri, const char*& credentials);
    // A dialog the host has closed that is confirmed only afterwards: a 2xx
    // to an INVITE this side gave up (cancelled, or unanswered in time),
    // which is acknowledged first, or this side's 200 that the peer
    // acknowledged, or resent until it timed out, after the close. The dialog
    // exists at the peer, so it is ended with a BYE.
    void EndLateAnswer();
    // A transfer this side asked for has completed: the host hears of the
    // hang-up and the call ends (BYE, or CANCEL while it still rings).
    void HangUpTransferred();
    // OnCallEnded with the reason (none when -1), then the call leaves the
    // pool and is deleted: nothing of it may be touched afterwards.
    void EndAndRemove(int32_t reason);
    // Stops both channels; no REFER pending; not held; no early-media room.
    void ResetTransaction();
    // Stops the call's audio and video streams (they stop on the media
    // thread's next step); the second form returns once they have stopped.
    void StopStreams();
    void StopStreamsAndWait();
    // Whether the call is connected and still the host's.
    bool IsLive() const { return active_ && GetState() == kConnected && !IsEnded(); }
    // The peer is gone: it still gets a BYE, and the host hears of a lost call.
    void EndDeadCall();
    bool Fail(int32_t code) {
        last_error_ = code;
        return false;
    }

    CSIPCallPool& pool_;
    CObjBYE bye_;
    CObjREFER refer_;
    CObjINVITE invite_;
    CObjCANCEL cancel_;
    kiv::CallLiveness liveness_;
    CVideoCodecList local_video_;
    CVideoCodecList remote_video_;
    CAudioCodecList local_audio_;
    CAudioCodecList remote_audio_;
    uint32_t remote_ip_ = 0;  // network order
    int32_t remote_port_ = -1;
    bool send_by_address_ = false;
    int32_t last_error_ = 0;
    int32_t nonce_count_ = 0;
    int32_t remote_event_payload_ = -1;
    std::string auth_user_;
    std::string auth_password_;
    std::string media_address_;
    int32_t audio_port_ = -1;
    int32_t video_port_ = -1;
    int32_t line_id_ = -1;
    std::string peer_user_;
    int32_t early_media_room_ = -1;
    bool early_media_ = false;
    bool active_ = false;
    bool offered_ = false;  // the host has heard of the call
    std::string contact_host_;
    int32_t id_;
    bool final_allowed_ = true;
    bool sent_100_ = false;
    bool sent_180_ = false;
    bool sent_183_ = false;
    int32_t peer_type_ = kPeerUnknown;
    bool recording_leg_ = false;
    std::unique_ptr<CRecordingMetadata> metadata_;
    int32_t second_audio_port_ = -1;
    std::string ext_data_;
    std::string user_agent_;
};
