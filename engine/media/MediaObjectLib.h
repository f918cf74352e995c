// The one entrance to the media engine. The SIP layer's media bridge derives
// from it, calls its operations on the engine thread with call and session
// objects, and overrides the five event slots to hear back (on the engine
// thread too).
//
// Work on calls and sessions that belong to a media thread is packed into
// media commands for that thread; a call that belongs to no thread yet is
// worked on directly. Every failing operation leaves its error code in the
// core, read with GetLastError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"

class CCallPoolObject;
class CMediaObject;
class CPlayWaveFile;
class CSessionPoolObject;

class CMediaObjectLib {
  public:
    // DTMF types of SendDigitDTMF.
    static constexpr int32_t kDtmfTelephoneEvent = 0;
    static constexpr int32_t kDtmfInband = 1;
    // Error codes of the wave and recording operations.
    static constexpr int32_t kNoWriter = 206;
    static constexpr int32_t kUnknownWave = 209;
    static constexpr int32_t kNoMediaThread = 211;

    CMediaObjectLib();
    virtual ~CMediaObjectLib();
    CMediaObjectLib(const CMediaObjectLib&) = delete;
    CMediaObjectLib& operator=(const CMediaObjectLib&) = delete;

    // The event slots, empty here.
    virtual void OnPlayWaveDone(CPlayWaveFile* /*wave*/, CSessionPoolObject* /*session*/,
                                CCallPoolObject* /*call*/) {}
    virtual void OnDigitDetected(CSessionPoolObject* /*session*/, CCallPoolObject* /*call*/,
                                 int32_t /*digit*/) {}
    virtual void OnVoiceLost(CCallPoolObject* /*call*/) {}
    virtual void OnDetectedAMD(CCallPoolObject* /*call*/, bool /*is_human*/) {}
    // The block is the implementer's.
    virtual void OnRecordedPCM(int32_t /*session_id*/, int32_t /*call_id*/,
                               std::unique_ptr<uint8_t[]> /*pcm*/, int32_t /*length*/) {}

    // Starts the media engine: thread count, RTP listen IP text and RTP start
    // port (-1: random ports). Errors 202, 203.
    bool Open(int32_t thread_count, const std::string& listen_ip, int32_t start_port);
    int32_t GetLastError() const;
    // Stops the media engine; every call and session is deleted.
    void Stop();
    CMediaObject* GetCore() const { return core_.get(); }

    // The RTP port range of the allocator.
    void SetListenPortRangeRTP(int32_t first, int32_t last);
    // Arms the RTP-loss check with its period (in ms), or stops it.
    void SetVoiceLostTimer(bool enable, uint32_t period_ms);

    CSessionPoolObject* CreateSession(int32_t session_id);
    void CloseSession(CSessionPoolObject* session);
    CCallPoolObject* CreateCall(int32_t call_id);
    void CloseCall(CCallPoolObject* call);
    // The call's ports, allocated on first use; false with error 200 when a
    // needed port cannot be bound.
    bool OpenCallPorts(CCallPoolObject* call, bool video, std::string* listen_ip,
                       int32_t* audio_port, int32_t* video_port);
    // Error 204 when the session's thread does not take the call.
    bool AddCallToSession(CSessionPoolObject* session, CCallPoolObject* call, int32_t voice_type);
    void RemoveCallFromSession(CCallPoolObject* call);
    CSessionPoolObject* GetCallSession(CCallPoolObject* call);
    void SetCallVoiceType(CCallPoolObject* call, int32_t voice_type);

    // Remote IP in network order.
    void StartAudioStream(CCallPoolObject* call, int32_t leg_index, uint32_t remote_ip,
                          int32_t remote_port, const CAudioCodecList& codecs,
                          int32_t event_payload_type);
    void StopAudioStream(CCallPoolObject* call);
    void StartVideoStream(CCallPoolObject* call, uint32_t remote_ip, int32_t remote_port,
                          const CVideoCodecList& local, const CVideoCodecList& negotiated);
    void StopVideoStream(CCallPoolObject* call);

    bool DetectDigitRFC2833(CSessionPoolObject* session, CCallPoolObject* call, bool flag);
    bool DetectDigitInband(CSessionPoolObject* session, CCallPoolObject* call, bool flag);
    // Type 0 sends telephone events, type 1 in-band tones; error 211 when
    // the call has no media thread, 235 for another type.
    bool SendDigitDTMF(int32_t type, CCallPoolObject* call, int32_t digit);
    // Configures the call's answering-machine detection (synchronously on
    // its media thread); always true.
    bool DetectAMD(CCallPoolObject* call, bool enable, int32_t analysis_ms, int32_t silence_ms,
                   int32_t silence_count);
    void MuteVoice(CCallPoolObject* call, bool mute_sending, bool mute_receiving);
    void SuspendCallMedia(CCallPoolObject* call, int32_t suspend, int32_t second);
    int32_t GetTxCodec(CCallPoolObject* call) const;
    int32_t GetRxCodec(CCallPoolObject* call) const;

    // flag 1 links the recorded call and its recording leg (the recorded
    // call forks its RTP to the leg); flag 0 undoes both. True.
    bool LinkRecordingLeg(bool flag, CCallPoolObject* recorded, CCallPoolObject* leg);

    // ---- waves ----
    // From memory when a block and a non-zero length are given, else from
    // the file; registered on every media thread. Null with 206, 207 or 208.
    CPlayWaveFile* LoadWave(const std::string& file_name, const uint8_t* pcm, int32_t length);
    // The wave goes once no call plays it any more.
    void UnLoadWave(CPlayWaveFile* wave);
    // On the session (all its calls) when one is given, else on the call.
    // False with 209 without a wave to start, 211 without a session or call
    // that belongs to a media thread.
    bool PlayWaveStart(CPlayWaveFile* wave, CSessionPoolObject* session, CCallPoolObject* call,
                       bool loop, int32_t start_position);
    // A null wave stands for every wave.
    bool PlayWaveStop(CPlayWaveFile* wave, CSessionPoolObject* session, CCallPoolObject* call);
    bool PlayWaveSetVolume(CPlayWaveFile* wave, CSessionPoolObject* session, CCallPoolObject* call,
                           int32_t volume);
    // Play mode 1 mixes the wave into the conversation; any other sends the wave alone.
    bool PlayWaveSetModeType(CCallPoolObject* call, int32_t mode);

    // ---- recording ----
    // Into a WAV file, or with an empty name into OnRecordedPCM events.
    // False with 206 when no writer opens (the file cannot be opened or
    // created, is held by another recording, or is a file this engine
    // cannot append to), with 211 for a session without a media thread.
    bool RecordWaveStartToSession(const std::string& file_name, CSessionPoolObject* session);
    void RecordWaveStopToSession(CSessionPoolObject* session);
    bool RecordWavePauseToSession(bool pause, CSessionPoolObject* session);
    bool RecordWaveStartToCall(const std::string& file_name, CCallPoolObject* call);
    void RecordWaveStopToCall(CCallPoolObject* call);
    void RecordWavePauseToCall(bool pause, CCallPoolObject* call);

  private:
    bool DetectDigit(int32_t command, CSessionPoolObject* session, CCallPoolObject* call,
                     bool flag);
    // Posts a wave command to the session's thread or the call's.
    bool PostWaveCommand(int32_t command, CPlayWaveFile* wave, CSessionPoolObject* session,
                         CCallPoolObject* call, bool loop, int32_t start_position, int32_t volume);

    std::unique_ptr<CMediaObject> core_;
};
