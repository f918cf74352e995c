// CChatMsgSIP: the layer's MESSAGE service, both ways.
//
// Sending (ChatMsgSIP.cpp): chat text and isComposing typing states go out
// as MESSAGE requests under one Call-ID of the service, each with its own
// CSeq, resent on the layer's 2-s tick until a final answer or the sixth
// tick (timeout), answering a 401 or 407 once per nonce. An answer belongs
// to a message only when its Call-ID, CSeq and top Via branch are the ones
// that message was sent with.
//
// Receiving (ChatMsgRecv.cpp): a MESSAGE from a stranger (no registered
// user at its bound address, no line's provider, no direct peer the host
// names) is refused 403 at once and leaves nothing behind. Every other one
// is recognised by its CSeq, From user and Call-ID, so a retransmission
// raises nothing and gets the answer already given; new ones are classified
// (text, typing, other) and reported; a body that is neither text nor
// isComposing is answered 415 with what is taken. The host accepts (202),
// rejects, or challenges a direct peer with a digest nonce whose proof is
// checked here, under the layer's back-off on failed credentials
// (CredentialGuard.h). A message the host has not answered is kept for
// kWaitMs; an answered one only while its sender may still retransmit
// (Timer J, 32 s over UDP), then forgotten.
//
// The tables are bounded in count and bytes, in total and per source
// address: a MESSAGE that finds no room is answered 503 and reported to
// nobody; so is one that finds the nonce list full. Engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "SIPServices.h"
#include "SipRequestTarget.h"
#include "SipServiceContext.h"
#include "engine/frame/KeyedHash.h"

class CNonceData;
class CSIPMessage;

// Content kinds of a chat MESSAGE.
enum ChatContentKind : int32_t {
    kChatTypingActive = 100,
    kChatTypingIdle = 101,
    kChatText = 102,
    kChatOther = 103,
};

class CChatMsgSIP : public kiv::SipChatMessageService {
  public:
    static constexpr size_t kMaxReceived = 65536;
    static constexpr size_t kMaxNonces = 65536;
    static constexpr size_t kMaxReceivedBytes = size_t{32} << 20;
    static constexpr size_t kMaxPerSource = 4096;
    static constexpr size_t kMaxBytesPerSource = size_t{4} << 20;
    // How long an answered MESSAGE is kept for its retransmissions, and one
    // the host has not answered at all.
    static constexpr int64_t kTimerJMs = 32000;
    static constexpr int64_t kWaitMs = 64000;
    // The longest content type a relayed text keeps.
    static constexpr size_t kMaxContentType = 256;
    // The Accept header of a 415: the bodies this service reads.
    static constexpr const char* kAccepted =
        "text/plain, text/html, application/im-iscomposing+xml";

    CChatMsgSIP(kiv::SipServiceContext& context, kiv::SipChatEvents& events);
    ~CChatMsgSIP() override;
    CChatMsgSIP(const CChatMsgSIP&) = delete;
    CChatMsgSIP& operator=(const CChatMsgSIP&) = delete;

    int32_t GetErrorCode() const { return last_error_; }
    const std::string& CallId() const { return call_id_; }
    // The most received messages and nonces held (kMaxReceived and
    // kMaxNonces unless set lower).
    void SetCapacity(size_t capacity) { capacity_ = capacity; }
    size_t Capacity() const { return capacity_; }
    // A clock in milliseconds other than the monotonic one (what keeps
    // received messages).
    void SetClock(std::function<int64_t()> now_ms);

    // ---- sending ----
    // The new message id, or -1 with 229 (unknown kind, build failure). A
    // text goes with the content type given (a relayed one keeps its
    // sender's), or, when none is given, by TextContentType.
    int32_t SendMsg(const kiv::SipRequestTarget& params, int32_t kind, const char* text,
                    const char* content_type = nullptr);
    // The content type of a text the host wrote: text/html;charset=UTF-8 when
    // it is marked up (its first and last characters other than blanks are
    // '<' and '>'), else text/plain;charset=UTF-8.
    static const char* TextContentType(const char* text);
    // The Content-Type a received message came with ("" when none, or no such id).
    std::string ReceivedContentType(int32_t msg_id) const;

