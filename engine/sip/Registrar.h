// The layer's registrar service: the user directory and the REGISTER
// transactions together, as the layer's dispatch, timers and operations
// reach them. It reaches the layer only through its context (sending, the
// realm) and raises the user events; a binding is stored or dropped here
// before the event that reports it is raised.
#pragma once

#include <kiv/heap_return.h>

#include <cstdint>

#include "SIPServices.h"
#include "SipServiceContext.h"
#include "UserPool.h"
#include "UserRegPool.h"

namespace kiv {

class Registrar final : public SipRegistrarService {
  public:
    Registrar(SipServiceContext& context, SipUserEvents& events);

    void OnLayerTimer(uint32_t timer_id) override;
    void OnRequestREGISTER(const SipInbound& in, const SipLocalAddress& local) override;
    CUserObject* FindBinding(const char* user, uint32_t ip, uint16_t port) override;

    CUserObject* FindUser(const char* user) override { return users_.FindUser(user); }
    bool AddUser(const char* user, const char* password) override;
    void RemoveUser(const char* user) override { users_.RemoveUser(user); }
    void SetExpiry(int32_t expiry) override { registrations_.SetExpiry(expiry); }
    int32_t AcceptRegister(int32_t reg_id) override;
    int32_t AuthRegister(int32_t reg_id) override;
    int32_t RejectRegister(int32_t reg_id, int32_t status, const char* reason) override;

    CUserPool& Users() { return users_; }
    CUserRegPool& Registrations() { return registrations_; }

  private:
    // The pending REGISTER that waits for the host and its account; the
    // error code when either is missing (a missing account is answered 404).
    int32_t Pending(int32_t reg_id, CUserRegObject*& reg, CUserObject*& user);

    CUserPool users_;
    CUserRegPool registrations_;
    // After a burst of registrations is swept away, the memory its answered
    // records took goes back to the system; a peak below 1,024 records frees
    // too little to be worth it.
    HeapReturn freed_{1024};
};

}  // namespace kiv
