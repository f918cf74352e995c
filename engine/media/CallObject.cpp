#include "engine/media/CallObject.h"

#include <cstring>

#include "engine/frame/KivClock.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/MediaObject.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/SessionObject.h"
#include "engine/media/ToneGeneratorDTMF.h"
#include "engine/media/codecs/CodecTables.h"

void CCallObjectTempTickList::Add(CCallObject* call, int32_t type) {
    if (!call->temp_node) call->temp_node = calls_.AddTail(call);
    call->AddTempTicks(type);
}

void CCallObjectTempTickList::Remove(CCallObject* call) {
    if (call->temp_node) {
        calls_.RemoveAt(call->temp_node);
        call->temp_node = nullptr;
    }
    call->ClearTempTicks();
}

void CCallObjectTempTickList::Tick() {
    auto pos = calls_.GetHeadPosition();
    while (pos) {
        auto* node = pos;
        CCallObject* call = *calls_.GetNext(pos);
        call->OnTempTick(offset_);
        if (!call->HasTempTicks()) {
            calls_.RemoveAt(node);
            call->temp_node = nullptr;
        }
    }
    offset_ = (offset_ + 160) % kOffsetPeriod;
}

void CCallObjectTempTickList::RemoveAll() {
    auto pos = calls_.GetHeadPosition();
    while (pos) (*calls_.GetNext(pos))->temp_node = nullptr;
    calls_.RemoveAll();
}

CCallObject::CCallObject(int32_t call_id, uint32_t generation, CMediaObject* core)
    : core_(core), call_id_(call_id), generation_(generation) {
    mix_ring_.SetCapacity(kRingBytes);
    gather_ring_.SetCapacity(kRingBytes);
}

CCallObject::~CCallObject() {
    CloseSockets();
}

bool CCallObject::OpenAudioSocket(const std::string& ip, int32_t port) {
    if (port < 0 || port > 65535) return false;
    if (AudioSocket().Open(ip, static_cast<uint16_t>(port), false)) return true;
    AudioSocket().Close();
    return false;
}

bool CCallObject::OpenVideoSocket(const std::string& ip, int32_t port) {
    if (port < 0 || port > 65535) return false;
    if (VideoSocket().Open(ip, static_cast<uint16_t>(port), false)) {
        VideoSocket().SetBufferSizes(kVideoBufferBytes, kVideoBufferBytes);
        return true;
    }
    VideoSocket().Close();
    return false;
}

void CCallObject::CloseSockets() {
    AudioSocket().Close();
    VideoSocket().Close();
}

void CCallObject::AttachToSession(CSessionObject* session, int32_t voice_type, bool discard) {
    session_ = session;
    voice_type_ = voice_type;
    AudioSocket().EnableReceive(1, discard);
    VideoSocket().EnableReceive(1, discard);
}

void CCallObject::DiscardQueuedMedia() {
    AudioSocket().DiscardQueued();
    VideoSocket().DiscardQueued();
}

void CCallObject::DetachFromSession() {
    AudioSocket().EnableReceive(0);
    VideoSocket().EnableReceive(0);
    ResetMedia();
    session_ = nullptr;
    voice_type_ = 100;
}

void CCallObject::ResetMedia() {
    AudioSocket().SetLossCheck(AudioSocket().IsLossCheckArmed());
    ResetReceivers();
    mix_ring_.Clear();
    gather_ring_.Clear();
    jitter_.Reset();
    latest_to_playout_ = false;
    bridge_state_ = 0;
    event_queue_.RemoveAll();
    ResetAll();
    ResetFork();
}

void CCallObject::RearmSockets() {
    AudioSocket().EnableReceive(0);
    VideoSocket().EnableReceive(0);
    AudioSocket().EnableReceive(1, false);
    VideoSocket().EnableReceive(1, false);
}

void CCallObject::StartAudio(int32_t leg_index, uint32_t remote_ip, int32_t remote_port,
                             const CAudioCodecList& codecs, int32_t event_payload_type) {
    // A leg towards a recording server: the m-line's destination for the
    // forked packets, and nothing of a conversation.
    if (SetLeg(leg_index, remote_ip, remote_port, codecs)) {
        AudioSocket().SetActive(true);
        if (leg_index == 1 && VideoSocket().IsOpen()) VideoSocket().SetActive(true);
        return;
    }
    ResetAll();
    audio_codecs_.Assign(codecs);
    int32_t codec = -1;
    int32_t payload_type = -1;
    if (!audio_codecs_.GetAt(0, &codec, &payload_type)) {
        codec = -1;
        payload_type = -1;
    }
    SetTransmit(codec, payload_type);
    tx_codec_copy_.store(codec, std::memory_order_relaxed);
    // An event payload type outside the RTP range would make broken packets.
    event_payload_type_ = event_payload_type >= 0 && event_payload_type <= 127
                              ? event_payload_type
                              : kiv::kPayloadTypeTelephoneEvent;
    SetRemote(remote_ip, remote_port);
    RestartStream();
    AudioSocket().SetActive(true);
    amd_.SetAudioRunning(true);
    // The wave player hears of the start too.
    OnAudioStarted(codec);
}

