// The router's road to the SIP layer's user directory and registrar.
#include "engine/features/KivSIPLayerLibEx.h"

bool CKivSIPLayerLibEx::AddDirectoryUser(const char* name, const char* password) {
    return CKivSIPLayerLib::AddUser(name, password);
}

void CKivSIPLayerLibEx::RemoveDirectoryUser(const char* name) {
    CKivSIPLayerLib::RemoveUser(name);
}

int32_t CKivSIPLayerLibEx::AcceptRegister(int32_t reg_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AcceptRegister(reg_id) ? 1 : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::RejectRegister(int32_t reg_id, int32_t status_code,
                                          const char* reason_phrase) {
    BeginFacadeCall();
    return CKivSIPLayerLib::RejectRegister(reg_id, status_code, reason_phrase ? reason_phrase : "")
               ? 1
               : CopyFacadeError();
}

int32_t CKivSIPLayerLibEx::AuthRegister(int32_t reg_id) {
    BeginFacadeCall();
    return CKivSIPLayerLib::AuthRegister(reg_id) ? 1 : CopyFacadeError();
}
