// Writing and reading RTP packets.
//
// Written packets have a 12-byte header: version 2, no padding, no extension,
// no CSRC. Read packets must be version 2; their CSRC list and header
// extension are skipped and their padding removed. Every read stays inside
// the given length.
#pragma once

#include <cstdint>

namespace kiv {

constexpr int32_t kHeaderBytesRTP = 12;

struct HeaderRTP {
    uint16_t sequence = 0;
    int32_t payload_type = -1;
    uint32_t timestamp = 0;
    int32_t payload_position = 0;
    int32_t payload_length = 0;
    bool marker = false;
    uint32_t ssrc = 0;
};

}  // namespace kiv

// Writes the 12 header bytes into output.
void WriteHeaderRTP(bool marker, uint16_t sequence, uint32_t timestamp, int32_t payload_type,
                    uint32_t ssrc, uint8_t* output);
// False when the packet is no version 2 RTP packet, is shorter than its
// header, or leaves no payload after its padding.
bool ParseHeaderRTP(const uint8_t* packet, int32_t length, kiv::HeaderRTP* header);
// The same parse, giving only timestamp and payload place.
bool ParseEventHeaderRTP(const uint8_t* packet, int32_t length, uint32_t* timestamp,
                         int32_t* payload_position, int32_t* payload_length);
// The payload type of a packet of at least two bytes (-1 when shorter).
int32_t GetPayloadTypeRTP(const uint8_t* packet, int32_t length);
// Rewrites the payload type, keeping the marker bit.
void SetPayloadTypeRTP(uint8_t* packet, int32_t payload_type);
inline int32_t PacketSizeRTP(int32_t payload_length) {
    return payload_length + 12;
}
