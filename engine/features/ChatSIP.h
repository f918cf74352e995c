// Chat and presence through the host: every text MESSAGE or typing notice the
// SIP layer reports from a known sender is held in the chat relay table and
// reported to the host, which answers it locally (202), relays it to a user,
// a line or a direct proxy, or rejects it (480); the final answer of a relayed
// message goes back to its sender and to the host under the id the host knows.
// A relay the host asks for that cannot go (the user is not registered, no
// such user, line or proxy) answers the sender at once with what went wrong
// (480, or 404 for a name nobody has), as does a presence SUBSCRIBE whose
// accept fails so. The host may also send texts of its own.
// Presence SUBSCRIBEs are reported and the host's answer goes straight to
// the SIP layer, which keeps them.
//
// The relay table is bounded: a held entry that the host has not relayed goes
// once the SIP layer has forgotten its MESSAGE (the layer's answer window), and
// the table never holds more than kMaxEntries entries.
//
// Engine thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/features/NerlowServerRoot.h"

class CSIPLayerExObject;

// One message or typing notice in flight.
struct CChatMessageSIP {
    int32_t kind = 1;          // 1 text, 0 typing notice
    int32_t reported_id = -1;  // the ChatMsgId the host knows
    int32_t incoming_id = -1;  // the received MESSAGE; -1 when the host sent it
    int32_t outgoing_id = -1;  // the MESSAGE sent onward; -1 until sent
    std::string from;
    std::string to;
    std::string text;
    int32_t from_peer_type = -1;
    std::string from_peer_name;
    std::string from_ip;  // where a received one came from
    int32_t from_port = 0;
    int32_t typing_start = 0;
    std::chrono::steady_clock::time_point held_since{};
};

class CNerlowChatSIP : public CNerlowServerRoot {
  public:
    static constexpr int32_t kPeerUser = 3001;
    static constexpr int32_t kPeerLine = 3002;
    static constexpr int32_t kPeerDirect = 3003;
    static constexpr int32_t kBadParameter = 247;
    static constexpr int32_t kUnknownMessage = 248;
    // The final answer to a request whose destination the relay could not
    // reach (233: 480; 224, 226, 253: 404); 0 for another error, which
    // leaves the request held for the host to try again.
    static int32_t RelayFailureStatus(int32_t code, const char*& reason);
    static constexpr size_t kMaxEntries = 65536;
    // The SIP layer answers a held MESSAGE itself after this long.
    static constexpr std::chrono::seconds kHeldLifetime{64};

    CNerlowChatSIP();
    ~CNerlowChatSIP() override;

    int32_t GetLastError() const { return last_error_; }
    size_t GetEntryCount() const { return held_.size() + sent_.size(); }