void CCallObject::StopAudio() {
    // The fork's legs, the wave player, the socket, the streams and the
    // answering-machine detector stop.
    StopLegs();
    OnAudioStopped();
    AudioSocket().SetActive(false);
    ResetAll();
    amd_.SetAudioRunning(false);
}

void CCallObject::StartVideo(uint32_t remote_ip, int32_t remote_port, const CVideoCodecList& local,
                             const CVideoCodecList& negotiated) {
    video_active_ = true;
    video_local_.CopyFrom(local);
    video_negotiated_.CopyFrom(negotiated);
    video_latch_.Reset(remote_ip, remote_port, kiv::TickCount());
    VideoSocket().SetActive(true);
}

void CCallObject::StopVideo() {
    video_active_ = false;
    VideoSocket().SetActive(false);
}

bool CCallObject::QueueDigitRFC2833(int32_t digit) {
    return event_queue_.QueueDigit(digit, event_payload_type_);
}

void CCallObject::SendDigitInband(int32_t digit) {
    const int32_t codec = GetTxCodec();
    if (codec < 0) return;
    const int32_t frame_bytes = CodecPcmFrameBytes(codec);
    if (frame_bytes <= 0 || frame_bytes > kRingBytes) return;
    CToneGeneratorDTMF generator;
    if (!generator.Generate(digit)) return;
    uint8_t pcm[kRingBytes] = {};
    if (tone_sent_ && GetNextTimestamp() == tone_end_timestamp_) {
        for (int32_t gap = 0; gap < kToneGapBytes; gap += frame_bytes) {
            CAudioFrameTx silence(this, codec, GetTxPayloadType(), pcm, frame_bytes);
            SendInbandTone(silence);
        }
    }
    while (generator.HasData()) {
        generator.Read(pcm, frame_bytes);
        CAudioFrameTx frame(this, codec, GetTxPayloadType(), pcm, frame_bytes);
        SendInbandTone(frame);
    }
    tone_end_timestamp_ = GetNextTimestamp();
    tone_sent_ = true;
}

void CCallObject::SetMediaSuspended(bool suspended) {
    amd_.Suspend(suspended);
    AudioSocket().SetLossCheck(!suspended);
}

void CCallObject::OnFrameAMD(CAudioFrameRx& frame) {
    if (!amd_.IsCollecting()) return;
    int32_t length = 0;
    const uint8_t* pcm = frame.GetPcm(&length);
    if (pcm) amd_.Collect(frame.GetSequence(), frame.GetCodec(), frame.GetTimestamp(), pcm, length);
}

void CCallObject::OnDetectedAMD(bool is_human) {
    core_->PostDetectedAMD(*this, is_human);
}

void CCallDetectAMD::OnResult(bool is_human) {
    call_.OnDetectedAMD(is_human);
}

void CCallObject::OnTimerCheck(uint32_t timer_id) {
    if (timer_id == CMediaObject::kTimerVoiceLost) AudioSocket().CheckVoiceLost();
}

void CCallObject::AddTempTicks(int32_t type) {
    if (type == CCallObjectTempTickList::kTypeDigit) digit_budget_ += kDigitSteps;
    if (type == CCallObjectTempTickList::kTypeStartup) startup_budget_ += kStartupSteps;
}

void CCallObject::ClearTempTicks() {
    digit_budget_ = 0;
    startup_budget_ = 0;
}

void CCallObject::OnTempTick(int32_t offset) {
    if (startup_budget_ > 0) {
        --startup_budget_;
        SendStartupSilence(offset);
    }
    if (digit_budget_ > 0) {
        --digit_budget_;
        CEventRFC2833 event;
        if (event_queue_.PopPacket(&event)) SendEventFrame(event);
    }
}

