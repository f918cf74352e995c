// CMediaLayer: the SIP layer's one bridge to the media engine.
//
// It derives the media engine's entrance (CMediaObjectLib), so it owns the
// media core, and gives the layer what the entrance lacks: numeric ids for
// everything the layer names, mapped to the media engine's objects. A media
// call carries the id of its SIP call; conference rooms and loaded waves
// share one id space, drawn here (MediaIdCounter), so a room and a wave never
// share an id. An operation on an id the bridge does not hold fails with 251
// unless it is one that simply does nothing for it; the media engine's own
// failures leave its code. The five media events come back with objects,
// which the reverse map turns into ids for the layer (kiv::SipMediaEvents).
//
// Waves and recordings are the media engine's: a wave id names a loaded
// wave until it is unloaded (the wave itself goes when no call plays it any
// more), and the media engine's own failures leave their codes (206 to 211).
// Everything runs on the engine thread, the thread that opened it.
#pragma once

#include <cstdint>
#include <string>

#include "IdCounter.h"
#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/media/MediaObjectLib.h"

namespace kiv {

// The ids of rooms and waves (IdCounter), from a random 16-bit start.
class MediaIdCounter : public IdCounter {
  public:
    // The start used when the random one is 0.
    static constexpr uint32_t kZeroStart = 1309;
    explicit MediaIdCounter(uint32_t start) : IdCounter(start, kZeroStart) {}
};

}  // namespace kiv

class CMediaLayer : public CMediaObjectLib, public kiv::SipMediaBridge {
  public:
    static constexpr uint32_t kMapBuckets = 32768;
    static constexpr int32_t kNoFreeId = 250;

    // Events go to the layer through events, which outlives the bridge.
    explicit CMediaLayer(kiv::SipMediaEvents& events);
    ~CMediaLayer() override;

    // ---- start and stop ----
    // Starts the media engine (after stopping it, with every object it held);
    // false with the media engine's code.
    bool Open(int32_t thread_count, const std::string& rtp_listen_ip, int32_t rtp_start_port);
    // Stops the media engine: every call, room and wave goes.
    void Close();
    int32_t Start(int32_t workers, const char* rtp_ip, int32_t rtp_port) override;
    void Stop() override { Close(); }
    int32_t GetErrorCode() const override { return last_error_; }
    bool SetPortRangeRTP(int32_t first, int32_t last) override;
    // Seconds below 1 count as 1.
    void SetVoiceLostTimer(bool enable, int32_t seconds) override;

    // ---- calls ----
    bool CreateCallMedia(int32_t call_id) override;
    void ReleaseCallMedia(int32_t call_id) override;
    bool OpenCallPorts(int32_t call_id, bool video, int32_t* audio_port,
                       int32_t* video_port) override;
    void StartAudio(int32_t call_id, int32_t leg, uint32_t remote_ip, int32_t remote_port,
                    const CAudioCodecList& codecs, int32_t event_payload_type) override;
    void StopAudio(int32_t call_id) override;
    void StartVideo(int32_t call_id, uint32_t remote_ip, int32_t remote_port,
                    const CVideoCodecList& local, const CVideoCodecList& negotiated) override;
    void StopVideo(int32_t call_id) override;
    void StopStreamsAndWait(int32_t call_id) override;
    // An unknown call fails without an error code.
    bool SendDigit(int32_t type, int32_t call_id, int32_t digit) override;
    bool DetectDigitRFC2833Call(int32_t call_id, bool enable) override;
    bool DetectDigitInbandCall(int32_t call_id, bool enable) override;
    int32_t GetTxCodec(int32_t call_id) override;
    int32_t GetRxCodec(int32_t call_id) override;
    bool DetectAMD(int32_t call_id, bool enable, int32_t analysis_ms, int32_t silence_ms,
                   int32_t silence_count) override;
    bool MuteVoice(int32_t call_id, bool mute_sending, bool mute_receiving) override;
    void SuspendCallMedia(int32_t call_id, int32_t suspend, int32_t second) override;
    // The dispatch suspends a call's media checks on BYE and resumes them
    // when the call connects.
    void SuspendMediaChecks(int32_t call_id) override { SuspendCallMedia(call_id, 1, 0); }
    bool RtpPacketsTaken(int32_t call_id, uint32_t& count) override;
    void ResumeMediaChecks(int32_t call_id) override { SuspendCallMedia(call_id, 0, 0); }
    bool LinkRecordingLeg(bool link, int32_t recorded_call_id, int32_t leg_call_id) override;
    bool SetCallVoiceType(int32_t call_id, int32_t voice_type) override;

