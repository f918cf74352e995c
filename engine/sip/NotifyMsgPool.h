// CNotifyMsgPool: NOTIFY requests the host composes (out of any dialog,
// its content in the custom headers of kind 6), sent to a registered user,
// through a line or to an explicit address, each under a Call-ID of its own
// and an id the host gets back. A final 2xx reports success, any other final
// answer a failure with its status, and no final answer by the sixth tick a
// failure with 408 "Request Timeout". Provisional answers only stop the
// resending. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ObjNOTIFY.h"
#include "SIPServices.h"
#include "SipRequestTarget.h"
#include "SipServiceContext.h"
#include "engine/frame/KeyedHash.h"

class CNotifyMsgPool;

class CNotifyMsg : public CObjNOTIFY {
  public:
    CNotifyMsg(kiv::SipServiceContext& context, CNotifyMsgPool& pool, int32_t id);

    int32_t Id() const { return id_; }
    const std::string& CallId() const { return call_id_; }

  protected:
    void OnNotifyTimeout() override;

  private:
    CNotifyMsgPool& pool_;
    int32_t id_;
    std::string call_id_;
};

class CNotifyMsgPool : public kiv::SipNotifyTracker {
  public:
    CNotifyMsgPool(kiv::SipServiceContext& context, kiv::SipNotifyEvents& events);
    ~CNotifyMsgPool() override;
    CNotifyMsgPool(const CNotifyMsgPool&) = delete;
    CNotifyMsgPool& operator=(const CNotifyMsgPool&) = delete;

    // The new message id, or -1 with 229. The headers are the host's kind-6
    // pairs at the moment of sending.
    int32_t SendNotifyMsg(const kiv::SipRequestTarget& target,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& values);
    int32_t GetErrorCode() const { return last_error_; }
    size_t Count() const { return messages_.size(); }

    bool OnResponseNOTIFY(const kiv::SipInbound& in) override;
    void OnLayerTimer(uint32_t timer_id) override;
    void Clear() override;
    void OnTick();

  private:
    friend class CNotifyMsg;
    void OnTimeout(CNotifyMsg& msg);

    kiv::SipServiceContext& context_;
    kiv::SipNotifyEvents& events_;
    std::unordered_map<std::string, std::unique_ptr<CNotifyMsg>, kiv::KeyedStringHash>
        messages_;  // by Call-ID
    // Timed-out messages, destroyed at the start of the next tick.
    std::vector<std::unique_ptr<CNotifyMsg>> retired_;
    int32_t last_error_ = 0;
};
