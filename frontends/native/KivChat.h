// CKivChat: answers chat messages and presence subscriptions of the users:
// each goes to the login it is addressed to.
#pragma once

#include <QString>
#include <cstdint>

class CKivServerCOM;

class CKivChat {
  public:
    explicit CKivChat(CKivServerCOM* client) : client_(client) {}

    void OnChatMessage(int32_t chatMsgId, const QString& msgTo);
    void OnChatStatusSubscribe(int32_t subscribeId, const QString& msgFrom, const QString& msgTo);

  private:
    CKivServerCOM* client_;
};
