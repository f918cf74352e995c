// The entry points through which the layer's dispatch, timers and event
// raising reach the services of the layer: registrar and user directory,
// lines, calls, chat, subscriptions, busy lamp, NOTIFY tracking, pending
// requests, INFO digits, recording pairs and the media bridge.
//
// The layer owns one object per service (SipServiceSet). A service that is
// not there is treated as owning nothing: the dispatch then gives the answer
// it gives when no service matches (see CSIPLayerObject::DispatchRequest),
// and never reports success for it. A service reaches the layer only through
// the context and events interface it is built with (SipServiceContext.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ScratchArena.h"

class CAudioCodecList;
class CSIPMessage;
class CUserObject;  // a registered user's account with its binding
class CLineObject;  // a configured line
class CVideoCodecList;

namespace kiv {

// The address and port this server advertises towards a peer.
struct SipLocalAddress {
    char host[64] = {};
    int32_t port = 0;
};

// One received message being handled, with where it came from.
struct SipInbound {
    CSIPMessage& message;
    const char* text;      // the datagram as received (NUL-terminated)
    uint32_t source_ip;    // network byte order
    uint16_t source_port;  // host byte order
    ScratchArena& arena;   // the datagram's arena
};

// What a call keeps of the line it runs through.
struct SipLineAccount {
    int32_t line_id = -1;
    std::string contact_host;  // the line's host
    std::string auth_user;
    std::string auth_password;
};

// A registration accepted by the registrar, as the user directory stores it.
struct SipBinding {
    const char* user = nullptr;
    const char* contact_host = nullptr;
    int32_t contact_port = 0;
    uint32_t source_ip = 0;
    uint16_t source_port = 0;
    const char* call_id = nullptr;
    int32_t expires = 0;
};

// Every service hears the layer's periodic timers (ids 201 to 206) in the
// order the layer gives.
class SipService {
  public:
    virtual ~SipService() = default;
    virtual void OnLayerTimer(uint32_t /*timer_id*/) {}
};

// One SIP call, as the dispatch hands it messages of its dialog.
class SipCallEntry {
  public:
    virtual int32_t CallId() const = 0;
    // Whether a message belongs to the call's dialog: a request whose From
    // tag is the peer's and whose To tag is this side's (only the INVITE that
    // makes the dialog, its CANCEL and ACK may come without a To tag); a
    // response whose From tag is this side's. The dispatch hands the call
    // nothing else of its Call-ID.
    virtual bool MatchesDialog(const CSIPMessage& message) const = 0;
    // Sender and local address of a new incoming call.
    virtual void SetAddresses(uint32_t remote_ip, uint16_t remote_port,
                              const SipLocalAddress& local) = 0;
    // Reads the parties of a new INVITE; the peer class comes from ClassifySender.
    virtual void ReadParties(const SipInbound& in) = 0;
    // A new INVITE; false when the call refuses it (the call is then removed).
    virtual bool HandleInvite(const SipInbound& in) = 0;
    // An INVITE on the call's dialog; false when the call refused it before
    // the host ever heard of the call (the call is then removed).
    virtual bool OnReInvite(const SipInbound& in) = 0;
    virtual void OnUpdate(const SipInbound& in) = 0;
    virtual void OnInfo(const SipInbound& in) = 0;
    // The call's media session, -1 when it has none.
    virtual int32_t MediaSessionId() const = 0;
    virtual void OnAck(const SipInbound& in) = 0;
    // False when the CANCEL matches no transaction of the call (the layer
    // then answers it 481).
    virtual bool OnCancel(const SipInbound& in) = 0;
    virtual void OnBye(const SipInbound& in) = 0;
    virtual void OnRefer(const SipInbound& in) = 0;
    virtual void OnNotify(const SipInbound& in) = 0;
    virtual void OnInviteResponse(const SipInbound& in) = 0;
    virtual void OnCancelResponse(const SipInbound& in) = 0;
    virtual void OnByeResponse(const SipInbound& in) = 0;
    virtual void OnInfoResponse(const SipInbound& in) = 0;
    virtual void OnReferResponse(const SipInbound& in) = 0;
    // True when the response answers a NOTIFY of this call (transfer progress).
    virtual bool OnNotifyResponse(const SipInbound& in) = 0;

