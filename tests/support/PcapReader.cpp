#include "tests/support/PcapReader.h"

#include <fstream>
#include <iterator>

namespace kiv::test {
namespace {

constexpr uint32_t kMagicMicros = 0xa1b2c3d4;
constexpr uint32_t kMagicNanos = 0xa1b23c4d;
constexpr size_t kFileHeader = 24;
constexpr size_t kRecordHeader = 16;
constexpr uint32_t kLinkEthernet = 1;

uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

uint16_t Big16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Big32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

uint32_t PcapReader::Read32(size_t offset) const {
    const uint8_t* p = data_.data() + offset;
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return swapped_ ? Swap32(v) : v;
}

bool PcapReader::Open(const std::string& path) {
    data_.clear();
    position_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error_ = "cannot open " + path;
        return false;
    }
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data_.size() < kFileHeader) {
        error_ = "too short for a pcap header: " + path;
        return false;
    }
    swapped_ = false;
    uint32_t magic = Read32(0);
    if (magic != kMagicMicros && magic != kMagicNanos) {
        swapped_ = true;
        magic = Read32(0);
        if (magic != kMagicMicros && magic != kMagicNanos) {
            error_ = "not a pcap file: " + path;
            return false;
        }
    }
    link_type_ = Read32(20);
    position_ = kFileHeader;
    return true;
}

bool PcapReader::NextFrame(std::vector<uint8_t>* frame) {
    if (data_.size() < kRecordHeader || position_ > data_.size() - kRecordHeader) return false;
    const uint32_t captured = Read32(position_ + 8);
    const size_t start = position_ + kRecordHeader;
    if (captured > data_.size() - start) {
        error_ = "truncated record";
        return false;
    }
    frame->assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                  data_.begin() + static_cast<std::ptrdiff_t>(start + captured));
    position_ = start + captured;
    return true;
}

bool ParseEthernetUdp(const uint8_t* frame, size_t length, UdpDatagram* datagram) {
    size_t offset = 12;
    if (length < offset + 2) return false;
    uint16_t ether_type = Big16(frame + offset);
    offset += 2;
    if (ether_type == 0x8100) {  // one VLAN tag
        if (length < offset + 4) return false;
        ether_type = Big16(frame + offset + 2);
        offset += 4;
    }
    if (ether_type != 0x0800 || length < offset + 20) return false;
    const uint8_t* ip = frame + offset;
    if ((ip[0] >> 4) != 4) return false;
    const size_t ip_header = static_cast<size_t>(ip[0] & 0x0f) * 4;
    const size_t ip_total = Big16(ip + 2);
    if (ip_header < 20 || ip_total < ip_header || ip_total > length - offset) return false;
    if (ip[9] != 17) return false;                    // UDP
    if ((Big16(ip + 6) & 0x3fff) != 0) return false;  // a fragment
    const uint8_t* udp = ip + ip_header;
    const size_t udp_room = ip_total - ip_header;
    if (udp_room < 8) return false;
    const size_t udp_length = Big16(udp + 4);
    if (udp_length < 8 || udp_length > udp_room) return false;
    datagram->source_ip = Big32(ip + 12);
    datagram->destination_ip = Big32(ip + 16);
    datagram->source_port = Big16(udp);
    datagram->destination_port = Big16(udp + 2);
    datagram->payload.assign(udp + 8, udp + udp_length);
    return true;
}

bool ReadUdpDatagrams(const std::string& path, std::vector<UdpDatagram>* datagrams,
                      std::string* error) {
    PcapReader reader;
    if (!reader.Open(path)) {
        *error = reader.Error();
        return false;
    }
    if (reader.LinkType() != kLinkEthernet) {
        *error = "not an Ethernet capture: " + path;
        return false;
    }
    std::vector<uint8_t> frame;
    while (reader.NextFrame(&frame)) {
        UdpDatagram d;
        if (ParseEthernetUdp(frame.data(), frame.size(), &d)) datagrams->push_back(std::move(d));
    }
    if (!reader.Error().empty()) {
        *error = reader.Error();
        return false;
    }
    return true;
}

}  // namespace kiv::test
