// One line's registration at its provider: the REGISTER exchange, its
// retransmissions and deadlines, the answers to digest challenges, the
// refresh before the granted expiry and the keep-alive while registered.
//
// Time is the pool's seconds counter, which grows by 2 at each 2-s tick. A
// REGISTER is sent again every 2 s and gives up 16 s after it was sent (at
// the first tick that is surely that late, 16 to 18 s); a first 100 stops
// the resends and allows 20 s for the final answer. A 2xx arms the refresh
// 3 s before the granted expiry (20 s when the answer grants none), at the
// first tick at or past that point, so that it never waits for the expiry.
//
// Only answers to the last REGISTER sent count (its CSeq, this side's From
// tag). Credentials go out once per exchange: an answer that challenges the
// REGISTER that carried them ends the exchange as a failure with that
// status, instead of REGISTERing again at every challenge.
#pragma once

#include <cstdint>
#include <string>

#include "SIPServices.h"
#include "ScratchArena.h"

class CLineRegPool;

// The timer of a registration: at most one deadline, and resends at an
// interval before it.
class CLineRegTick {
  public:
    enum Kind : int32_t {
        kWaitAnswer = 102,   // waiting for the final answer to a REGISTER
        kWaitRefresh = 103,  // registered, waiting to refresh
    };

    virtual ~CLineRegTick() = default;

    // Armed at the seconds counter now: the next resend interval seconds
    // later (never for -1), the deadline deadline seconds later; text is
    // what is resent (may be null).
    void Arm(int32_t kind, const char* text, int32_t interval, int32_t deadline, uint32_t now);
    void Stop() { armed_ = false; }
    bool IsArmed() const { return armed_; }
    int32_t GetKind() const { return kind_; }
    // One 2-s step: at or past the deadline the timer stops and the deadline
    // runs; else at or past the next resend, the text goes again.
    void Tick(uint32_t now);

  protected:
    virtual void OnRetransmit(int32_t kind, const std::string& text) = 0;
    virtual void OnDeadline(int32_t kind) = 0;

  private:
    bool armed_ = false;
    int32_t interval_ = -1;
    uint32_t next_resend_ = 0;
    uint32_t deadline_ = 0;
    std::string text_;
    int32_t kind_ = kWaitAnswer;
};

// What a registration answers challenges with and registers.
struct CLineRegAccount {
    const char* auth_user = nullptr;
    const char* auth_password = nullptr;
};

class CLineReg : public CLineRegTick {
  public:
    static constexpr int32_t kTimeout = 408;
    static constexpr int32_t kResendInterval = 2;
    static constexpr int32_t kAnswerDeadline = 16;
    static constexpr int32_t kTryingDeadline = 20;
    static constexpr int32_t kRefreshAhead = 3;
    static constexpr int32_t kDefaultGranted = 20;

    // address_of_record: the line's name-addr, which gives the registrar's
    // domain (the Request-URI) and the Contact's user. A new Call-ID and
    // From tag are made here and kept for every REGISTER of this object.
    CLineReg(CLineRegPool& pool, int32_t line_id, const char* address_of_record);

    // A REGISTER with the expiry (seconds) / with expiry 0; false when it
    // cannot be built, and nothing is sent.
    bool Register(int32_t expiry, const CLineRegAccount& account, const kiv::SipLineTarget& target);
    bool UnRegister(const CLineRegAccount& account, const kiv::SipLineTarget& target);
    void OnResponse(const kiv::SipInbound& in);
    // CR LF CR LF to the proxy while registered.
    void KeepAlive();

    int32_t LineId() const { return line_id_; }
    const std::string& CallId() const { return call_id_; }
    bool IsRegistered() const { return registered_; }
    bool IsRegistering() const { return registering_; }
    int32_t LastCSeq() const { return cseq_; }
    int32_t NonceCount() const { return nonce_count_; }

    bool removed = false;  // out of the pool, freed once the pool's work is done

  protected:
    void OnRetransmit(int32_t kind, const std::string& text) override;
    void OnDeadline(int32_t kind) override;

  private:
    void Apply(const CLineRegAccount& account, const kiv::SipLineTarget& target);
    // Builds, sends and arms the first REGISTER of an exchange.
    bool SendRegister();
    // The REGISTER with the requested expiry and credentials (either may be null).
    bool Build(const char* authorization, const char* proxy_authorization, kiv::ScratchArena& arena,
               const char*& text, int32_t& cseq) const;
    void Send(const char* text);
    void AnswerChallenge(const kiv::SipInbound& in, bool proxy);
    // The exchange failed: the event with the status; the pool drops this object.
    void Fail(int32_t status, const char* reason);

    CLineRegPool& pool_;
    int32_t line_id_;
    std::string address_of_record_;
    int32_t nonce_count_ = 1;
    bool registering_ = true;
    bool registered_ = false;
    bool trying_seen_ = false;
    bool credentials_sent_ = false;
    std::string tag_;
    std::string auth_user_;
    std::string auth_password_;
    std::string proxy_host_;
    int32_t proxy_port_ = 0;
    std::string call_id_;
    int32_t expiry_ = 0;
    std::string local_host_;
    int32_t local_port_ = 0;
    int32_t cseq_ = -1;  // of the last REGISTER sent
};