  protected:
    ~SipCallEntry() = default;
};

class SipCallService : public SipService {
  public:
    // The call whose Call-ID text matches, or null.
    virtual SipCallEntry* FindCall(const char* call_id) = 0;
    // Null when no call id can be had.
    virtual SipCallEntry* FindOrCreateCall(const char* call_id, bool& created) = 0;
    // The call of an INVITE: the known call of its Call-ID, or a new one when
    // the INVITE may have one; null when it was refused (and answered).
    virtual SipCallEntry* AdmitInvite(const SipInbound& in, bool& created);
    virtual void RemoveCall(SipCallEntry* call) = 0;
    virtual void RemoveCallById(int32_t call_id) = 0;
    virtual int32_t FindCallIdByCallIdText(const char* call_id) = 0;
    virtual int32_t CallCount() const = 0;
};

class SipRegistrarService : public SipService {
  public:
    virtual void OnRequestREGISTER(const SipInbound& in, const SipLocalAddress& local) = 0;
    // A registered user of that name whose binding is at that source, or null.
    virtual CUserObject* FindBinding(const char* user, uint32_t ip, uint16_t port) = 0;

    // The user directory. A registrar that keeps no accounts finds none and
    // refuses to add them.
    virtual CUserObject* FindUser(const char* /*user*/) { return nullptr; }
    virtual bool AddUser(const char* /*user*/, const char* /*password*/) { return false; }
    virtual void RemoveUser(const char* /*user*/) {}
    // The expiry granted to REGISTER requests that ask for one (-1: what they ask).
    virtual void SetExpiry(int32_t /*expiry*/) {}
    // The host's answers to a pending REGISTER; each gives 0 or the error code.
    static constexpr int32_t kNoSuchRegistration = 231;
    virtual int32_t AcceptRegister(int32_t /*reg_id*/) { return kNoSuchRegistration; }
    virtual int32_t AuthRegister(int32_t /*reg_id*/) { return kNoSuchRegistration; }
    virtual int32_t RejectRegister(int32_t /*reg_id*/, int32_t /*status*/, const char* /*reason*/) {
        return kNoSuchRegistration;
    }
};

// A line as the host configures it.
struct SipLineConfig {
    int32_t line_id = -1;
    const char* user_name = nullptr;  // the auth user stands for an empty one
    const char* auth_user = nullptr;
    const char* auth_password = nullptr;
    const char* display_name = nullptr;  // the user name stands for an empty one
    const char* realm = nullptr;
    const char* proxy = nullptr;
    const char* outbound_proxy = nullptr;
};

// Where a line's REGISTERs go and what they advertise.
struct SipLineTarget {
    const char* proxy_host = nullptr;
    int32_t proxy_port = 0;
    SipLocalAddress local;
};

class SipLineService : public SipService {
  public:
    static constexpr int32_t kNoSuchLine = 226;

    // ---- the lines the host configured; each gives 0 or an error code ----
    virtual int32_t AddLine(const SipLineConfig& /*line*/) { return kNoSuchLine; }
    // Drops the line and its registration; no un-REGISTER, no event.
    virtual void RemoveLine(int32_t /*line_id*/) {}
    virtual const CLineObject* FindLineById(int32_t /*line_id*/) { return nullptr; }
    // A fresh REGISTER exchange, replacing the line's registration.
    virtual int32_t RegisterLine(int32_t /*line_id*/, int32_t /*expiry*/,
                                 const SipLineTarget& /*target*/) {
        return kNoSuchLine;
    }
    // The un-REGISTER of the line's registration.
    virtual int32_t UnRegisterLine(int32_t /*line_id*/, const SipLineTarget& /*target*/) {
        return kNoSuchLine;
    }
    // Registrations end without a word (the layer stops).
    virtual void DropRegistrations() {}

