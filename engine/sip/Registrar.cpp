#include "Registrar.h"

#include "SIPLayerTick.h"

namespace kiv {
namespace {

constexpr int32_t kNoSuchUser = 224;
constexpr int32_t kCannotAnswer = 232;

}  // namespace

Registrar::Registrar(SipServiceContext& context, SipUserEvents& events)
    : users_(&events), registrations_(context, events, users_) {}

void Registrar::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kTimer60s) {
        // The count before the sweep is the table's peak since the last one.
        freed_.OnCount(registrations_.GetCount());
        registrations_.Sweep();
        freed_.OnCount(registrations_.GetCount());
    }
    if (timer_id == kTimer10s) users_.ExpirySweep();
}

void Registrar::OnRequestREGISTER(const SipInbound& in, const SipLocalAddress& local) {
    registrations_.HandleRegister(in, local);
}

CUserObject* Registrar::FindBinding(const char* user, uint32_t ip, uint16_t port) {
    return users_.FindBinding(user, ip, port);
}

bool Registrar::AddUser(const char* user, const char* password) {
    users_.AddUser(user, password);
    return true;
}

int32_t Registrar::Pending(int32_t reg_id, CUserRegObject*& reg, CUserObject*& user) {
    user = nullptr;
    reg = registrations_.FindById(reg_id);
    if (!reg) return kNoSuchRegistration;
    // Already answered, or never given credentials: nothing to answer.
    if (!reg->IsWaiting()) return kCannotAnswer;
    user = users_.FindUser(reg->AuthUser());
    if (!user) {
        // The account went while the REGISTER waited: answered as a wrong password.
        reg->Reject(403, "Forbidden (Bad auth)");
        return kNoSuchUser;
    }
    return 0;
}

int32_t Registrar::AcceptRegister(int32_t reg_id) {
    CUserRegObject* reg;
    CUserObject* user;
    if (const int32_t code = Pending(reg_id, reg, user)) return code;
    return reg->Accept(user);
}

int32_t Registrar::AuthRegister(int32_t reg_id) {
    CUserRegObject* reg;
    CUserObject* user;
    if (const int32_t code = Pending(reg_id, reg, user)) return code;
    return reg->Authenticate(user);
}

int32_t Registrar::RejectRegister(int32_t reg_id, int32_t status, const char* reason) {
    CUserRegObject* reg = registrations_.FindById(reg_id);
    if (!reg) return kNoSuchRegistration;
    if (status == -1 || !reason || !*reason) {
        status = 403;
        reason = "Forbidden";
    }
    return reg->Reject(status, reason);
}

}  // namespace kiv
