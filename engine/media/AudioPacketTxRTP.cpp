#include "engine/media/AudioPacketTxRTP.h"

#include <cstring>

#include "engine/frame/KivClock.h"
#include "engine/frame/KivRandom.h"
#include "engine/media/PacketRTP.h"
#include "engine/media/SerialNumber.h"
#include "engine/media/codecs/CodecTables.h"

CAudioPacketTxRTP::CAudioPacketTxRTP() : clock_(&kiv::TickCount), ssrc_(kiv::SecureRandom32()) {}

CAudioPacketTxRTP::CAudioPacketTxRTP(uint32_t ssrc) : clock_(&kiv::TickCount), ssrc_(ssrc) {}

bool CAudioPacketTxRTP::FollowClock(uint32_t now) {
    if (!clock_started_) {
        clock_started_ = true;
        anchor_ms_ = now;
        anchor_timestamp_ = next_timestamp_;
        return false;
    }
    // Where the clock says the stream should be, in RTP units (8 per ms).
    const uint32_t clock_timestamp = anchor_timestamp_ + 8u * (now - anchor_ms_);
    const auto ahead = static_cast<int32_t>(clock_timestamp - next_timestamp_);
    if (ahead <= static_cast<int32_t>(kResyncSamples)) return false;
    next_timestamp_ = clock_timestamp;
    anchor_ms_ = now;
    anchor_timestamp_ = clock_timestamp;
    return true;
}

int32_t CAudioPacketTxRTP::PayloadMs(int32_t unit_bytes, int32_t unit_micros,
                                     int32_t payload_bytes) {
    if (unit_bytes <= 0 || unit_micros <= 0 || payload_bytes <= 0) return 0;
    const int64_t micros = static_cast<int64_t>(unit_micros) * payload_bytes / unit_bytes;
    return static_cast<int32_t>(micros / 1000);
}

uint32_t CAudioPacketTxRTP::PayloadSamples(int32_t codec, int32_t payload_bytes) {
    const int32_t pcm = kiv::CodecPcmSize(codec, payload_bytes);
    if (pcm > 0) return static_cast<uint32_t>(pcm / 2);
    return static_cast<uint32_t>(
        8 * PayloadMs(CodecUnitBytes(codec), CodecUnitMicros(codec), payload_bytes));
}

void CAudioPacketTxRTP::BuildVoiceHeader(int32_t codec, int32_t payload_bytes, int32_t payload_type,
                                         uint8_t* output) {
    BuildVoiceHeaderAt(clock_(), codec, payload_bytes, payload_type, output);
}

void CAudioPacketTxRTP::BuildVoiceHeaderAt(uint32_t clock_ms, int32_t codec, int32_t payload_bytes,
                                           int32_t payload_type, uint8_t* output) {
    if (FollowClock(clock_ms)) marker_pending_ = true;
    WriteHeaderRTP(marker_pending_, sequence_, next_timestamp_, payload_type, ssrc_, output);
    last_sent_timestamp_ = next_timestamp_;
    marker_pending_ = false;
    next_timestamp_ += PayloadSamples(codec, payload_bytes);
    ++sequence_;
}

void CAudioPacketTxRTP::BuildEventPacket(bool marker, bool starts_event, bool end_of_event,
                                         bool advance_sequence, const uint8_t payload[4],
                                         int32_t payload_type, uint8_t* output,
                                         int32_t* output_length) {
    // An event that starts after a pause is stamped where the clock stands,
    // not at the last voice packet of long ago. Every packet of the event
    // then carries the stamp of its first, whatever goes out between them: a
    // repeat that a stalled media thread sends late, or voice that it relays
    // from a backlog, must not make the far end hear a new key press.
    if (starts_event) {
        if (FollowClock()) last_sent_timestamp_ = next_timestamp_;
        event_timestamp_ = last_sent_timestamp_;
    }
    WriteHeaderRTP(marker, sequence_, event_timestamp_, payload_type, ssrc_, output);
    std::memcpy(output + kiv::kHeaderBytesRTP, payload, 4);
    *output_length = kiv::kHeaderBytesRTP + 4;
    if (advance_sequence) ++sequence_;
    if (end_of_event) {
        // Voice after the event starts a new talk spurt. Voice that went out
        // while the event lasted keeps the stream from moving back.
        marker_pending_ = true;
        const uint32_t next_voice = event_timestamp_ + 2880;
        if (kiv::TimestampAfter(next_voice, next_timestamp_)) next_timestamp_ = next_voice;
        const uint32_t next_event = event_timestamp_ + 960;
        if (kiv::TimestampAfter(next_event, last_sent_timestamp_))
            last_sent_timestamp_ = next_event;
        ++sequence_;
    }
}