    // The proxy address text of a line; false when there is no such line.
    virtual bool LineProxy(int32_t /*line_id*/, std::string& /*proxy*/) { return false; }
    virtual void OnResponseREGISTER(const SipInbound& in) = 0;
    // The line a request came through: a line whose provider is at the
    // source; the user tells lines of one provider apart.
    virtual CLineObject* FindLine(const char* user, uint32_t ip, uint16_t port) = 0;
    // The account of a line, as a call through it keeps it; false when the
    // line is gone.
    virtual bool DescribeLine(const CLineObject* /*line*/, SipLineAccount& /*out*/) {
        return false;
    }
    // Stores the provider address; false when the line no longer exists.
    virtual bool SetProviderAddress(int32_t line_id, uint32_t ip, uint16_t port) = 0;
    virtual void RemoveRegistration(int32_t line_id) = 0;
};

class SipChatMessageService : public SipService {
  public:
    virtual void OnRequestMESSAGE(const SipInbound& in, const SipLocalAddress& local) = 0;
    virtual void OnResponseMESSAGE(const SipInbound& in) = 0;
};

class SipChatSubscriptionService : public SipService {
  public:
    virtual void OnRequestSUBSCRIBE(const SipInbound& in, const SipLocalAddress& local) = 0;
    virtual void OnRequestNOTIFY(const SipInbound& in) = 0;
    virtual void OnResponseSUBSCRIBE(const SipInbound& in) = 0;
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
};

class SipBusyLampService : public SipService {
  public:
    virtual void OnRequestSUBSCRIBE(const SipInbound& in, CUserObject* binding,
                                    const SipLocalAddress& local) = 0;
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    virtual void UserOnline(const char* user) = 0;
    virtual void UserOffline(const char* user) = 0;
    virtual void CallStarted(int32_t call_id, const char* user) = 0;
    virtual void CallConnected(int32_t call_id, const char* user) = 0;
    // The call has ended (any call: one the busy lamp does not count is ignored).
    virtual void CallEnded(int32_t /*call_id*/) {}
    // The state a watched user's watchers are to be sent; false when the
    // user has no watchers.
    virtual bool SendStatus(const char* from_user, const char* to_user, int32_t state) = 0;
};

class SipNotifyTracker : public SipService {
  public:
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    virtual void Clear() = 0;
};

class SipPendingRequests : public SipService {
  public:
    virtual bool OnResponseNOTIFY(const SipInbound& in) = 0;
    // Tracks a request sent outside any dialog and sends it; its id.
    virtual int32_t Add(const char* /*call_id*/, const char* /*text*/, uint32_t /*ip*/,
                        uint16_t /*port*/) {
        return -1;
    }
};

class SipInfoDigitService : public SipService {
  public:
    virtual void ReadInfo(const SipInbound& in, int32_t session_id, int32_t call_id) = 0;
};

class SipRecordingPairs : public SipService {
  public:
    // The recorded call whose recording leg this call is, -1 when none.
    virtual int32_t RecordedCallOf(int32_t leg_call_id) = 0;
    // Undoes the media fork and closes the recording leg.
    virtual void Dissolve(int32_t leg_call_id) = 0;
    virtual void Clear() = 0;
    // Pairs a recorded call with its new recording leg (an older leg of the
    // call ends first) and forks the call's audio to it; 0, or the media
    // bridge's code when the fork cannot be made (nothing is paired then).
    virtual int32_t Pair(int32_t /*recorded_call_id*/, int32_t /*leg_call_id*/) { return kNoFork; }
    // The host closed a call, or a call object is gone: a pair it belongs
    // to ends (a leg that is still there is closed).
    virtual void OnCallClosed(int32_t /*call_id*/) {}
    virtual void OnCallRemoved(int32_t /*call_id*/) {}
    // The server hung the leg up: its dialog ends, the pair stays.
    virtual void OnLegHungup(int32_t /*leg_call_id*/) {}

