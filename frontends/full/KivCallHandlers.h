// The per-call handlers of a call session, one class per feature: plain call,
// transfer, queue, ring group, hold, DTMF, dial tone, answering-machine
// detection, stealth listening, call parking, call pick-up and conference
// room. Each reaches the engine through the program's client; none keeps
// state of the call except the room handler's room name.
//
// A handler's OnIncomingCall answers true when it took the call, so the
// call session can offer the call to the next one when it did not.
//
// Star codes stand at the first character of the number (after surrounding
// blanks); every occurrence of the code is then removed and the rest trimmed.
// A code whose slot is not a whole number from 0 to 2^31-1 is no code, and
// the call (or transfer) goes on as for any other number.
#pragma once

#include <QString>
#include <cstdint>

class TKivServerExCOM;

namespace kiv {

// The rest of the number after the star code, when the code stands first.
bool TakeStarCode(const QString& sNumber, const char* sCode, QString& sRest);
// A slot number: a whole number in the range of a 32-bit slot id.
bool ParseSlot(const QString& sText, int32_t& nSlot);

}  // namespace kiv

// The plain call towards the routed target; relays progress and failure.
class TKivCall {
  public:
    explicit TKivCall(TKivServerExCOM& client) : m_objClient(client) {}

    bool OnIncomingCall(int32_t nSessionId, QString sCallerName, QString sCallerId,
                        const QString& sDialNo, int32_t nFromPeerType, const QString& sFromPeerName,
                        int32_t nToPeerType, const QString& sToPeerName);
    // Answers through the client's accept, which sends its own ring timeout
    // for every answer; rejects with 404 when the answer fails.
    bool AcceptCallSession(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                           const QString& sDialNo, int32_t nToPeerType, const QString& sToPeerName,
                           int32_t nTimeout);
    // Relays a leg's progress or failure to the caller while the caller is
    // unanswered. Once the session is connected the caller has had its final
    // response, so a later status (an in-dialog provisional response, a
    // failed request on a connected leg) is not sent: the engine could only
    // refuse it and log the refusal. A status that meets the connect on its
    // way (the engine connected the session before the relay reached it) is
    // refused by the engine; the session is then taken as connected and the
    // engine's report of the refusal is not logged as an error.
    void OnCallSessionConnecting(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                                 const QString& sReasonPhrase);
    void OnCallSessionFailed(int32_t nSessionId, int32_t nChannelId, int32_t nStatusCode,
                             const QString& sReasonPhrase);
    void OnCallSessionConnected(int32_t nSessionId);

    static constexpr int32_t kRingTimeout = 30;

  private:
    void RelayStatus(int32_t nSessionId, int32_t nStatusCode, const QString& sReasonPhrase);

    TKivServerExCOM& m_objClient;
    bool m_bConnected = false;
};

// Blind and attended transfers: every one is accepted.
class TKivTransfer {
  public:
    explicit TKivTransfer(TKivServerExCOM& client) : m_objClient(client) {}

    void OnCallSessionTransferBlind(int32_t nTransfererSessionId, const QString& sTransferee,
                                    const QString& sTransferTo);
    void OnCallSessionTransferConsult(int32_t nTransfererSessionId, int32_t nTransferToSessionId);

    static constexpr int32_t kRingTimeout = 30;

  private:
    TKivServerExCOM& m_objClient;
};

class TKivQueue {
  public:
    explicit TKivQueue(TKivServerExCOM& client) : m_objClient(client) {}
    bool OnIncomingCall(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                        const QString& sQueueName);

    static constexpr int32_t kQueueTimeout = 20;

  private:
    TKivServerExCOM& m_objClient;
};

class TKivRingGroup {
  public:
    explicit TKivRingGroup(TKivServerExCOM& client) : m_objClient(client) {}
    bool OnIncomingCall(int32_t nSessionId, const QString& sCallerName, const QString& sCallerId,
                        const QString& sRingGroupName);

  private:
    TKivServerExCOM& m_objClient;
};

// Every hold and resume request is granted.
class TKivHold {
  public:
    explicit TKivHold(TKivServerExCOM& client) : m_objClient(client) {}
    void OnCallSessionOnHold(int32_t nSessionId);
    void OnCallSessionOffHold(int32_t nSessionId);

  private:
    TKivServerExCOM& m_objClient;
};

// Detected digits are not acted on.
class TKivDTMF {
  public:
    void OnDetectedDigitDTMF(int32_t, int32_t, const QString&) {}
};

// Dial-tone notices are not acted on.
class TKivDialTone {
  public:
    void OnCallSessionDialToneStart(int32_t, int32_t) {}
    void OnCallSessionDialToneStop(int32_t, int32_t) {}
};

// Answering-machine results are not acted on.
class TKivDetectAMD {
  public:
    void OnCallSessionDetectedAMD(int32_t, int32_t, bool) {}
};

// "#1#login": the caller listens in on the login's calls.
class TKivStealth {
  public:
    explicit TKivStealth(TKivServerExCOM& client) : m_objClient(client) {}
    static bool IsStealthListnerCall(const QString& sDialNo);
    bool OnIncomingCall(int32_t nSessionId, const QString& sDialNo, int32_t nFromPeerType,
                        const QString& sFromPeerName);

    static constexpr int32_t kVoiceType = 100;

  private:
    TKivServerExCOM& m_objClient;
};

// "#2#slot" as a blind transfer's target parks the other leg; "#3#slot"
// dialled takes the call parked there.
class TKivCallParking {
  public:
    explicit TKivCallParking(TKivServerExCOM& client) : m_objClient(client) {}
    bool OnIncomingCall(int32_t nSessionId, const QString& sDialNo, int32_t nFromPeerType);
    bool OnCallSessionTransferBlind(int32_t nTransfererSessionId, int32_t nTransfererChannelId,
                                    const QString& sTransferer, const QString& sTransferee,
                                    const QString& sTransferTo);
    void StartMusicCallPark(int32_t nSessionId, int32_t nChannelId);
    void StopMusicCallPark(int32_t nSessionId);

  private:
    TKivServerExCOM& m_objClient;
};

// "#5#login": the caller picks up the login's ringing call.
class TKivCallPickUp {
  public:
    explicit TKivCallPickUp(TKivServerExCOM& client) : m_objClient(client) {}
    static bool IsPickUpCall(const QString& sDialNo);
    bool OnIncomingCall(int32_t nSessionId, const QString& sDialNo, int32_t nFromPeerType,
                        const QString& sFromPeerName);
    bool PickUpCall(int32_t nSessionId, const QString& sDialNo);

  private:
    TKivServerExCOM& m_objClient;
};

// Calls to a conference room: answered at once, joined once connected.
class TKivRoom {
  public:
    explicit TKivRoom(TKivServerExCOM& client) : m_objClient(client) {}
    bool OnIncomingCall(int32_t nSessionId, const QString& sRoomName);
    void OnCallSessionConnected(int32_t nSessionId);

    static constexpr int32_t kVoiceType = 100;
    QString m_sRoomName;

  private:
    TKivServerExCOM& m_objClient;
};