    // ---- the host's answers to a received MESSAGE ----
    bool AcceptMsg(int32_t msg_id);
    // Status 400 to 699; other codes are refused with 228 and nothing is sent.
    bool RejectMsg(int32_t msg_id, int32_t status, const char* reason);
    // 401 with a fresh nonce; only for a message from a direct peer (246).
    bool ChallengeMsg(int32_t msg_id, const char* user, const char* password);

    // ---- SipChatMessageService ----
    void OnRequestMESSAGE(const kiv::SipInbound& in, const kiv::SipLocalAddress& local) override;
    void OnResponseMESSAGE(const kiv::SipInbound& in) override;
    void OnLayerTimer(uint32_t timer_id) override;

    void OnTick();
    void OnSweep();

    size_t SentCount() const { return sent_.size(); }
    size_t ReceivedCount() const { return received_.size(); }
    size_t ReceivedBytes() const { return received_bytes_; }
    size_t NonceCount() const { return nonces_.size(); }

  private:
    struct Sent;
    struct Received;

    // ---- sending ----
    bool BuildAndSend(Sent& msg, const char* auth_header, const char* auth_value);
    void Transmit(const Sent& msg);
    void ReportSuccess(Sent& msg);
    void ReportFailure(Sent& msg, int32_t status, const char* reason);
    void ReportProvisional(Sent& msg, int32_t status, const char* reason);
    void ReportTimeout(Sent& msg);
    void AnswerChallenge(Sent& msg, const kiv::SipInbound& in, bool proxy);

    // ---- receiving ----
    void OnAuthorizedRequest(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    void Classify(Received& msg, const CSIPMessage& request);
    // Builds the answer from the stored request (or the one at hand) and sends it.
    bool Answer(Received& msg, const CSIPMessage* request, int32_t status, const char* reason,
                const char* www_authenticate);
    bool AnswerStored(Received& msg, int32_t status, const char* reason,
                      const char* www_authenticate);
    bool IssueChallenge(Received& msg, const CSIPMessage* request);
    void RepeatAnswer(Received& msg, const CSIPMessage* request);
    // Answers a request at hand that leaves nothing behind (a stranger's,
    // one that no table has room for).
    void AnswerAtOnce(const kiv::SipInbound& in, const kiv::SipLocalAddress& local, int32_t status,
                      const char* reason);
    void AnswerUnavailable(const kiv::SipInbound& in, const kiv::SipLocalAddress& local) {
        AnswerAtOnce(in, local, 503, "Service Unavailable");
    }
    // Whether a new message of that many bytes from the source finds room.
    bool HasRoom(uint32_t ip, size_t bytes) const;
    // The bytes a message keeps; its share of the totals follows it.
    static size_t KeptBytes(const Received& msg);
    void Recount(Received& msg);
    // A final answer went out: kept for its retransmissions only.
    void Answered(Received& msg, const char* text);
    // Forgets what its time has passed.
    void Expire();
    void RemoveReceived(Received* msg);
    int64_t Now() const { return now_ms_(); }

    kiv::SipServiceContext& context_;
    kiv::SipChatEvents& events_;
    // False once the service is destroyed: the host may stop the layer (and
    // with it this service) inside an event raised from a loop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int32_t last_error_ = 0;
    size_t capacity_ = kMaxReceived;
    std::string call_id_;

    // Sent messages by id; each CSeq they were sent with maps to its id.
    std::unordered_map<int32_t, std::unique_ptr<Sent>> sent_;
    std::unordered_map<int32_t, int32_t> sent_by_cseq_;

    // Received messages by id, and their ids by receive key.
    std::unordered_map<int32_t, std::unique_ptr<Received>> received_;
    std::unordered_map<std::string, int32_t, kiv::KeyedStringHash> received_by_key_;
    size_t received_bytes_ = 0;
    struct SourceUse {
        size_t count = 0;
        size_t bytes = 0;
    };
    std::unordered_map<uint32_t, SourceUse> per_source_;
    // When each message's time is up, in the order they were set: waiting
    // ones (kWaitMs) and answered ones (kTimerJMs). A message's own deadline
    // says which entry is current.
    std::deque<std::pair<int64_t, int32_t>> waiting_until_;
    std::deque<std::pair<int64_t, int32_t>> answered_until_;
    std::function<int64_t()> now_ms_;
    // Issued nonces and the message each belongs to.
    struct NonceEntry {
        std::unique_ptr<CNonceData> nonce;
        int32_t msg_id = -1;
    };
    std::unordered_map<std::string, NonceEntry, kiv::KeyedStringHash> nonces_;
};