    // The code of a pairing without a media bridge (as for an unknown id).
    static constexpr int32_t kNoFork = 251;
};

// The SIP layer's only road to the media engine. Everything is named by the
// layer's ids: calls by the SIP call's id, conference rooms and loaded waves
// by ids the bridge draws. The first five operations are what the dispatch
// and the event raising use; the others serve the calls and the layer's
// room, wave and recording operations. A bridge that does not override them
// has no media engine behind it: it knows no id, so each fails as for an
// unknown id (error 251) and does nothing.
class SipMediaBridge : public SipService {
  public:
    static constexpr int32_t kUnknownId = 251;

    // 0 when started, else the error code of the failure.
    virtual int32_t Start(int32_t workers, const char* rtp_ip, int32_t rtp_port) = 0;
    virtual void Stop() = 0;
    virtual void ReleaseCallMedia(int32_t call_id) = 0;
    virtual void SuspendMediaChecks(int32_t call_id) = 0;
    virtual void ResumeMediaChecks(int32_t call_id) = 0;

    // The code of the last failed operation (250 no id left, 251 unknown id,
    // or the media engine's code).
    virtual int32_t GetErrorCode() const { return kUnknownId; }
    // The RTP port range and the check for calls whose RTP has stopped
    // (period in seconds).
    virtual bool SetPortRangeRTP(int32_t /*first*/, int32_t /*last*/) { return false; }
    virtual void SetVoiceLostTimer(bool /*enable*/, int32_t /*seconds*/) {}
    // How many RTP packets the call's audio socket has taken so far; false
    // when the call has no media.
    virtual bool RtpPacketsTaken(int32_t /*call_id*/, uint32_t& /*count*/) { return false; }

    // ---- a call's media ----
    // True when the call's media exist or were made.
    virtual bool CreateCallMedia(int32_t /*call_id*/) { return false; }
    // The call's ports, allocated on first use (video port -1 unless asked).
    virtual bool OpenCallPorts(int32_t /*call_id*/, bool /*video*/, int32_t* /*audio_port*/,
                               int32_t* /*video_port*/) {
        return false;
    }
    // Remote address in network order; leg 0 or 1 (the m-line of a recording).
    virtual void StartAudio(int32_t /*call_id*/, int32_t /*leg*/, uint32_t /*remote_ip*/,
                            int32_t /*remote_port*/, const CAudioCodecList& /*codecs*/,
                            int32_t /*event_payload_type*/) {}
    virtual void StopAudio(int32_t /*call_id*/) {}
    virtual void StartVideo(int32_t /*call_id*/, uint32_t /*remote_ip*/, int32_t /*remote_port*/,
                            const CVideoCodecList& /*local*/,
                            const CVideoCodecList& /*negotiated*/) {}
    virtual void StopVideo(int32_t /*call_id*/) {}
    // Stops both streams and returns once nothing of the call goes out any
    // more (StopAudio and StopVideo take effect on the media thread later).
    virtual void StopStreamsAndWait(int32_t call_id) {
        StopAudio(call_id);
        StopVideo(call_id);
    }
    // Type 0 telephone events, 1 in-band tones.
    virtual bool SendDigit(int32_t /*type*/, int32_t /*call_id*/, int32_t /*digit*/) {
        return false;
    }
    virtual bool DetectDigitRFC2833Call(int32_t /*call_id*/, bool /*enable*/) { return false; }
    virtual bool DetectDigitInbandCall(int32_t /*call_id*/, bool /*enable*/) { return false; }
    // Codec numbers; -1 before any and for an unknown call.
    virtual int32_t GetTxCodec(int32_t /*call_id*/) { return -1; }
    virtual int32_t GetRxCodec(int32_t /*call_id*/) { return -1; }
    virtual bool DetectAMD(int32_t /*call_id*/, bool /*enable*/, int32_t /*analysis_ms*/,
                           int32_t /*silence_ms*/, int32_t /*silence_count*/) {
        return false;
    }
    virtual bool MuteVoice(int32_t /*call_id*/, bool /*mute_sending*/, bool /*mute_receiving*/) {
        return false;
    }
    virtual void SuspendCallMedia(int32_t /*call_id*/, int32_t /*suspend*/, int32_t /*second*/) {}
    virtual bool LinkRecordingLeg(bool /*link*/, int32_t /*recorded_call_id*/,
                                  int32_t /*leg_call_id*/) {
        return false;
    }
    virtual bool SetCallVoiceType(int32_t /*call_id*/, int32_t /*voice_type*/) { return false; }

