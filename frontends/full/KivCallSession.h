// TKivCallSession: the program's per-call object, one for every call session.
//
// A composite of the per-call handlers. It routes an incoming call by
// offering it to its handlers in a fixed order (room, queue, ring group,
// parked call, pick-up, stealth listening, plain call) until one takes it,
// and passes every later event of the session to the handler that owns it.
// A call that no handler takes is refused with 404 "Not Found", so no call
// is left ringing with nothing more sent.
//
// An edition leaves handlers out: a handler that is absent is skipped, so
// the reduced program runs room, stealth listening and the plain call, and
// a blind transfer to "#2#..." goes to the transfer handler like any target.
#pragma once

#include <memory>

#include "frontends/full/KivCallHandlers.h"
#include "frontends/full/KivCallSessionEvents.h"
#include "frontends/full/KivEdition.h"

class TKivServerExCOM;

class TKivCallSession final : public kiv::CallSessionHandler {
  public:
    TKivCallSession(TKivServerExCOM& client, const kiv::KivEdition& edition);

    void OnIncomingCall(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                        const QString& sDialNo, const QString& sRoomName, const QString& sQueueName,
                        const QString& sRingGroupName, int32_t nFromPeerType,
                        const QString& sFromPeerName, int32_t nToPeerType,
                        const QString& sToPeerName, const QString& sUserAgentName,
                        const QString& sFromIP, int32_t nFromPort) override;
    void OnCallSessionFailed(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                             const QString& ReasonPhrase) override;
    void OnCallSessionConnected(int32_t SessionId) override;
    void OnCallSessionOnHold(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionOffHold(int32_t SessionId, int32_t ChannelId) override;
    void OnCallSessionTransferBlind(int32_t TransfererSessionId, int32_t TransfererChannelId,
                                    const QString& Transferer, const QString& Transferee,
                                    const QString& TransferTo) override;
    void OnCallSessionTransferConsult(int32_t TransfererSessionId, int32_t TransfererChannelId,
                                      int32_t TransferToSessionId, int32_t TransferToChannelId,
                                      const QString& Transferer, const QString& Transferee,
                                      const QString& TransferTo) override;
    void OnDetectedDigitDTMF(int32_t SessionId, int32_t ChannelId,
                             const QString& DigitDTMF) override;
    void OnCallSessionConnecting(int32_t SessionId, int32_t ChannelId, int32_t StatusCode,
                                 const QString& ReasonPhrase) override;
    void OnCallSessionDetectedAMD(int32_t SessionId, int32_t ChannelId, bool IsHuman) override;

    // Offered to the program, not used by its own flows.
    bool AcceptCallSession(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                           const QString& sDialNo, int32_t nToPeerType, const QString& sToPeerName);
    void CloseCallSession(int32_t nSessionId);

    bool IsCallSessionAddedToRoom() const { return m_bIsCallSessionAddedToRoom; }

  private:
    TKivServerExCOM& m_objClient;
    TKivCall m_objKivCall;
    TKivTransfer m_objKivTransfer;
    std::unique_ptr<TKivQueue> m_objKivQueue;          // null when the edition has no queues
    std::unique_ptr<TKivRingGroup> m_objKivRingGroup;  // null without ring groups
    TKivHold m_objKivHold;
    TKivDTMF m_objKivDTMF;
    TKivDialTone m_objKivDialTone;
    TKivDetectAMD m_objKivDetectedAMD;
    TKivStealth m_objStealthListen;
    std::unique_ptr<TKivCallParking> m_objCallParking;  // null without call parking
    std::unique_ptr<TKivCallPickUp> m_objCallPickUp;    // null without pick-up
    TKivRoom m_objKivRoom;
    bool m_bIsCallSessionAddedToRoom = false;
};

// Makes the program's per-call objects for its edition.
class TKivCallSessionFactory final : public kiv::CallSessionFactory {
  public:
    TKivCallSessionFactory(TKivServerExCOM& client, const kiv::KivEdition& edition)
        : m_objClient(client), m_objEdition(edition) {}
    std::unique_ptr<kiv::CallSessionHandler> MakeCallSession(int32_t nSessionId) override;

  private:
    TKivServerExCOM& m_objClient;
    kiv::KivEdition m_objEdition;
};
