#include "engine/media/SessionBridge.h"

#include <algorithm>
#include <cstring>

#include "engine/media/CallObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/CodecTables.h"

namespace {

bool IsG711(int32_t codec) {
    return codec == kiv::kCodecPCMA || codec == kiv::kCodecPCMU;
}

// A hidden call (102) is not heard by a normal call (100).
bool Muted(const CCallObject& from, const CCallObject& to) {
    return from.GetVoiceType() == kVoiceTypeHidden && to.GetVoiceType() == kVoiceTypeNormal;
}

CCallObject* Partner(CSessionObject& session, const CCallObject& call) {
    CCallObject* first = session.GetFirstCall();
    return first == &call ? session.GetSecondCall() : first;
}

constexpr uint8_t kSilence[CJitterBufferRTP::kFrameBytes] = {};

}  // namespace

void CSessionObjectOneCall::OnReceiveFrame(CSessionObject& session, CCallObject& call,
                                           CAudioFrameRx& frame) {
    if ((call.GetDetectInband() && IsG711(frame.GetCodec())) || session.IsRecording()) {
        call.AddToPlayout(frame);
    }
}

void CSessionObjectOneCall::OnTick(CSessionObject& session) {
    CCallObject* call = session.GetFirstCall();
    if (!call || !(call->GetDetectInband() || session.IsRecording())) return;
    uint8_t block[CJitterBufferRTP::kFrameBytes];
    const bool read = call->ReadPlayout(block);
    if (session.IsRecording()) session.GetRecorder().WriteFrame(read ? block : kSilence);
}

void CSessionObjectOneCall::OnReceiveVideo(CCallObject& call, const uint8_t* packet,
                                           int32_t length) {
    call.SendVideoPacket(packet, length);
}

void CSessionObjectTwoCall::OnReceiveFrame(CSessionObject& session, CCallObject& from,
                                           CAudioFrameRx& frame) {
    CCallObject* to = Partner(session, from);
    const int32_t codec = frame.GetCodec();
    // The in-band detector must see G.711 audio, so it goes through the jitter buffer.
    const bool detect = from.GetDetectInband() && IsG711(codec);
    if (!from.GetVoicePath()) {
        // Held off the session by a wave: recorded (and watched), not bridged.
        from.SetBridgeState(kBridgeNone);
        if (session.IsRecording() || detect) from.AddToPlayout(frame);
        return;
    }
    const int32_t to_codec = to ? to->GetTxCodec() : -1;
    if (!detect && to && to_codec >= 0) {
        int32_t length = 0;
        const uint8_t* pcm = frame.GetPcm(&length);
        if (pcm && to_codec == codec) {
            from.SetBridgeState(kBridgePassThrough);
            CAudioFrameTx out(to, to_codec, to->GetTxPayloadType(), pcm, length);
            int32_t packet_length = 0;
            const uint8_t* packet = frame.GetPacket(&packet_length);
            if (out.SetPassThrough(packet, packet_length)) {
                out.SetArrival(from.AudioSocket().ArrivalTickCount());
                if (Muted(from, *to) || frame.IsSilent()) out.SetSilent();
                to->SendFrameToPeer(out);
                if (session.IsRecording()) from.AddToPlayout(frame);
                return;
            }
        }
        // PCM mode sends each received frame re-encoded whole. A frame that is
        // no whole number of the partner's encoding blocks (30 ms of G.711
        // towards a 20 ms codec) cannot be sent that way and would be lost, so
        // it is re-framed through the jitter buffer instead.
        if (pcm && CodecsCompatible(codec, to_codec) && CodecEncodedSize(to_codec, length) > 0) {
            from.SetBridgeState(kBridgePcm);
            CAudioFrameTx out(to, to_codec, to->GetTxPayloadType(), pcm, length);
            out.SetArrival(from.AudioSocket().ArrivalTickCount());
            if (Muted(from, *to)) out.SetSilent();
            to->SendFrameToPeer(out);
            if (session.IsRecording()) from.AddToPlayout(frame);
            return;
        }
    }
    from.SetBridgeState(kBridgeTranscode);
    from.AddToPlayout(frame);
}