    // ---- conference rooms ----
    // The new room's id, or -1.
    virtual int32_t OpenRoom() { return -1; }
    virtual void CloseRoom(int32_t /*room_id*/) {}
    // True for any id of a room or a wave.
    virtual bool RoomExists(int32_t /*id*/) const { return false; }
    // The room the call is in, or -1.
    virtual int32_t GetCallRoom(int32_t /*call_id*/) { return -1; }
    // Voice types 100, 101, 102.
    virtual bool AddCallToRoom(int32_t /*room_id*/, int32_t /*call_id*/, int32_t /*voice_type*/) {
        return false;
    }
    virtual void RemoveCallFromRoom(int32_t /*call_id*/) {}
    virtual bool DetectDigitRFC2833Room(int32_t /*room_id*/, bool /*enable*/) { return false; }
    virtual bool DetectDigitInbandRoom(int32_t /*room_id*/, bool /*enable*/) { return false; }

    // ---- waves and recording; -1 stands for no wave, room or call ----
    // The new wave's id, or -1.
    virtual int32_t LoadWave(const char* /*file_name*/, const uint8_t* /*pcm*/,
                             int32_t /*pcm_length*/) {
        return -1;
    }
    virtual bool UnloadWave(int32_t /*wave_id*/) { return false; }
    virtual bool PlayWaveStart(int32_t /*wave_id*/, int32_t /*room_id*/, int32_t /*call_id*/,
                               bool /*loop*/, int32_t /*start_position*/) {
        return false;
    }
    virtual bool PlayWaveStop(int32_t /*wave_id*/, int32_t /*room_id*/, int32_t /*call_id*/) {
        return false;
    }
    virtual bool PlayWaveSetVolume(int32_t /*wave_id*/, int32_t /*room_id*/, int32_t /*call_id*/,
                                   int32_t /*volume*/) {
        return false;
    }
    virtual bool PlayWaveSetModeType(int32_t /*call_id*/, int32_t /*mode*/) { return false; }
    // An empty file name records to OnRecordedPCM events.
    virtual bool RecordRoomStart(const char* /*file_name*/, int32_t /*room_id*/) { return false; }
    virtual void RecordRoomStop(int32_t /*room_id*/) {}
    virtual void RecordRoomPause(bool /*pause*/, int32_t /*room_id*/) {}
    virtual bool RecordCallStart(const char* /*file_name*/, int32_t /*call_id*/) { return false; }
    virtual bool RecordCallStop(int32_t /*call_id*/) { return false; }
    virtual bool RecordCallPause(bool /*pause*/, int32_t /*call_id*/) { return false; }
};

struct SipServiceSet {
    std::unique_ptr<SipCallService> calls;
    std::unique_ptr<SipRegistrarService> registrar;
    std::unique_ptr<SipLineService> lines;
    std::unique_ptr<SipChatMessageService> chat_messages;
    std::unique_ptr<SipChatSubscriptionService> chat_subscriptions;
    std::unique_ptr<SipBusyLampService> busy_lamp;
    std::unique_ptr<SipNotifyTracker> notify_tracker;
    std::unique_ptr<SipPendingRequests> pending_requests;
    std::unique_ptr<SipInfoDigitService> info_digits;
    std::unique_ptr<SipRecordingPairs> recording_pairs;
    std::unique_ptr<SipMediaBridge> media;
};

}  // namespace kiv
