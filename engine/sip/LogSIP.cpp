#include "LogSIP.h"

#include <arpa/inet.h>

namespace {

void Dotted(uint32_t ip, char (&out)[INET_ADDRSTRLEN]) {
    in_addr addr{};
    addr.s_addr = ip;
    if (!inet_ntop(AF_INET, &addr, out, sizeof out)) out[0] = '\0';
}

}  // namespace

CLogSIP::CLogSIP(kiv::SipLogReporter* reporter) : reporter_(reporter) {}

void CLogSIP::Configure(bool inbound, bool outbound) {
    incoming_ = inbound ? &ReportIncoming : &Ignore;
    to_host_ = outbound ? &ReportToHost : &IgnoreHost;
    to_address_ = outbound ? &ReportToAddress : &Ignore;
}

void CLogSIP::ReportIncoming(CLogSIP& log, const char* text, uint32_t ip, int32_t port) {
    char dotted[INET_ADDRSTRLEN];
    Dotted(ip, dotted);
    if (log.reporter_) log.reporter_->ReportIncoming(text, dotted, port);
}

void CLogSIP::ReportToHost(CLogSIP& log, const char* text, const char* host, int32_t port) {
    if (log.reporter_) log.reporter_->ReportOutgoing(text, host, port);
}

void CLogSIP::ReportToAddress(CLogSIP& log, const char* text, uint32_t ip, int32_t port) {
    char dotted[INET_ADDRSTRLEN];
    Dotted(ip, dotted);
    if (log.reporter_) log.reporter_->ReportOutgoing(text, dotted, port);
}