void CCallObject::SendStartupSilence(int32_t offset) {
    const int32_t codec = GetTxCodec();
    if (!IsAudioActive() || IsRecordingLeg() || codec < 0) return;
    const int32_t frame_bytes = CodecPcmFrameBytes(codec);
    if (frame_bytes <= 0 || offset % frame_bytes != 0) return;
    static constexpr uint8_t kSilence[480] = {};
    CAudioFrameTx frame(this, codec, GetTxPayloadType(), kSilence, frame_bytes);
    SendStartupFrame(frame);
}

void CCallObject::AddToPlayout(CAudioFrameRx& frame) {
    int32_t length = 0;
    const uint8_t* pcm = frame.GetPcm(&length);
    if (!pcm) return;
    latest_to_playout_ = true;
    jitter_.AddPacket(frame.GetSequence(), frame.GetCodec(), frame.GetTimestamp(), pcm, length);
}

bool CCallObject::ReadPlayout(uint8_t* block) {
    const bool delivered = jitter_.ReadFrame(block);
    return FilterInband(block, delivered);
}

void CCallObject::PutMixFrame(const uint8_t* block) {
    mix_ring_.Write(block, CJitterBufferRTP::kFrameBytes);
}

bool CCallObject::HasMixFrame() const {
    return mix_ring_.HasAtLeast(CJitterBufferRTP::kFrameBytes);
}

void CCallObject::GetMixFrame(uint8_t* block) {
    mix_ring_.Read(block, CJitterBufferRTP::kFrameBytes);
}

void CCallObject::SendFrameToPeer(CAudioFrameTx& frame) {
    if (GetTxCodec() < 0) return;
    if (IsCallRecording()) {
        int32_t length = 0;
        const uint8_t* pcm = frame.GetPcm(&length);
        static constexpr uint8_t kSilence[CAudioFrameRTP::kMaxPcm] = {};
        // What the far end is sent, before this call's own muting.
        if (pcm && length > 0) AddSent(frame.IsSilent() ? kSilence : pcm, length);
    }
    if (mute_sending_.load(std::memory_order_relaxed)) frame.SetSilent();
    SendVoice(frame);
}

void CCallObject::SendPcmToPeer(const uint8_t* block) {
    const int32_t codec = GetTxCodec();
    if (codec < 0) return;
    const int32_t frame_bytes = CodecPcmFrameBytes(codec);
    AddSent(block, CJitterBufferRTP::kFrameBytes);
    if (!gather_ring_.Write(block, CJitterBufferRTP::kFrameBytes)) gather_ring_.Clear();
    if (frame_bytes <= 0 || !gather_ring_.HasAtLeast(frame_bytes)) return;
    uint8_t pcm[kRingBytes];
    gather_ring_.Read(pcm, frame_bytes);
    CAudioFrameTx frame(this, codec, GetTxPayloadType(), pcm, frame_bytes);
    if (mute_sending_.load(std::memory_order_relaxed)) frame.SetSilent();
    SendVoice(frame);
}

bool CCallObject::AcceptsVideoCodec(int32_t codec) const {
    int32_t payload_type = -1;
    return video_negotiated_.GetPayloadType(codec, &payload_type);
}

void CCallObject::SendVideoPacket(const uint8_t* packet, int32_t length) {
    if (length < kiv::kHeaderBytesRTP || length > CKivSocketUDP::kMaxDatagram) return;
    const int32_t codec = VideoCodecFromPayloadType(GetPayloadTypeRTP(packet, length));
    int32_t payload_type = -1;
    if (codec < 0 || !video_negotiated_.GetPayloadType(codec, &payload_type)) return;
    if (!video_latch_.HasRemote()) return;
    uint8_t copy[CKivSocketUDP::kMaxDatagram];
    std::memcpy(copy, packet, static_cast<size_t>(length));
    SetPayloadTypeRTP(copy, payload_type);
    VideoSocket().SendTo(copy, length, video_latch_.GetRemoteIp(),
                         static_cast<uint16_t>(video_latch_.GetRemotePort()));
}

void CCallObject::OnVoiceLost() {
    if (!IsRecordingLeg()) core_->PostVoiceLost(*this);
}

void CCallObject::OnFrame(CAudioFrameRx& frame) {
    CAudioNetwork::OnFrame(frame);
    // While a wave holds the call's voice off its session (and no session
    // recording taps it), the call's own recording still hears the far end.
    if (!GetVoicePath() && !GetRecordTap()) RecordReceived(frame);
}

void CCallObject::RecordReceived(CAudioFrameRx& frame) {
    if (!IsCallRecording()) return;
    int32_t length = 0;
    const uint8_t* pcm = frame.GetPcm(&length);
    if (pcm && length > 0) AddReceived(pcm, length);
}

