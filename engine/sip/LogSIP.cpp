#include "LogSIP.h"

#include "SocketSIP.h"

CLogSIP::CLogSIP(kiv::SipLogReporter* reporter) : reporter_(reporter) {}

void CLogSIP::Configure(bool inbound, bool outbound) {
    incoming_ = inbound ? &ReportIncoming : &Ignore;
    to_host_ = outbound ? &ReportToHost : &IgnoreHost;
    to_address_ = outbound ? &ReportToAddress : &Ignore;
}

void CLogSIP::ReportIncoming(CLogSIP& log, const char* text, uint32_t ip, int32_t port) {
    if (log.reporter_)
        log.reporter_->ReportIncoming(text, CSocketSIP::IpToString(ip).c_str(), port);
}

void CLogSIP::ReportToHost(CLogSIP& log, const char* text, const char* host, int32_t port) {
    if (log.reporter_) log.reporter_->ReportOutgoing(text, host, port);
}

void CLogSIP::ReportToAddress(CLogSIP& log, const char* text, uint32_t ip, int32_t port) {
    if (log.reporter_)
        log.reporter_->ReportOutgoing(text, CSocketSIP::IpToString(ip).c_str(), port);
}
