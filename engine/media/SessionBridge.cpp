#include "engine/media/SessionBridge.h"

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
    if (call->ReadPlayout(block) && session.IsRecording()) session.GetRecorder().WriteFrame(block);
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
    static constexpr uint8_t kSilence[CJitterBufferRTP::kFrameBytes] = {};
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
        }
    }
}

void CSessionObjectTwoCall::OnReceiveVideo(CSessionObject& session, CCallObject& from,
                                           const uint8_t* packet, int32_t length, int32_t codec) {
    CCallObject* to = Partner(session, from);
    if (to && to->AcceptsVideoCodec(codec)) to->SendVideoPacket(packet, length);
}