    // ---- rooms ----
    int32_t OpenRoom() override;
    void CloseRoom(int32_t room_id) override;
    bool RoomExists(int32_t id) const override;
    int32_t GetCallRoom(int32_t call_id) override;
    bool AddCallToRoom(int32_t room_id, int32_t call_id, int32_t voice_type) override;
    void RemoveCallFromRoom(int32_t call_id) override;
    bool DetectDigitRFC2833Room(int32_t room_id, bool enable) override;
    bool DetectDigitInbandRoom(int32_t room_id, bool enable) override;

    // ---- waves and recording ----
    int32_t LoadWave(const char* file_name, const uint8_t* pcm, int32_t pcm_length) override;
    // False for an unknown wave, without an error code.
    bool UnloadWave(int32_t wave_id) override;
    bool PlayWaveStart(int32_t wave_id, int32_t room_id, int32_t call_id, bool loop,
                       int32_t start_position) override;
    bool PlayWaveStop(int32_t wave_id, int32_t room_id, int32_t call_id) override;
    bool PlayWaveSetVolume(int32_t wave_id, int32_t room_id, int32_t call_id,
                           int32_t volume) override;
    bool PlayWaveSetModeType(int32_t call_id, int32_t mode) override;
    bool RecordRoomStart(const char* file_name, int32_t room_id) override;
    void RecordRoomStop(int32_t room_id) override;
    void RecordRoomPause(bool pause, int32_t room_id) override;
    bool RecordCallStart(const char* file_name, int32_t call_id) override;
    bool RecordCallStop(int32_t call_id) override;
    bool RecordCallPause(bool pause, int32_t call_id) override;

    // ---- the media engine's events ----
    void OnPlayWaveDone(CPlayWaveFile* wave, CSessionPoolObject* session,
                        CCallPoolObject* call) override;
    void OnDigitDetected(CSessionPoolObject* session, CCallPoolObject* call,
                         int32_t digit) override;
    // Releases the call's media, then reports the call lost.
    void OnVoiceLost(CCallPoolObject* call) override;
    void OnDetectedAMD(CCallPoolObject* call, bool is_human) override;
    void OnRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                       int32_t length) override;

    // The media call of an id, null when the bridge holds none.
    CCallPoolObject* FindCall(int32_t call_id) const;
    // The id counter of rooms and waves.
    kiv::MediaIdCounter& Ids() { return ids_; }

  private:
    // A room or a wave under its id.
    struct MediaEntry {
        CSessionPoolObject* room = nullptr;
        CPlayWaveFile* wave = nullptr;
    };

    CSessionPoolObject* FindRoom(int32_t room_id) const;
    CPlayWaveFile* FindWave(int32_t wave_id) const;
    // The wave of an id where -1 stands for none: false (251) for an unknown id.
    bool OptionalWave(int32_t wave_id, CPlayWaveFile** wave);
    // The id of a call, room or wave object; -1 when it has none.
    int32_t IdOf(const void* object) const;
    // -1 as "none", any other id must be known: false (251) otherwise.
    bool OptionalTargets(int32_t room_id, int32_t call_id);
    bool Fail(int32_t code) {
        last_error_ = code;
        return false;
    }
    bool FailMedia();
    void ClearMaps();

    kiv::SipMediaEvents& events_;
    int32_t last_error_ = 0;
    kiv::MediaIdCounter ids_;
    CKivHash<int32_t, int32_t, CCallPoolObject*> calls_{kMapBuckets};
    CKivHash<int32_t, int32_t, MediaEntry> objects_{kMapBuckets};
    CKivHash<const void*, const void*, int32_t> reverse_{kMapBuckets};
};
