// Wave playback on one call: the waves playing on it, their cursors,
// looping and volume, and its 10 ms step, which sends the wave audio through
// the call's send arbitration.
//
// A lone wave at volume 0 goes out as the cached encoded frames of the
// transmit codec (no encoding per call); a wave with a volume, several waves
// mixed, or play mode 1 (the wave mixed with the conversation audio held back
// meanwhile) go the PCM path: 10 ms blocks are gathered into frames of the
// transmit codec. While any wave plays in another mode than 1, the call's
// received audio no longer reaches its session.
//
// CCallPlayWavePool is a media thread's list of the players that hold at
// least one wave; its step runs every listed player.
//
// Everything here runs on the call's media thread.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/frame/KivHash.h"
#include "engine/media/RingBuffer.h"
#include "engine/media/codecs/AudioCodecPool.h"

class CPlayWave;

// One wave on one call.
class CCallPlayWaveData {
  public:
    static constexpr int32_t kStepBytes = 160;
    static constexpr int32_t kEnded = -1;

    CCallPlayWaveData(CPlayWave* wave, bool loop) : wave_(wave), loop_(loop) {}

    // A start position in bytes: below 0 is 0, else rounded down to whole
    // 10 ms steps, and 0 when not inside the wave. Playing again from there.
    void SetStart(int32_t position);
    // 10 ms on; at the end: the cursor ends (kEnded), or goes back to 0 when looping.
    void Advance();
    // 160 bytes at the cursor with the volume applied, then Advance; false once ended.
    bool ReadPcm(uint8_t* output);
    // The cached frame of the codec at the cursor (only where a frame of the
    // codec begins; *frame stays null elsewhere), then Advance; false once ended.
    bool ReadEncoded(int32_t codec, const uint8_t** frame, int32_t* frame_length);
    // -100..100; 0 leaves the wave unchanged, -100 is silence. Values above
    // 100 are 100, values below -100 are -100.
    void SetVolume(int32_t volume);
    void Rewind() { cursor_ = 0; }

    // The gain of a volume, as single-precision arithmetic gives it.
    static float Gain(int32_t volume);
    // Each sample times the gain, truncated toward zero and saturated.
    static void ApplyGain(float gain, int16_t* samples, int32_t count);

    CPlayWave* GetWave() const { return wave_; }
    bool IsLooping() const { return loop_; }
    int32_t GetCursor() const { return cursor_; }
    bool IsEnded() const { return cursor_ == kEnded; }
    bool IsPlaying() const { return playing_; }
    int32_t GetVolume() const { return volume_; }
    bool IsSessionOwned() const { return session_owned_; }
    void SetSessionOwned(bool flag) { session_owned_ = flag; }

  private:
    CPlayWave* wave_;
    bool loop_;
    int32_t cursor_ = 0;
    bool playing_ = false;
    int32_t volume_ = 0;
    float gain_ = 1.0f;
    bool session_owned_ = false;
};

class CCallPlayWave {
  public:
    // Play mode 1 keeps the conversation and mixes the wave into it.
    static constexpr int32_t kModeMixVoice = 1;
    static constexpr int32_t kRingBytes = 960;

    CCallPlayWave();
    // Records go without events: their call is going too.
    virtual ~CCallPlayWave();
    CCallPlayWave(const CCallPlayWave&) = delete;
    CCallPlayWave& operator=(const CCallPlayWave&) = delete;

    // The slots, overridden by the call.
    virtual void OnWaveInUse(CPlayWave* /*wave*/) {}
    virtual void OnWaveReleased(CPlayWave* /*wave*/) {}
    virtual void OnWaveDone(CPlayWave* /*wave*/, bool /*session_owned*/) {}
    virtual void OnSendEncoded(const uint8_t* /*payload*/, int32_t /*length*/) {}
    virtual void OnSendPcm(const uint8_t* /*pcm*/, int32_t /*length*/) {}
    virtual void OnPlayingChanged(bool /*playing*/, int32_t /*mode*/) {}

    // A new record (cursor 0, volume 0) unless the wave is on the call
    // already; then, either way, playing from the start position.
    void Start(CPlayWave* wave, bool loop, int32_t start_position);
    // That wave, or every wave when null.
    void Stop(CPlayWave* wave);
    void StopAll();
    void SetVolume(CPlayWave* wave, int32_t volume);
    void Rewind(CPlayWave* wave);
    void SetSessionOwned(CPlayWave* wave, bool flag);
    void SetPlayMode(int32_t mode);
    int32_t GetPlayMode() const { return play_mode_; }
    // The record's playing flag; with no wave, whether any record exists.
    bool IsPlaying(CPlayWave* wave) const;
    bool HasWaves() const { return !records_.IsEmpty(); }
    // Every wave of the player has played to its end (none is left to send).
    bool AllEnded() const;
    int32_t GetWaveCount() const { return records_.GetCount(); }
    CCallPlayWaveData* FindRecord(CPlayWave* wave) const;

    // The player sends only between these two.
    void OnAudioStarted(int32_t tx_codec);
    void OnAudioStopped();
    // The 10 ms step.
    void Tick();

    // Node in the media thread's list of players with waves.
    CKivList<CCallPlayWave*>::CNode* pool_node = nullptr;

  private:
    using Records = CKivList<std::unique_ptr<CCallPlayWaveData>>;

    void ClearPlaying();
    void TickPcm(CCallPlayWaveData& record);
    void TickEncoded(CCallPlayWaveData& record);
    void TickMix();
    // Sends a frame of the transmit codec from the ring when it holds one.
    void SendFromRing();

    int32_t play_mode_ = 0;
    Records records_;
    CRingBuffer ring_;
    std::unique_ptr<CAudioCodecPool> codecs_;
    bool playing_ = false;
    bool audio_started_ = false;
    int32_t tx_codec_ = -1;
};

class CCallPlayWavePool {
  public:
    CCallPlayWavePool() = default;
    ~CCallPlayWavePool() { UnlistAll(); }
    CCallPlayWavePool(const CCallPlayWavePool&) = delete;
    CCallPlayWavePool& operator=(const CCallPlayWavePool&) = delete;

    // Lists the player when it is not yet, then starts the wave on it.
    void StartOnCall(CCallPlayWave* player, CPlayWave* wave, bool loop, int32_t start_position);
    // Stops that wave (every wave when null); a player left without waves leaves the list.
    void StopOnCall(CCallPlayWave* player, CPlayWave* wave);
    // Stops the wave on every listed player.
    void StopEverywhere(CPlayWave* wave);
    // The step of every listed player.
    void Tick();
    // Forgets every player (they belong to their calls).
    void UnlistAll();
    int32_t GetCount() const { return players_.GetCount(); }

  private:
    void Unlist(CCallPlayWave* player);

    CKivList<CCallPlayWave*> players_;
};