void CCallObject::OnFrameVoice(CAudioFrameRx& frame) {
    RecordReceived(frame);
    // The session gets it silenced when receiving is muted.
    rx_codec_.store(frame.GetCodec(), std::memory_order_relaxed);
    if (mute_receiving_.load(std::memory_order_relaxed)) frame.SetSilent();
    latest_to_playout_ = false;
    if (session_) session_->OnCallFrame(this, frame);
}

void CCallObject::OnConcealed(int32_t codec, uint16_t sequence, uint32_t timestamp,
                              const uint8_t* pcm, int32_t length) {
    if (!session_ || !latest_to_playout_) return;
    if (IsCallRecording()) AddReceived(pcm, length);
    static constexpr uint8_t kSilence[kMaxConcealBytes] = {};
    const bool muted = mute_receiving_.load(std::memory_order_relaxed);
    jitter_.AddPacket(sequence, codec, timestamp, muted ? kSilence : pcm, length);
}

void CCallObject::OnDigitEvent(int32_t digit, bool report) {
    if (report) {
        core_->PostDigitDetected(*this, digit);
    } else if (session_) {
        session_->RelayDigit(this, digit);
    }
}

void CCallObject::OnDigitInband(int32_t digit) {
    core_->PostDigitDetected(*this, digit);
}

bool CCallObject::OnVideoPacket(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) {
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(data, length, &header)) return false;
    const int32_t codec = VideoCodecFromPayloadType(header.payload_type);
    if (!video_latch_.Accept(ip, port, header.ssrc, header.sequence, codec != -1,
                             kiv::TickCount())) {
        return false;
    }
    if (codec != -1 && session_) session_->OnVideoPacket(this, data, length, codec);
    return true;
}

void CCallObject::OnWaveInUse(CPlayWave* wave) {
    if (core_) core_->PostWaveEvent(MediaEvtWaveInUse, *wave);
}

void CCallObject::OnWaveReleased(CPlayWave* wave) {
    if (core_) core_->PostWaveEvent(MediaEvtWaveReleased, *wave);
}

void CCallObject::OnWaveDone(CPlayWave* wave, bool session_owned) {
    ResumeVoiceAfterWaves();
    if (session_owned) {
        if (session_) session_->CheckDone(wave);
        return;
    }
    if (core_) core_->PostPlayWaveDone(*wave, nullptr, this);
}

void CCallObject::OnSendEncoded(const uint8_t* payload, int32_t length) {
    SendWaveEncoded(payload, length);
    ResumeVoiceAfterWaves();
}

void CCallObject::OnSendPcm(const uint8_t* pcm, int32_t length) {
    CAudioFrameTx frame(this, GetTxCodec(), GetTxPayloadType(), pcm, length);
    SendWavePcm(frame);
    ResumeVoiceAfterWaves();
}

void CCallObject::ResumeVoiceAfterWaves() {
    // Nothing is left to play: the conversation comes back at once, not
    // only when the engine thread has answered the end with a stop.
    if (!HasWaves() || !AllEnded()) return;
    SetVoicePath(true);
    EndWaveHold();
}

void CCallObject::OnPlayingChanged(bool playing, int32_t mode) {
    // In play mode 1 the conversation goes on under the wave; otherwise the
    // far end hears only the wave and the session no longer hears the call.
    SetVoicePath(!playing || mode == kModeMixVoice);
    if (!playing) EndWaveHold();
}

void CCallObject::OnForkPacket(int32_t direction, const uint8_t* data, int32_t length) {
    const int32_t codec = direction == CCallRecRTP::kReceived ? GetRxCodec() : GetTxCodec();
    if (codec != -1 && session_) session_->ForkPacket(this, direction, codec, data, length);
}

void CCallObject::OnForked(int32_t direction, int32_t codec, const uint8_t* packet,
                           int32_t length) {
    if (core_) core_->PostForkedRTP(*this, direction, codec, packet, length);
}

void CCallObject::OnSendLeg(int32_t leg, const uint8_t* packet, int32_t length, uint32_t ip,
                            int32_t port) {
    if (port <= 0 || port > 65535) return;
    if (leg == 1 && VideoSocket().IsOpen()) {
        VideoSocket().SendTo(packet, length, ip, static_cast<uint16_t>(port));
        return;
    }
    AudioSocket().SendTo(packet, length, ip, static_cast<uint16_t>(port));
}
