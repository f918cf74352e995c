#include "engine/media/CallPlayWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/media/PlayWave.h"
#include "engine/media/codecs/CodecTables.h"

namespace {

constexpr int32_t kMaxFramePcm = 480;    // 30 ms
constexpr int32_t kMaxFrameBytes = 512;  // the largest encoded frame of any codec fits

}  // namespace

// ---- one wave on one call ----

void CCallPlayWaveData::SetStart(int32_t position) {
    const int32_t length = wave_->GetLength();
    int32_t start = position < 0 ? 0 : position - position % kStepBytes;
    if (start >= length) start = 0;
    cursor_ = start;
    playing_ = true;
}

void CCallPlayWaveData::Advance() {
    cursor_ += kStepBytes;
    if (cursor_ >= wave_->GetLength()) {
        if (loop_) {
            cursor_ = 0;
        } else {
            cursor_ = kEnded;
            playing_ = false;
            return;
        }
    }
    playing_ = true;
}

bool CCallPlayWaveData::ReadPcm(uint8_t* output) {
    if (IsEnded()) {
        playing_ = false;
        return false;
    }
    wave_->CopyPcm(output, cursor_);
    if (volume_ != 0) {
        int16_t samples[kStepBytes / 2];
        std::memcpy(samples, output, kStepBytes);
        ApplyGain(gain_, samples, kStepBytes / 2);
        std::memcpy(output, samples, kStepBytes);
    }
    Advance();
    return true;
}

bool CCallPlayWaveData::ReadEncoded(int32_t codec, const uint8_t** frame, int32_t* frame_length) {
    *frame = nullptr;
    *frame_length = 0;
    if (IsEnded()) return false;
    if (!wave_->GetFrame(codec, frame, frame_length, cursor_)) {
        *frame = nullptr;
        *frame_length = 0;
    }
    Advance();
    return true;
}

void CCallPlayWaveData::SetVolume(int32_t volume) {
    volume_ = std::clamp(volume, -100, 100);
    gain_ = Gain(volume_);
}

float CCallPlayWaveData::Gain(int32_t volume) {
    if (volume == 0) return 1.0f;
    const int32_t v = std::clamp(volume, -100, 100);
    // The curve's point in double precision from the volume, then single
    // precision from there on.
    const double point = v > 0 ? 79.0 + 69.0 * v / 100.0 : 79.0 * (100 - std::abs(v)) / 100.0;
    const float p = static_cast<float>(point);
    return std::tan(p / 100.0f);
}

void CCallPlayWaveData::ApplyGain(float gain, int16_t* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const float scaled = static_cast<float>(samples[i]) * gain;
        // At most 32768 x tan(1.48), far inside 32 bits: the conversion truncates toward zero.
        const auto value = static_cast<int32_t>(scaled);
        samples[i] = static_cast<int16_t>(std::clamp(value, -32768, 32767));
    }
}

// ---- the call's player ----

CCallPlayWave::CCallPlayWave() {
    ring_.SetCapacity(kRingBytes);
}

CCallPlayWave::~CCallPlayWave() = default;

bool CCallPlayWave::AllEnded() const {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        if (!records_.GetNext(pos)->get()->IsEnded()) return false;
    }
    return true;
}

CCallPlayWaveData* CCallPlayWave::FindRecord(CPlayWave* wave) const {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CCallPlayWaveData* record = records_.GetNext(pos)->get();
        if (record->GetWave() == wave) return record;
    }
    return nullptr;
}

void CCallPlayWave::Start(CPlayWave* wave, bool loop, int32_t start_position) {
    if (!wave) return;
    CCallPlayWaveData* record = FindRecord(wave);
    if (!record) {
        const bool first = records_.IsEmpty();
        record = records_.AddTail(std::make_unique<CCallPlayWaveData>(wave, loop))->data.get();
        if (first) {
            playing_ = true;
            OnPlayingChanged(true, play_mode_);
        }
        OnWaveInUse(wave);
    }
    record->SetStart(start_position);
}

void CCallPlayWave::Stop(CPlayWave* wave) {
    if (!wave) {
        StopAll();
        return;
    }
    auto pos = records_.GetHeadPosition();
    while (pos) {
        auto* node = pos;
        if ((*records_.GetNext(pos))->GetWave() != wave) continue;
        records_.RemoveAt(node);
        if (records_.IsEmpty()) ClearPlaying();
        OnWaveReleased(wave);
        return;
    }
}

void CCallPlayWave::StopAll() {
    if (records_.IsEmpty()) return;
    while (!records_.IsEmpty()) {
        const std::unique_ptr<CCallPlayWaveData> record = records_.RemoveHead();
        OnWaveReleased(record->GetWave());
    }
    ClearPlaying();
}

void CCallPlayWave::ClearPlaying() {
    playing_ = false;
    OnPlayingChanged(false, play_mode_);
}

void CCallPlayWave::SetVolume(CPlayWave* wave, int32_t volume) {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CCallPlayWaveData* record = records_.GetNext(pos)->get();
        if (!wave || record->GetWave() == wave) record->SetVolume(volume);
    }
}

void CCallPlayWave::Rewind(CPlayWave* wave) {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CCallPlayWaveData* record = records_.GetNext(pos)->get();
        if (!wave || record->GetWave() == wave) record->Rewind();
    }
}

void CCallPlayWave::SetSessionOwned(CPlayWave* wave, bool flag) {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CCallPlayWaveData* record = records_.GetNext(pos)->get();
        if (!wave || record->GetWave() == wave) record->SetSessionOwned(flag);
    }
}

