#include "CallInterop.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <thread>

#include "engine/media/PacketRTP.h"
#include "tests/support/PcapReader.h"

#ifndef KIV_INTEROP_DIR
#error "KIV_INTEROP_DIR names the folder of the scenarios"
#endif

namespace kiv::test {

bool StartSippAgainOnTakenPort(ChildProcess& process, int attempts,
                               const std::function<bool()>& start_once, int* exit_code) {
    *exit_code = -1;
    for (int i = 0; i < attempts; ++i) {
        *exit_code = -1;
        if (start_once()) return true;
        if (process.Running()) return false;
        *exit_code = process.Wait(std::chrono::milliseconds(0));
        if (*exit_code != kSippBindFailed) return false;
    }
    return false;
}

bool Sipp::Start(const Options& options, const std::string& dir) {
    // A port the caller fixed is the same on every start: no point in another.
    const int attempts = options.port != 0 ? 1 : 3;
    int code = -1;
    if (StartSippAgainOnTakenPort(
            process_, attempts, [&] { return StartOnce(options, dir); }, &code)) {
        return true;
    }
    // After its call ran (0: it passed, 1: it failed) the outcome is for Wait
    // to give.
    return code == 0 || code == 1;
}

bool Sipp::StartOnce(const Options& options, const std::string& dir) {
    const std::string sipp = FindProgram("sipp");
    if (sipp.empty()) return false;
    dir_ = dir;
    port_ = options.port != 0 ? options.port : FreeUdpPort();
    std::vector<std::string> argv = {sipp,
                                     "-sf",
                                     std::string(KIV_INTEROP_DIR) + "/sipp/" + options.scenario,
                                     "-i",
                                     "127.0.0.1",
                                     "-mi",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port_),
                                     "-s",
                                     options.service,
                                     "-m",
                                     "1",
                                     "-timeout",
                                     "60s",
                                     "-timeout_error",
                                     "-recv_timeout",
                                     "20s",
                                     "-nostdin",
                                     "-trace_err"};
    for (const auto& [name, value] : options.keys) argv.insert(argv.end(), {"-key", name, value});
    if (!options.auth_user.empty()) {
        argv.insert(argv.end(), {"-au", options.auth_user, "-ap", options.auth_password});
    }
    if (options.media_port != 0)
        argv.insert(argv.end(), {"-mp", std::to_string(options.media_port)});
    if (options.rtp_echo) argv.push_back("-rtp_echo");
    if (!options.injection.empty()) argv.insert(argv.end(), {"-inf", options.injection});
    if (!options.call_id.empty()) argv.insert(argv.end(), {"-cid_str", options.call_id});
    if (!options.target.empty()) argv.push_back(options.target);
    const std::string name = options.scenario.substr(0, options.scenario.find('.'));
    if (!process_.Start(argv, dir + "/" + name + "-" + std::to_string(port_) + ".out", dir))
        return false;
    // Ready once SIPp holds its SIP port (a scenario that waits for a
    // request would miss one sent earlier).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looked for in the kernel's table, not by binding it: a bind to see
    // whether the port is taken would take it from SIPp at that moment.
    while (!UdpPortBound(port_)) {
        if (std::chrono::steady_clock::now() >= deadline || !process_.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int Sipp::Wait(std::chrono::seconds bound) {
    return process_.Wait(bound);
}

std::string Sipp::Report() const {
    std::string report = process_.Output();
    if (DIR* d = opendir(dir_.c_str())) {
        while (dirent* entry = readdir(d)) {
            const std::string file = entry->d_name;
            if (file.size() > 11 && file.compare(file.size() - 11, 11, "_errors.log") == 0)
                report += "\n" + file + ":\n" + ReadFile(dir_ + "/" + file);
        }
        closedir(d);
    }
    return report;
}

std::vector<std::string> G711aPayloads() {
    std::vector<UdpDatagram> datagrams;
    std::string error;
    std::vector<std::string> payloads;
    if (!ReadUdpDatagrams("/usr/share/sip-tester/g711a.pcap", &datagrams, &error)) return payloads;
    for (const UdpDatagram& d : datagrams) {
        kiv::HeaderRTP header;
        if (!ParseHeaderRTP(d.payload.data(), static_cast<int32_t>(d.payload.size()), &header))
            continue;
        if (header.payload_type != 8) continue;
        payloads.emplace_back(
            reinterpret_cast<const char*>(d.payload.data()) + header.payload_position,
            static_cast<size_t>(header.payload_length));
    }
    return payloads;
}

bool RtpEndpoint::Send(uint16_t to_port, const std::string& payload, uint8_t payload_type) {
    std::string packet(static_cast<size_t>(kiv::kHeaderBytesRTP), '\0');
    WriteHeaderRTP(false, sequence_++, timestamp_, payload_type, 0x5eed1234u,
                   reinterpret_cast<uint8_t*>(packet.data()));
    timestamp_ += static_cast<uint32_t>(payload.size());
    packet += payload;
    return socket_.SendTo(to_port, packet);
}

std::optional<RtpPacket> RtpEndpoint::Receive(std::chrono::milliseconds timeout) {
    // More than a receive buffer holds.
    constexpr int kMostLateReads = 4096;
    int late_reads = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A datagram that waits in the socket has arrived in time: once the
        // wait has run out the socket is still read, without waiting. A test
        // held up past the deadline (a busy machine), or one that skipped a
        // datagram that is no RTP, must not leave waiting packets unread, or
        // a loop that reads until nothing is left would stop short. The reads
        // past the deadline are bounded, so a sender of anything else that
        // keeps pace with them cannot hold the reader for ever.
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        if (left.count() == 0 && ++late_reads > kMostLateReads) return std::nullopt;
        uint16_t from_port = 0;
        const auto datagram = socket_.Receive(left, &from_port);
        if (!datagram) return std::nullopt;
        kiv::HeaderRTP header;
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram->data());
        if (!ParseHeaderRTP(bytes, static_cast<int32_t>(datagram->size()), &header)) continue;
        RtpPacket packet;
        packet.payload_type = header.payload_type;
        packet.sequence = header.sequence;
        packet.ssrc = header.ssrc;
        packet.from_port = from_port;
        packet.payload = datagram->substr(static_cast<size_t>(header.payload_position),
                                          static_cast<size_t>(header.payload_length));
        return packet;
    }
}

void GoAhead::Logged(bool incoming, const std::string& message, const std::string& port) {
    if (port_ != 0 || message.rfind("ACK ", 0) != 0) return;
    const bool acked =
        phone_ == Phone::kCaller ? incoming && HeaderOf(message, "CSeq") == "2 ACK" : !incoming;
    if (!acked) return;
    call_id_ = HeaderOf(message, "Call-ID");
    port_ = static_cast<uint16_t>(std::stoi(port));
}

void GoAhead::SendOnceReady(bool ready) {
    if (sent_ || !ready || port_ == 0) return;
    const std::string at = "127.0.0.1:" + std::to_string(port_);
    sent_ = teller_.SendTo(
        port_, "OPTIONS sip:phone@" + at +
                   " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(teller_.Port()) +
                   ";branch=z9hG4bK-go-ahead\r\nFrom: <sip:test@127.0.0.1>;tag=go-ahead\r\n"
                   "To: <sip:phone@" +
                   at + ">\r\nCall-ID: " + call_id_ +
                   "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
}

std::vector<std::string> SentMessages(const ScriptedSipSink& sink) {
    std::vector<std::string> sent;
    for (const SipEvent& e : sink.EventsNamed("OnOutgoingDiagnosticLog")) sent.push_back(e.args[0]);
    return sent;
}

std::vector<std::string> SentStarting(const ScriptedSipSink& sink, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& m : SentMessages(sink)) {
        if (m.compare(0, start.size(), start) == 0) found.push_back(m);
    }
    return found;
}

std::vector<std::string> SentOnce(const ScriptedSipSink& sink, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& m : SentStarting(sink, start)) {
        if (std::find(found.begin(), found.end(), m) == found.end()) found.push_back(m);
    }
    return found;
}

std::vector<std::string> BodyLines(const std::string& message) {
    std::vector<std::string> lines;
    const size_t body = message.find("\r\n\r\n");
    if (body == std::string::npos) return lines;
    size_t start = body + 4;
    while (start < message.size()) {
        const size_t end = message.find("\r\n", start);
        lines.push_back(message.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

uint16_t AudioPortOf(const std::string& message) {
    for (const std::string& line : BodyLines(message)) {
        if (line.compare(0, 8, "m=audio ") == 0)
            return static_cast<uint16_t>(std::strtoul(line.c_str() + 8, nullptr, 10));
    }
    return 0;
}

std::string StartLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

std::string ParamOf(const std::string& header, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(header, m, std::regex("[ ,]" + name + "=\"?([^\",]*)\"?"))) return "";
    return m[1];
}

}  // namespace kiv::test