    int32_t AcceptChatMessage(int32_t chat_msg_id, int32_t to_peer_type, const char* to_peer_name);
    void RejectChatMessage(int32_t chat_msg_id);
    int32_t SendChatMessageText(const char* msg_from, const char* msg_to, const char* msg_text,
                                int32_t to_peer_type, const char* to_peer_name);
    int32_t AcceptChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                      int32_t to_peer_type, const char* to_peer_name);
    void RejectChatStatusSubscribe(int32_t subscrb_id);

    void OnChatMessageTextLine(int32_t msg_id, const char* line_name, const char* msg_from,
                               const char* msg_to, const char* text, const char* from_ip,
                               int32_t from_port) override;
    void OnChatMessageTextUser(int32_t msg_id, const char* user, const char* msg_from,
                               const char* msg_to, const char* text, const char* from_ip,
                               int32_t from_port) override;
    void OnChatMessageTextDirect(int32_t msg_id, const char* proxy_name, const char* msg_from,
                                 const char* msg_to, const char* text, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingLine(int32_t msg_id, int32_t is_typing_start, const char* line_name,
                                 const char* msg_from, const char* msg_to, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingUser(int32_t msg_id, int32_t is_typing_start, const char* user,
                                 const char* msg_from, const char* msg_to, const char* from_ip,
                                 int32_t from_port) override;
    void OnChatMessageTypingDirect(int32_t msg_id, int32_t is_typing_start, const char* proxy_name,
                                   const char* msg_from, const char* msg_to, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeLine(int32_t subscrb_id, const char* line_name, const char* msg_from,
                                   const char* msg_to, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeUser(int32_t subscrb_id, const char* user, const char* msg_from,
                                   const char* msg_to, const char* from_ip,
                                   int32_t from_port) override;
    void OnChatStatusSubscribeDirect(int32_t subscrb_id, const char* proxy_name,
                                     const char* msg_from, const char* msg_to, const char* from_ip,
                                     int32_t from_port) override;
    void OnChatMessageSuccess(int32_t msg_id) override;
    void OnChatMessageFailed(int32_t msg_id, int32_t status, const char* reason) override;
    void OnChatMessageTimeout(int32_t msg_id) override;

  protected:
    // The clock the relay table ages its held entries by.
    virtual std::chrono::steady_clock::time_point Now() const {
        return std::chrono::steady_clock::now();
    }
    virtual void ReportChatMessageText(int32_t /*chat_msg_id*/, const char* /*msg_from*/,
                                       const char* /*msg_to*/, const char* /*msg_text*/,
                                       int32_t /*from_peer_type*/, const char* /*from_peer_name*/,
                                       const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void ReportChatMessageTyping(int32_t /*chat_msg_id*/, const char* /*msg_from*/,
                                         const char* /*msg_to*/, int32_t /*is_typing_start*/,
                                         int32_t /*from_peer_type*/, const char* /*from_peer_name*/,
                                         const char* /*from_ip*/, int32_t /*from_port*/) {}
    virtual void ReportChatStatusSubscribe(int32_t /*subscrb_id*/, const char* /*msg_from*/,
                                           const char* /*msg_to*/, int32_t /*from_peer_type*/,
                                           const char* /*from_peer_name*/, const char* /*from_ip*/,
                                           int32_t /*from_port*/) {}
    virtual void ReportChatMessageSuccess(int32_t /*chat_msg_id*/) {}
    virtual void ReportChatMessageFailed(int32_t /*chat_msg_id*/, int32_t /*status*/,
                                         const char* /*reason*/) {}
    virtual void ReportChatMessageTimeout(int32_t /*chat_msg_id*/) {}

  private:
    void Arrived(int32_t msg_id, int32_t kind, int32_t peer_type, const char* peer_name,
                 const char* msg_from, const char* msg_to, const char* text, int32_t typing,
                 const char* from_ip, int32_t from_port);
    // Drops held entries the SIP layer no longer keeps, oldest first.
    void ForgetStale();
    // Sends the entry onward; the outgoing id or -1 (last error set).
    int32_t SendOnward(const CChatMessageSIP& entry, int32_t to_peer_type,
                       const char* to_peer_name);
    // Takes the entry whose MESSAGE went out under msg_id out of the tables.
    std::unique_ptr<CChatMessageSIP> TakeByOutgoing(int32_t msg_id);
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    int32_t FailFromRouter(int32_t fail_value = 0);

    // Received entries by incoming id, host-sent ones by outgoing id; relayed
    // received entries are also reachable by their outgoing id.
    std::unordered_map<int32_t, std::unique_ptr<CChatMessageSIP>> held_;
    std::unordered_map<int32_t, std::unique_ptr<CChatMessageSIP>> sent_;
    std::unordered_map<int32_t, int32_t> relayed_;  // outgoing id -> incoming id
    std::deque<std::pair<std::chrono::steady_clock::time_point, int32_t>> arrivals_;
    int32_t last_error_ = 0;
};

class CKivChatSIP : public CNerlowChatSIP {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

    void OnChatStatusSendSubscribeSuccess(int32_t subscrb_id) override;
    void OnChatStatusSendSubscribeFailed(int32_t subscrb_id, int32_t status,
                                         const char* reason) override;

  protected:
    void ReportChatMessageText(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                               const char* msg_text, int32_t from_peer_type,
                               const char* from_peer_name, const char* from_ip,
                               int32_t from_port) override;
    void ReportChatMessageTyping(int32_t chat_msg_id, const char* msg_from, const char* msg_to,
                                 int32_t is_typing_start, int32_t from_peer_type,
                                 const char* from_peer_name, const char* from_ip,
                                 int32_t from_port) override;
    void ReportChatStatusSubscribe(int32_t subscrb_id, const char* msg_from, const char* msg_to,
                                   int32_t from_peer_type, const char* from_peer_name,
                                   const char* from_ip, int32_t from_port) override;
    void ReportChatMessageSuccess(int32_t chat_msg_id) override;
    void ReportChatMessageFailed(int32_t chat_msg_id, int32_t status, const char* reason) override;
    void ReportChatMessageTimeout(int32_t chat_msg_id) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
