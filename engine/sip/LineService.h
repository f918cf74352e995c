// The layer's lines service: the lines the host configured (CLinePool) and
// their registrations at the providers (CLineRegPool) together, as the
// layer's dispatch, timers and operations reach them. It reaches the layer
// only through its context (sending, resolving) and raises the line events.
#pragma once

#include <cstdint>
#include <string>

#include "LinePool.h"
#include "LineRegPool.h"
#include "SIPServices.h"
#include "SipServiceContext.h"

namespace kiv {

class LineService final : public SipLineService {
  public:
    static constexpr int32_t kLineExists = 230;

    LineService(SipServiceContext& context, SipLineEvents& events);

    // 201: the registrations' 2-s step; 203: the keep-alives.
    void OnLayerTimer(uint32_t timer_id) override;

    int32_t AddLine(const SipLineConfig& line) override;
    void RemoveLine(int32_t line_id) override;
    const CLineObject* FindLineById(int32_t line_id) override { return lines_.FindById(line_id); }
    int32_t RegisterLine(int32_t line_id, int32_t expiry, const SipLineTarget& target) override;
    int32_t UnRegisterLine(int32_t line_id, const SipLineTarget& target) override;
    void DropRegistrations() override { registrations_.RemoveAll(); }

    bool LineProxy(int32_t line_id, std::string& proxy) override;
    void OnResponseREGISTER(const SipInbound& in) override { registrations_.OnResponse(in); }
    CLineObject* FindLine(const char* user, uint32_t ip, uint16_t port) override {
        return lines_.FindLine(user, ip, port);
    }
    bool DescribeLine(const CLineObject* line, SipLineAccount& out) override;
    bool SetProviderAddress(int32_t line_id, uint32_t ip, uint16_t port) override;
    void RemoveRegistration(int32_t line_id) override { registrations_.RemoveLineReg(line_id); }

    CLinePool& Lines() { return lines_; }
    CLineRegPool& Registrations() { return registrations_; }

  private:
    CLinePool lines_;
    CLineRegPool registrations_;
};

}  // namespace kiv
