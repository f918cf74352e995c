// CKivCallSession: the native program's object for one call session.
//
// Made when the engine creates the session and freed when it closes (or at
// the client's reset); found from the session's custom data. It carries out
// the routing decision and answers the later requests of the same call: a
// call routed to a room is answered by the engine itself, joins its room when
// connected, gets no answer to hold or resume and has its transfers refused;
// any other call has its status relayed to the caller and its hold and
// transfer requests accepted.
#pragma once

#include <QString>
#include <cstdint>

class CKivServerExCOM;

// What the routing decided for an incoming call.
struct CallRouteDecision {
    QString callerName;
    QString callerId;
    QString number;
    int32_t toPeerType = -1;
    QString toPeerName;
    QString roomName;
};

class CKivCallSession {
  public:
    static constexpr int32_t kRingTimeout = 30;

    explicit CKivCallSession(CKivServerExCOM* client) : client_(client) {}

    // Accepts the call as decided (the dial tone a second time after a plain
    // accept). False when the accept was refused: the call is then rejected.
    bool OnIncomingCall(int32_t sessionId, const CallRouteDecision& decision);
    // AcceptCallSession, or RejectCallSession(404 "Not Found") and false.
    bool AcceptCall(int32_t sessionId, const QString& callerName, const QString& callerId,
                    const QString& number, int32_t toPeerType, const QString& toPeerName);

    void OnCallSessionStatus(int32_t sessionId, int32_t statusCode, const QString& reasonPhrase);
    void OnCallSessionConnected(int32_t sessionId);
    void OnCallSessionOnHold(int32_t sessionId);
    void OnCallSessionOffHold(int32_t sessionId);
    void OnCallSessionTransferBlind(int32_t transfererSessionId, const QString& transferee,
                                    const QString& transferTo);
    void OnCallSessionTransferConsult(int32_t transfererSessionId, int32_t transferToSessionId);
    void OnDetectedDigitDTMF(int32_t, int32_t, const QString&) {}
    void OnCallSessionRecordedPCM(int32_t, int32_t, int64_t, int32_t, int32_t) {}

    bool IsRoomCall() const { return !m_strRoomName.isEmpty(); }
    const QString& RoomName() const { return m_strRoomName; }

  private:
    QString m_strRoomName;
    CKivServerExCOM* client_;
};
