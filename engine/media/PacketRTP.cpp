#include "engine/media/PacketRTP.h"

namespace {

uint16_t Read16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Read32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void Write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void WriteHeaderRTP(bool marker, uint16_t sequence, uint32_t timestamp, int32_t payload_type,
                    uint32_t ssrc, uint8_t* output) {
    output[0] = 0x80;
    output[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
    Write16(output + 2, sequence);
    Write32(output + 4, timestamp);
    Write32(output + 8, ssrc);
}

bool ParseHeaderRTP(const uint8_t* packet, int32_t length, kiv::HeaderRTP* header) {
    if (!packet || length < kiv::kHeaderBytesRTP) return false;
    if ((packet[0] >> 6) != 2) return false;
    const bool padding = (packet[0] & 0x20) != 0;
    const bool extension = (packet[0] & 0x10) != 0;
    const int32_t csrc_count = packet[0] & 0x0F;
    int32_t header_length = kiv::kHeaderBytesRTP + 4 * csrc_count;
    if (extension) {
        if (length < header_length + 4) return false;
        header_length += 4 + 4 * Read16(packet + header_length + 2);
    }
    if (length < header_length) return false;
    const int32_t padding_count = padding ? packet[length - 1] : 0;
    const int32_t payload_length = length - header_length - padding_count;
    if (payload_length <= 0) return false;
    header->marker = (packet[1] & 0x80) != 0;
    header->payload_type = packet[1] & 0x7F;
    header->sequence = Read16(packet + 2);
    header->timestamp = Read32(packet + 4);
    header->ssrc = Read32(packet + 8);
    header->payload_position = header_length;
    header->payload_length = payload_length;
    return true;
}

bool ParseEventHeaderRTP(const uint8_t* packet, int32_t length, uint32_t* timestamp,
                         int32_t* payload_position, int32_t* payload_length) {
    kiv::HeaderRTP header;
    if (!ParseHeaderRTP(packet, length, &header)) return false;
    *timestamp = header.timestamp;
    *payload_position = header.payload_position;
    *payload_length = header.payload_length;
    return true;
}

int32_t GetPayloadTypeRTP(const uint8_t* packet, int32_t length) {
    return packet && length >= 2 ? packet[1] & 0x7F : -1;
}

void SetPayloadTypeRTP(uint8_t* packet, int32_t payload_type) {
    packet[1] = static_cast<uint8_t>((packet[1] & 0x80) | (payload_type & 0x7F));
}