void CCallPlayWave::SetPlayMode(int32_t mode) {
    play_mode_ = mode;
    // The call's voice path follows the mode of the waves playing now.
    if (playing_) OnPlayingChanged(true, play_mode_);
}

bool CCallPlayWave::IsPlaying(CPlayWave* wave) const {
    if (!wave) return !records_.IsEmpty();
    const CCallPlayWaveData* record = FindRecord(wave);
    return record && record->IsPlaying();
}

void CCallPlayWave::OnAudioStarted(int32_t tx_codec) {
    audio_started_ = true;
    tx_codec_ = tx_codec;
    if (codecs_) codecs_->ResetAll();
}

void CCallPlayWave::OnAudioStopped() {
    audio_started_ = false;
}

void CCallPlayWave::Tick() {
    if (!audio_started_ || tx_codec_ < 0 || records_.IsEmpty()) return;
    if (records_.GetCount() > 1) {
        TickMix();
        return;
    }
    CCallPlayWaveData& record = **records_.GetHeadData();
    if (record.GetVolume() != 0 || play_mode_ == kModeMixVoice) {
        TickPcm(record);
    } else {
        TickEncoded(record);
    }
}

void CCallPlayWave::TickPcm(CCallPlayWaveData& record) {
    uint8_t block[CCallPlayWaveData::kStepBytes];
    if (!record.ReadPcm(block)) return;
    if (!ring_.Write(block, sizeof block)) {
        ring_.Clear();
        ring_.Write(block, sizeof block);
    }
    SendFromRing();
    // The end is reported once the wave's last frame has gone out: a host
    // that hangs up or plays on at the report cuts nothing of it.
    if (record.IsEnded()) OnWaveDone(record.GetWave(), record.IsSessionOwned());
}

void CCallPlayWave::TickEncoded(CCallPlayWaveData& record) {
    const uint8_t* frame = nullptr;
    int32_t length = 0;
    if (!record.ReadEncoded(tx_codec_, &frame, &length)) return;
    if (frame && length > 0) OnSendEncoded(frame, length);
    if (record.IsEnded()) OnWaveDone(record.GetWave(), record.IsSessionOwned());
}

void CCallPlayWave::TickMix() {
    constexpr int32_t kSamples = CCallPlayWaveData::kStepBytes / 2;
    int32_t sum[kSamples] = {};
    bool any = false;
    std::vector<CCallPlayWaveData*> ended;  // reported after this step's frame went out
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CCallPlayWaveData& record = **records_.GetNext(pos);
        int16_t block[kSamples];
        if (!record.ReadPcm(reinterpret_cast<uint8_t*>(block))) continue;
        any = true;
        for (int32_t i = 0; i < kSamples; ++i) sum[i] += block[i];
        if (record.IsEnded()) ended.push_back(&record);
    }
    if (any) {
        int16_t mixed[kSamples];
        for (int32_t i = 0; i < kSamples; ++i) {
            mixed[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
        }
        if (!ring_.Write(mixed, sizeof mixed)) {
            ring_.Clear();
            ring_.Write(mixed, sizeof mixed);
        }
    }
    SendFromRing();
    for (CCallPlayWaveData* record : ended) OnWaveDone(record->GetWave(), record->IsSessionOwned());
}

void CCallPlayWave::SendFromRing() {
    const int32_t frame_bytes = CodecPcmFrameBytes(tx_codec_);
    if (frame_bytes <= 0 || frame_bytes > kMaxFramePcm || !ring_.HasAtLeast(frame_bytes)) return;
    uint8_t pcm[kMaxFramePcm];
    ring_.Read(pcm, frame_bytes);
    if (play_mode_ == kModeMixVoice) {
        OnSendPcm(pcm, frame_bytes);
        return;
    }
    if (!codecs_) codecs_ = std::make_unique<CAudioCodecPool>();
    const int32_t size = CodecEncodedSize(tx_codec_, frame_bytes);
    if (size <= 0 || size > kMaxFrameBytes) return;
    uint8_t encoded[kMaxFrameBytes];
    if (codecs_->Encode(tx_codec_, pcm, frame_bytes, encoded, size) != size) return;
    OnSendEncoded(encoded, size);
}

// ---- the media thread's players ----

void CCallPlayWavePool::StartOnCall(CCallPlayWave* player, CPlayWave* wave, bool loop,
                                    int32_t start_position) {
    if (!player || !wave) return;
    if (!player->pool_node) player->pool_node = players_.AddTail(player);
    player->Start(wave, loop, start_position);
}

void CCallPlayWavePool::StopOnCall(CCallPlayWave* player, CPlayWave* wave) {
    if (!player) return;
    player->Stop(wave);
    if (!player->HasWaves()) Unlist(player);
}

void CCallPlayWavePool::StopEverywhere(CPlayWave* wave) {
    auto pos = players_.GetHeadPosition();
    while (pos) {
        CCallPlayWave* player = *players_.GetNext(pos);
        player->Stop(wave);
        if (!player->HasWaves()) Unlist(player);
    }
}

void CCallPlayWavePool::Tick() {
    auto pos = players_.GetHeadPosition();
    while (pos) (*players_.GetNext(pos))->Tick();
}

void CCallPlayWavePool::Unlist(CCallPlayWave* player) {
    if (!player->pool_node) return;
    players_.RemoveAt(player->pool_node);
    player->pool_node = nullptr;
}

void CCallPlayWavePool::UnlistAll() {
    auto pos = players_.GetHeadPosition();
    while (pos) (*players_.GetNext(pos))->pool_node = nullptr;
    players_.RemoveAll();
}
