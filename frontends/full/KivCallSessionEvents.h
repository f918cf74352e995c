// What the model hands to the per-call object of a call session: the incoming
// call with its route looked up, and every event of the session. The model
// makes one per-call object when the engine reports a session's creation
// (through the CallSessionFactory the program gives it, else its own
// TKivCallSession), finds it again by the session's custom data and releases
// it once the session's closing has been handled. Every handler does nothing
// here.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

namespace kiv {

class CallSessionHandler {
  public:
    virtual ~CallSessionHandler() = default;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
    virtual void OnIncomingCall(int32_t nSessionId, const QString& sCallerName,
                                const QString& sCallerId, const QString& sDialNo,
                                const QString& sRoomName, const QString& sQueueName,
                                const QString& sRingGroupName, int32_t nFromPeerType,
                                const QString& sFromPeerName, int32_t nToPeerType,
                                const QString& sToPeerName, const QString& sUserAgentName,
                                const QString& sFromIP, int32_t nFromPort) {}
    virtual void OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                     const QString& ReasonPhrase) {}
    virtual void OnCallSessionConnected(int32_t SessionId) {}
    virtual void OnCallSessionClosed(int32_t SessionId, int32_t ChannelId, int32_t ReasonCode) {}
    virtual void OnCallSessionOnHold(int32_t SessionId, int32_t ChannelId) {}
    virtual void OnCallSessionOffHold(int32_t SessionId, int32_t ChannelId) {}
    virtual void OnCallSessionTransferBlind(int32_t TransfererSessionId,
                                            int32_t TransfererChannelId, const QString& Transferer,
                                            const QString& Transferee, const QString& TransferTo) {}
    virtual void OnCallSessionTransferConsult(int32_t TransfererSessionId,
                                              int32_t TransfererChannelId,
                                              int32_t TransferToSessionId,
                                              int32_t TransferToChannelId,
                                              const QString& Transferer, const QString& Transferee,
                                              const QString& TransferTo) {}
    virtual void OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                                     const QString& DigitDTMF) {}
    virtual void OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                         const QString& ReasonPhrase) {}
    virtual void OnCallSessionLost(int32_t SessionId, int32_t ChannelId) {}
    virtual void OnCallSessionHangup(int32_t SessionId, int32_t ChannelId) {}
    virtual void OnCallSessionTimeout(int32_t SessionId, int32_t ChannelId) {}
    virtual void OnCallSessionCancelled(int32_t SessionId) {}
    virtual void OnCallSessionTransfering(int32_t SessionId, int32_t TransferType,
                                          int32_t ChannelId, int32_t StatusCode,
                                          const QString& ReasonPhrase) {}
    virtual void OnCallSessionTransfered(int32_t SessionId, int32_t TransferType) {}
    virtual void OnCallSessionDetectedAMD(int32_t SessionId, int32_t ChannelId, bool IsHuman) {}
    virtual void OnAddCallSessionToQueueSuccess(const QString& QueueName, int32_t SessionId) {}
    virtual void OnAddCallSessionToQueueFailed(const QString& QueueName, int32_t SessionId) {}
    virtual void OnAddCallSessionToRingGroupSuccess(const QString& GroupName, int32_t SessionId) {}
    virtual void OnAddCallSessionToRingGroupFailed(const QString& GroupName, int32_t SessionId) {}
#pragma GCC diagnostic pop
};

class CallSessionFactory {
  public:
    virtual ~CallSessionFactory() = default;
    virtual std::unique_ptr<CallSessionHandler> MakeCallSession(int32_t nSessionId) = 0;
};

}  // namespace kiv
