// CLogSIP: the SIP message log the host switches with DiagnosticLogSIP. When
// a direction is on, every datagram received and every message sent is
// reported with its peer address; when it is off the entry is an empty
// routine, so a silent direction costs one indirect call and no formatting.
#pragma once

#include <cstdint>

namespace kiv {

// Receives the log's reports (the layer raises them as events).
class SipLogReporter {
  public:
    virtual void ReportIncoming(const char* text, const char* ip, int32_t port) = 0;
    virtual void ReportOutgoing(const char* text, const char* host, int32_t port) = 0;

  protected:
    ~SipLogReporter() = default;
};

}  // namespace kiv

class CLogSIP {
  public:
    explicit CLogSIP(kiv::SipLogReporter* reporter);
    virtual ~CLogSIP() = default;
    CLogSIP(const CLogSIP&) = delete;
    CLogSIP& operator=(const CLogSIP&) = delete;

    void Configure(bool inbound, bool outbound);

    void LogIncoming(const char* text, uint32_t ip, int32_t port) {
        incoming_(*this, text, ip, port);
    }
    void LogOutgoingToHost(const char* text, const char* host, int32_t port) {
        to_host_(*this, text, host, port);
    }
    void LogOutgoingToAddress(const char* text, uint32_t ip, int32_t port) {
        to_address_(*this, text, ip, port);
    }

  private:
    using AddressEntry = void (*)(CLogSIP&, const char*, uint32_t, int32_t);
    using HostEntry = void (*)(CLogSIP&, const char*, const char*, int32_t);

    static void Ignore(CLogSIP&, const char*, uint32_t, int32_t) {}
    static void IgnoreHost(CLogSIP&, const char*, const char*, int32_t) {}
    static void ReportIncoming(CLogSIP& log, const char* text, uint32_t ip, int32_t port);
    static void ReportToHost(CLogSIP& log, const char* text, const char* host, int32_t port);
    static void ReportToAddress(CLogSIP& log, const char* text, uint32_t ip, int32_t port);

    kiv::SipLogReporter* reporter_;
    AddressEntry incoming_ = &Ignore;
    HostEntry to_host_ = &IgnoreHost;
    AddressEntry to_address_ = &Ignore;
};
