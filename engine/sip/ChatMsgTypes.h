// The records of the chat service: a sent MESSAGE with its schedule, and a
// received MESSAGE waiting for or holding the host's answer.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "ChatMsgSIP.h"

struct CChatMsgSIP::Sent {
    int32_t id = -1;
    int32_t kind = -1;
    kiv::SipRequestTarget params;  // From with its tag
    std::string request_uri;
    std::string text;          // the chat text (empty for typing)
    std::string content_type;  // of a text
    int32_t cseq = 0;          // of the latest request
    // Every CSeq the message went out with, and the top Via branch of that request.
    std::map<int32_t, std::string> branches;
    std::set<std::string> answered_nonces;
    int32_t nonce_count = 0;
    std::string wire;   // the latest request as sent
    int32_t step = -1;  // -1: stopped
    int32_t elapsed = 0;
    bool resend = true;  // false once a 100 came: the clock alone runs on
    bool result_reported = false;
    bool sweep_mark = false;
};

struct CChatMsgSIP::Received {
    enum State : int32_t {
        kNew = 100,
        kWaiting = 101,
        kAccepted = 102,
        kRejected = 103,
        kChallenged = 104,
    };

    int32_t id = -1;
    std::string key;
    uint32_t source_ip = 0;  // network order
    int32_t source_port = 0;
    std::string local_host;
    int32_t local_port = 0;
    std::string to_tag;  // written into answers when the request's To has none
    int32_t peer_class = -1;
    int32_t line_id = -1;
    std::string user;
    int32_t nonce_refs = 0;
    int32_t state = kNew;
    std::string request;  // the first MESSAGE as received
    std::string content_type;
    int32_t reject_status = 0;
    std::string reject_reason;
    std::string expected_user;
    std::string expected_password;
    std::string answer;     // the final answer sent, for retransmissions
    int64_t deadline = 0;   // forgotten then (unless a nonce of its own lives)
    size_t kept_bytes = 0;  // counted in the totals
};
