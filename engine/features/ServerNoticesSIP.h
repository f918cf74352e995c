// The small server-level modules of the host: message waiting (a
// message-summary NOTIFY to a registered user), ticks (periodic timers of the
// SIP layer), the diagnostic log (SIP text received and sent, as it is, with
// Authorization headers, while switched on), out-of-dialog NOTIFYs with the
// host's custom headers, and the busy lamp (the host accepts each watcher and
// sends each state change itself). Each logic class keeps the module's last
// error; each leaf forwards the module's events to the engine core.
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

// Copies the router's last error after a failed request.
class CNerlowNoticeModule : public CNerlowServerRoot {
  public:
    int32_t GetLastError() const { return last_error_; }

  protected:
    int32_t Checked(int32_t result, int32_t fail_value = 0);
    int32_t Fail(int32_t code, int32_t fail_value = 0) {
        last_error_ = code;
        return fail_value;
    }

  private:
    int32_t last_error_ = 0;
};

class CNerlowVM : public CNerlowNoticeModule {
  public:
    CNerlowVM();
    int32_t SendInfoVM(const char* user_login, int32_t new_msg_count, int32_t old_msg_count,
                       int32_t msg_waiting);
    void OnSendTimeoutVM(int32_t msg_id) override { ReportSendTimeoutVM(msg_id); }
    void OnSendSuccessVM(int32_t msg_id) override { ReportSendSuccessVM(msg_id); }

  protected:
    virtual void ReportSendTimeoutVM(int32_t /*msg_id*/) {}
    virtual void ReportSendSuccessVM(int32_t /*msg_id*/) {}
};

class CKivVM : public CNerlowVM {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void ReportSendTimeoutVM(int32_t msg_id) override;
    void ReportSendSuccessVM(int32_t msg_id) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};

class CNerlowTick : public CNerlowNoticeModule {
  public:
    CNerlowTick();
    int32_t StartNerlowTick(int32_t tick_id, int32_t elapse);
    int32_t StopNerlowTick(int32_t tick_id);
};

class CKivTick : public CNerlowTick {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }
    void OnNerlowTick(int32_t tick_id) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};

class CNerlowDiagnosticLog : public CNerlowNoticeModule {
  public:
    CNerlowDiagnosticLog();
    int32_t DiagnosticLogSIP(int32_t inbound, int32_t outbound);
    void OnOutgoingDiagnosticLog(const char* msg, const char* to_ip, int32_t to_port) override {
        ReportOutgoingDiagnosticLog(msg, to_ip, to_port);
    }
    void OnIncomingDiagnosticLog(const char* msg, const char* from_ip, int32_t from_port) override {
        ReportIncomingDiagnosticLog(msg, from_ip, from_port);
    }

  protected:
    virtual void ReportOutgoingDiagnosticLog(const char* /*msg*/, const char* /*to_ip*/,
                                             int32_t /*to_port*/) {}
    virtual void ReportIncomingDiagnosticLog(const char* /*msg*/, const char* /*from_ip*/,
                                             int32_t /*from_port*/) {}
};

class CKivDiagnosticLog : public CNerlowDiagnosticLog {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void ReportOutgoingDiagnosticLog(const char* msg, const char* to_ip, int32_t to_port) override;
    void ReportIncomingDiagnosticLog(const char* msg, const char* from_ip,
                                     int32_t from_port) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};

class CNerlowNotifySIP : public CNerlowNoticeModule {
  public:
    CNerlowNotifySIP();
    // 247 for a peer type other than 3001-3003 or a text with CR or LF.
    int32_t SendNotifyMsgSIP(const char* msg_from, const char* msg_to, int32_t to_peer_type,
                             const char* to_peer_name);
};

class CKivNotifySIP : public CNerlowNotifySIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }
    void OnSendNotifyMsgSuccess(int32_t msg_id) override;
    void OnSendNotifyMsgFailed(int32_t msg_id, int32_t status, const char* reason) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};

class CNerlowBusyLamp : public CNerlowNoticeModule {
  public:
    static constexpr int32_t kUnknownSubscription = 251;
    static constexpr int32_t kDoesNotExist = 253;

    CNerlowBusyLamp();
    int32_t BusyLampSubscribeAccept(int32_t subscrb_id, int32_t authenticate, int32_t expires);
    int32_t BusyLampSubscribeReject(int32_t subscrb_id, int32_t status_code,
                                    const char* reason_phrase);
    // 253 when the user has no watchers (none of the given name).
    int32_t BusyLampSendStatus(const char* from_user_name, const char* to_user_name,
                               int32_t state_id);
};

class CKivBusyLamp : public CNerlowBusyLamp {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }
    void OnBusyLampSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                             const char* from_ip, int32_t from_port) override;
    void OnBusyLampUnSubscribe(int32_t subscrb_id, const char* user, const char* to_user,
                               const char* from_ip, int32_t from_port) override;
    void OnBusyLampSubscribeSuccess(int32_t subscrb_id, const char* user) override;
    void OnBusyLampSubscribeFailed(int32_t subscrb_id, const char* user) override;
    void OnBusyLampSendStatus(const char* from_user, const char* to_user,
                              int32_t state_id) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
