// CChatMsgSIP: the layer's MESSAGE service, both ways.
//
// Sending (ChatMsgSIP.cpp): chat text and isComposing typing states go out
// as MESSAGE requests under one Call-ID of the service, each with its own
// CSeq, resent on the layer's 2-s tick until a final answer or the sixth
// tick (timeout), answering a 401 or 407 once per nonce. An answer belongs
// to a message only when its Call-ID, CSeq and top Via branch are the ones
// that message was sent with.
//
// Receiving (ChatMsgRecv.cpp): every received MESSAGE is recognised by its
// CSeq, From user and Call-ID, so a retransmission raises nothing and gets
// the answer already given; new ones are classified (text, typing, other)
// and reported; the host accepts (202), rejects, or challenges a direct peer
// with a digest nonce whose proof is checked here.
//
// The tables are bounded: a MESSAGE that finds the receive table or the
// nonce list full is answered 503 and reported to nobody. Engine thread only.
#pragma once

#include <cstdint>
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

    // ---- sending ----
    // The new message id, or -1 with 229 (unknown kind, build failure).
    int32_t SendMsg(const kiv::SipRequestTarget& params, int32_t kind, const char* text);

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
    // Answers a request that no table has room for.
    void AnswerUnavailable(const kiv::SipInbound& in, const kiv::SipLocalAddress& local);
    void RemoveReceived(Received* msg);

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
    // Issued nonces and the message each belongs to.
    struct NonceEntry {
        std::unique_ptr<CNonceData> nonce;
        int32_t msg_id = -1;
    };
    std::unordered_map<std::string, NonceEntry, kiv::KeyedStringHash> nonces_;
};
