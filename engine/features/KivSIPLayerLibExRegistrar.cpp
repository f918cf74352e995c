// The router's road to the SIP layer's user directory and registrar.
#include "engine/features/KivSIPLayerLibEx.h"

bool CKivSIPLayerLibEx::AddDirectoryUser(const char* /*name*/, const char* /*password*/) {
    last_error_ = kBadParameter;
    return false;
}

void CKivSIPLayerLibEx::RemoveDirectoryUser(const char* /*name*/) {}

int32_t CKivSIPLayerLibEx::AcceptRegister(int32_t /*reg_id*/) {
    return Fail(kBadParameter);
}

int32_t CKivSIPLayerLibEx::RejectRegister(int32_t /*reg_id*/, int32_t /*status_code*/,
                                          const char* /*reason_phrase*/) {
    return Fail(kBadParameter);
}

int32_t CKivSIPLayerLibEx::AuthRegister(int32_t /*reg_id*/) {
    return Fail(kBadParameter);
}
