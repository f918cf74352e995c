// CObjSUBSCRIBE: an incoming subscription dialog that the layer answers
// itself (the busy lamp's). It keeps the dialog's data from the latest
// SUBSCRIBE, answers it (200 with Expires, a refusal, or a 401 digest
// challenge resent on the next five ticks), checks the Authorization of a
// later SUBSCRIBE against the nonces it issued, and counts the granted
// lifetime down on the layer's 2-s tick.
//
// A SUBSCRIBE whose Authorization fails changes nothing the dialog stores:
// its answer goes to where it came from. A resent copy of the stored
// SUBSCRIBE (same CSeq and Via branch) is one transaction with it: the owner
// resends the final answer already given, if any, instead of taking it anew. Granted lifetimes are
// at most 86,400 s. Nonces come from the kernel's generator; a dialog keeps at most 256 of them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "SIPServices.h"
#include "SipServiceContext.h"

class CSIPMessage;

class CObjSUBSCRIBE {
  public:
    static constexpr int32_t kMaxExpires = 86400;
    static constexpr size_t kMaxNonces = 256;

    explicit CObjSUBSCRIBE(kiv::SipServiceContext& context);
    virtual ~CObjSUBSCRIBE() = default;
    CObjSUBSCRIBE(const CObjSUBSCRIBE&) = delete;
    CObjSUBSCRIBE& operator=(const CObjSUBSCRIBE&) = delete;

    // A SUBSCRIBE of the dialog; an Authorization is checked (passed: 200,
    // OnSubscribeAuthAccepted; failed: OnSubscribeAuthFailed). False when
    // the request had an Authorization that failed (nothing was stored).
    bool TakeSubscribe(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    // The request is a resend of the stored SUBSCRIBE: the same CSeq and top
    // Via branch (without a branch, the same text).
    bool Repeats(const kiv::SipInbound& in) const;
    // Sends the final answer given to the stored SUBSCRIBE again (none yet:
    // nothing is sent, the request is still with the host).
    void ResendAnswer();
    // A challenge when user and password are both given, else a grant.
    bool AnswerSubscribe(const std::string& user, const std::string& password, int32_t expires);
    // 200 with the Expires given (-1: what the SUBSCRIBE asked, else 30).
    bool GrantSubscribe(int32_t expires);
    bool ChallengeSubscribe(const std::string& user, const std::string& password, int32_t expires);
    // 400 to 499 (228 otherwise, nothing sent).
    bool RefuseSubscribe(int32_t status, const char* reason);
    // Answers a SUBSCRIBE at hand (not stored) to where it came from.
    bool AnswerRequest(const kiv::SipInbound& in, const kiv::SipLocalAddress& local, int32_t status,
                       const char* reason, int32_t expires);
    void OnSubscribeTick();

    int32_t GetErrorCode() const { return error_; }
    int32_t Lifetime() const { return lifetime_; }
    bool Granted() const { return lifetime_ > 0; }
    const std::string& CallId() const { return call_id_; }
    const std::string& LocalParty() const { return local_party_; }
    const std::string& WatcherParty() const { return watcher_party_; }
    const std::string& NotifyTarget() const { return notify_target_; }
    uint32_t SourceIp() const { return source_ip_; }
    int32_t SourcePort() const { return source_port_; }
    const std::string& LocalHost() const { return local_host_; }
    int32_t LocalPort() const { return local_port_; }
    // Seconds since the latest SUBSCRIBE, counted by the tick.
    int32_t Idle() const { return idle_; }

  protected:
    virtual void OnSubscribeExpired() {}
    virtual void OnSubscribeAccepted() {}
    virtual void OnSubscribeAuthFailed() {}
    virtual void OnSubscribeAuthAccepted() {}

    kiv::SipServiceContext& context_;

  private:
    // The Expires a SUBSCRIBE asks for: its header, else its Contact's
    // expires, else 30; at most kMaxExpires.
    static int32_t AskedExpires(const CSIPMessage& request);
    bool Send(const CSIPMessage& request, int32_t status, const char* reason, const char* www,
              int32_t expires, uint32_t ip, int32_t port, const std::string& local_host,
              int32_t local_port, std::string* kept);
    bool AnswerStored(int32_t status, const char* reason, const char* www, int32_t expires,
                      std::string* kept);
    // "Forbidden", "Does not match" or "Forbidden (Bad auth)", null when it
    // passes. The proof obeys and feeds the layer's back-off on failed
    // credentials from the source (CredentialGuard.h).
    const char* CheckAuthorization(const CSIPMessage& request, uint32_t source_ip, bool& answered);

    std::string local_tag_;
    uint32_t source_ip_ = 0;
    int32_t source_port_ = 0;
    std::string local_host_;
    int32_t local_port_ = 0;
    std::string subscribe_;
    std::string cseq_;    // of the stored SUBSCRIBE
    std::string branch_;  // its top Via branch, empty when it has none
    std::string answer_;  // the final answer given to it
    std::string call_id_;
    std::string watcher_party_;
    std::string local_party_;
    std::string notify_target_;
    int32_t lifetime_ = -1;
    int32_t idle_ = 0;
    int32_t error_ = 0;
    std::deque<std::string> nonces_;
    std::string expected_user_;
    std::string expected_password_;
    int32_t granted_expires_ = -1;
    // The challenge's resends.
    std::string challenge_;
    int32_t challenge_step_ = -1;
    int32_t challenge_elapsed_ = 0;
};
