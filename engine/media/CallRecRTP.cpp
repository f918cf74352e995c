#include "engine/media/CallRecRTP.h"

#include <cstring>

#include "engine/media/PacketRTP.h"
#include "engine/media/codecs/CodecTables.h"

namespace {

constexpr int32_t kMaxPcm = 16384;
constexpr int32_t kMaxFramePcm = 480;
constexpr int32_t kMaxPayload = 512;

}  // namespace

CCallRecRTP::CCallRecRTP() = default;

const CAudioPacketTxRTP& CCallRecRTP::GetLegSender(int32_t leg) const {
    static const CAudioPacketTxRTP kUnused;
    return legs_ ? legs_[leg].sender : kUnused;
}

void CCallRecRTP::Fork(int32_t direction, int32_t codec, const uint8_t* packet, int32_t length) {
    if (fork_) OnForked(direction, codec, packet, length);
}

bool CCallRecRTP::SetLeg(int32_t leg, uint32_t ip, int32_t port, const CAudioCodecList& codecs) {
    if (!recording_leg_ || leg < 0 || leg >= kLegs) return false;
    if (!legs_) {
        legs_ = std::make_unique<Leg[]>(kLegs);
        for (int32_t i = 0; i < kLegs; ++i) legs_[i].ring.SetCapacity(kRingBytes);
    }
    started_ = true;
    legs_[leg].ip = ip;
    legs_[leg].port = port;
    legs_[leg].codecs.Assign(codecs);
    for (int32_t i = 0; i < kLegs; ++i) {
        legs_[i].pool.ResetAll();
        legs_[i].ring.Clear();
    }
    return true;
}

void CCallRecRTP::Feed(int32_t direction, int32_t codec, const uint8_t* packet, int32_t length) {
    if (!started_ || !legs_) return;
    SendLeg(legs_[direction == kReceived ? 1 : 0], codec, packet, length);
}

void CCallRecRTP::ResetFork() {
    started_ = false;
    if (!legs_) return;
    for (int32_t i = 0; i < kLegs; ++i) {
        legs_[i].pool.ResetAll();
        legs_[i].ring.Clear();
    }
}

void CCallRecRTP::SendLeg(Leg& leg, int32_t codec, const uint8_t* packet, int32_t length) {
    int32_t target = -1;
    int32_t payload_type = -1;
    if (leg.port <= 0 || !leg.codecs.GetAt(0, &target, &payload_type)) return;
    const int32_t index = &leg == &legs_[0] ? 0 : 1;
    if (codec == target) {
        OnSendLeg(index, packet, length, leg.ip, leg.port);
        return;
    }
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(packet, length, &header)) return;
    // Only audio of the codec named is decoded (a telephone event is not).
    if (CodecFromPayloadType(header.payload_type) != codec) return;
    uint8_t pcm[kMaxPcm];
    const int32_t n = leg.pool.Decode(codec, packet + header.payload_position,
                                      header.payload_length, pcm, kMaxPcm);
    if (n <= 0) return;
    const int32_t frame = CodecPcmFrameBytes(target);
    if (frame <= 0 || frame > kMaxFramePcm) return;
    for (int32_t at = 0; at < n;) {
        const int32_t room = leg.ring.GetCapacity() - leg.ring.GetCount();
        const int32_t take = n - at < room ? n - at : room;
        if (take > 0) leg.ring.Write(pcm + at, take);
        at += take;
        while (leg.ring.HasAtLeast(frame)) {
            uint8_t block[kMaxFramePcm];
            leg.ring.Read(block, frame);
            const int32_t size = CodecEncodedSize(target, frame);
            if (size <= 0 || size > kMaxPayload) continue;
            uint8_t out[kiv::kHeaderBytesRTP + kMaxPayload];
            if (leg.pool.Encode(target, block, frame, out + kiv::kHeaderBytesRTP, size) != size) {
                continue;
            }
            leg.sender.BuildVoiceHeader(target, size, payload_type, out);
            OnSendLeg(index, out, kiv::kHeaderBytesRTP + size, leg.ip, leg.port);
        }
        if (take <= 0 && !leg.ring.HasAtLeast(frame)) break;
    }
}
