// A small reader of classic pcap capture files (microsecond or nanosecond
// timestamps, either byte order) that gives the UDP datagrams of IPv4 packets
// in Ethernet frames. Every field is checked against what was really read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::test {

struct UdpDatagram {
    uint32_t source_ip = 0;       // host order
    uint32_t destination_ip = 0;  // host order
    uint16_t source_port = 0;
    uint16_t destination_port = 0;
    std::vector<uint8_t> payload;
};

class PcapReader {
  public:
    // Reads the whole file; false (with Error()) when it is no pcap file.
    bool Open(const std::string& path);
    const std::string& Error() const { return error_; }
    // The link type of the capture (1: Ethernet).
    uint32_t LinkType() const { return link_type_; }
    // The next captured frame; false at the end or on a truncated record.
    bool NextFrame(std::vector<uint8_t>* frame);

  private:
    uint32_t Read32(size_t offset) const;

    std::vector<uint8_t> data_;
    size_t position_ = 0;
    bool swapped_ = false;
    uint32_t link_type_ = 0;
    std::string error_;
};

// Extracts the UDP datagram of an Ethernet frame (with or without one VLAN
// tag) carrying an unfragmented IPv4 packet; false for anything else.
bool ParseEthernetUdp(const uint8_t* frame, size_t length, UdpDatagram* datagram);

// Every UDP datagram of an Ethernet capture, in capture order.
bool ReadUdpDatagrams(const std::string& path, std::vector<UdpDatagram>* datagrams,
                      std::string* error);

}  // namespace kiv::test