void CSessionObjectTwoCall::OnTick(CSessionObject& session) {
    CCallObject* x = session.GetFirstCall();
    CCallObject* y = session.GetSecondCall();
    if (!x || !y) return;
    uint8_t x_block[CJitterBufferRTP::kFrameBytes];
    uint8_t y_block[CJitterBufferRTP::kFrameBytes];
    const bool x_read = x->ReadPlayout(x_block);
    const bool y_read = y->ReadPlayout(y_block);
    if (x_read && x->GetBridgeState() == kBridgeTranscode) {
        y->SendPcmToPeer(Muted(*x, *y) ? kSilence : x_block);
    }
    if (y_read && y->GetBridgeState() == kBridgeTranscode) {
        x->SendPcmToPeer(Muted(*y, *x) ? kSilence : y_block);
    }
    if (session.IsRecording()) {
        if (x_read && y_read) {
            session.GetRecorder().WriteMixed(x_block, y_block);
        } else if (x_read || y_read) {
            session.GetRecorder().WriteFrame(x_read ? x_block : y_block);
        } else {
            session.GetRecorder().WriteFrame(kSilence);
        }
    }
}

void CSessionObjectTwoCall::OnReceiveVideo(CSessionObject& session, CCallObject& from,
                                           const uint8_t* packet, int32_t length, int32_t codec) {
    CCallObject* to = Partner(session, from);
    if (to && to->AcceptsVideoCodec(codec)) to->SendVideoPacket(packet, length);
}

void CSessionObjectMoreCall::OnReceiveFrame(CSessionObject& session, CCallObject& call,
                                            CAudioFrameRx& frame) {
    call.SetBridgeState(kBridgeConference);
    // A call held off the session by a wave is buffered only for a recording.
    if (call.GetVoicePath() || session.IsRecording()) call.AddToPlayout(frame);
}

void CSessionObjectMoreCall::OnTick(CSessionObject& session) {
    constexpr int32_t kSamples = CJitterBufferRTP::kFrameBytes / 2;
    // Sums by voice type, and the audio that only the recording hears.
    int32_t s100[kSamples] = {};
    int32_t s101[kSamples] = {};
    int32_t s102[kSamples] = {};
    int32_t recorded_only[kSamples] = {};
    CKivList<CCallObject*>& calls = session.GetCalls();
    auto pos = calls.GetHeadPosition();
    while (pos) {
        CCallObject* call = *calls.GetNext(pos);
        int16_t frame[kSamples];
        if (!call->ReadPlayout(reinterpret_cast<uint8_t*>(frame))) continue;
        int32_t* sum = recorded_only;
        if (call->GetVoicePath()) {
            switch (call->GetVoiceType()) {
                case kVoiceTypeNormal:
                    sum = s100;
                    break;
                case kVoiceTypeListenAll:
                    sum = s101;
                    break;
                case kVoiceTypeHidden:
                    sum = s102;
                    break;
                default:
                    continue;  // in no sum: such a member is only a listener
            }
            // Only what is in a sum is taken out again for the call itself.
            call->PutMixFrame(reinterpret_cast<const uint8_t*>(frame));
        }
        for (int32_t i = 0; i < kSamples; ++i) sum[i] += frame[i];
    }
    int32_t mix_a[kSamples];
    int32_t mix_b[kSamples];
    for (int32_t i = 0; i < kSamples; ++i) {
        mix_a[i] = s100[i] + s101[i];
        mix_b[i] = mix_a[i] + s102[i];
    }
    if (session.IsRecording()) {
        int16_t recorded[kSamples];
        for (int32_t i = 0; i < kSamples; ++i) {
            recorded[i] =
                static_cast<int16_t>(std::clamp(mix_b[i] + recorded_only[i], -32768, 32767));
        }
        session.GetRecorder().WriteFrame(reinterpret_cast<const uint8_t*>(recorded));
    }
    pos = calls.GetHeadPosition();
    while (pos) {
        CCallObject* call = *calls.GetNext(pos);
        const int32_t* mix = call->GetVoiceType() == kVoiceTypeNormal ? mix_a : mix_b;
        int16_t own[kSamples] = {};
        const bool has_own = call->HasMixFrame();
        if (has_own) call->GetMixFrame(reinterpret_cast<uint8_t*>(own));
        int16_t out[kSamples];
        for (int32_t i = 0; i < kSamples; ++i) {
            const int32_t heard = has_own ? mix[i] - own[i] : mix[i];
            out[i] = static_cast<int16_t>(std::clamp(heard, -32768, 32767));
        }
        call->SendPcmToPeer(reinterpret_cast<const uint8_t*>(out));
    }
}
