#include "frontends/native/KivChat.h"

#include "frontends/common/DialPlan.h"
#include "frontends/native/KivServerCOM.h"

void CKivChat::OnChatMessage(int32_t chatMsgId, const QString& msgTo) {
    client_->AcceptChatMessage(chatMsgId, kiv::kPeerUser, msgTo);
}

void CKivChat::OnChatStatusSubscribe(int32_t subscribeId, const QString& msgFrom,
                                     const QString& msgTo) {
    client_->AcceptChatStatusSubscribe(subscribeId, msgFrom, msgTo, kiv::kPeerUser, msgTo);
}
