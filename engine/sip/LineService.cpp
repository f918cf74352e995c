#include "LineService.h"

#include "SIPLayerTick.h"

namespace kiv {

LineService::LineService(SipServiceContext& context, SipLineEvents& events)
    : lines_(context), registrations_(context, events) {}

void LineService::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kTimer2s) registrations_.Tick();
    if (timer_id == kTimer10s) registrations_.KeepAlive();
}

int32_t LineService::AddLine(const SipLineConfig& line) {
    return lines_.AddLine(line) ? 0 : kLineExists;
}

void LineService::RemoveLine(int32_t line_id) {
    registrations_.RemoveLineReg(line_id);
    lines_.RemoveLine(line_id);
}

int32_t LineService::RegisterLine(int32_t line_id, int32_t expiry, const SipLineTarget& target) {
    const CLineObject* line = lines_.FindById(line_id);
    if (!line) return kNoSuchLine;
    const CLineRegAccount account{line->auth_user.c_str(), line->auth_password.c_str()};
    return registrations_.RegisterLine(line_id, expiry, line->address_of_record.c_str(), account,
                                       target);
}

int32_t LineService::UnRegisterLine(int32_t line_id, const SipLineTarget& target) {
    const CLineObject* line = lines_.FindById(line_id);
    if (!line) return kNoSuchLine;
    const CLineRegAccount account{line->auth_user.c_str(), line->auth_password.c_str()};
    return registrations_.UnRegisterLine(line_id, account, target);
}

bool LineService::LineProxy(int32_t line_id, std::string& proxy) {
    const CLineObject* line = lines_.FindById(line_id);
    if (!line) return false;
    proxy = line->proxy;
    return true;
}

bool LineService::DescribeLine(const CLineObject* line, SipLineAccount& out) {
    if (!line) return false;
    out.line_id = line->line_id;
    out.contact_host = line->realm;
    out.auth_user = line->auth_user;
    out.auth_password = line->auth_password;
    return true;
}

bool LineService::SetProviderAddress(int32_t line_id, uint32_t ip, uint16_t port) {
    CLineObject* line = lines_.FindById(line_id);
    if (!line) return false;
    line->SetProviderAddress(ip, port);
    return true;
}

}  // namespace kiv
