// Builders of the messages that live outside calls: stand-alone responses,
// responses to REGISTER and SUBSCRIBE, the message-waiting NOTIFY and the
// tracked out-of-dialog NOTIFY. Each works in the caller's arena and hands
// out the message text, or fails with none.
#pragma once

#include <cstdint>

#include "CustomHeader.h"
#include "SIPMessage.h"
#include "SIPVia.h"
#include "ScratchArena.h"

namespace kiv {

// The answer to a request outside any dialog: the request's Call-ID, To
// (no tag added), From and CSeq, its Vias with received and rport, the
// User-Agent and a Contact at the given host and port with the user of the
// request's To. A 405 also lists what is allowed.
//
// Both builders write the answer directly (SIPResponseText.h) when the
// request allows, else through the message library; the ...ByLibrary forms
// always take the library's way, with the same result.
bool BuildStandaloneResponse(const CSIPMessage& request, int32_t status, const char* reason,
                             const char* received, int32_t rport, const char* contact_host,
                             int32_t contact_port, ScratchArena& arena, const char*& text);
bool BuildStandaloneResponseByLibrary(const CSIPMessage& request, int32_t status,
                                      const char* reason, const char* received, int32_t rport,
                                      const char* contact_host, int32_t contact_port,
                                      ScratchArena& arena, const char*& text);

// The answer to REGISTER and SUBSCRIBE. For 200 it carries Expires (unless
// -1) and a Contact built from the request's To at the contact address, or,
// when binding is given (a registrar's answer), that text as the Contact
// (none when it is empty). target is where it goes.
bool BuildRegistrationResponse(const CSIPMessage& request, int32_t status, const char* reason,
                               const char* www_authenticate, const char* to_tag, int32_t expires,
                               const char* received, int32_t rport, const char* contact_host,
                               int32_t contact_port, ScratchArena& arena, const char*& text,
                               ResponseTarget& target, const char* binding = nullptr);
bool BuildRegistrationResponseByLibrary(const CSIPMessage& request, int32_t status,
                                        const char* reason, const char* www_authenticate,
                                        const char* to_tag, int32_t expires, const char* received,
                                        int32_t rport, const char* contact_host,
                                        int32_t contact_port, ScratchArena& arena,
                                        const char*& text, ResponseTarget& target,
                                        const char* binding = nullptr);

// The Contact a registrar's 200 lists for a REGISTER: the request's first
// Contact as the phone wrote it, its own expires parameter replaced by
// ";expires=" and the granted value. Empty for a REGISTER without a Contact
// or with "*"; null when it cannot be written.
const char* RegisteredBinding(const CSIPMessage& request, int32_t expires, ScratchArena& arena);

// The message-waiting NOTIFY for a user at the realm; call_id is the new Call-ID.
bool BuildNotifyMessageSummary(const char* realm, const char* user, int32_t new_messages,
                               int32_t old_messages, bool waiting, const char* local_host,
                               int32_t local_port, ScratchArena& arena, const char*& text,
                               const char*& call_id);

// The NOTIFY of the NOTIFY tracker, with the custom headers of kind 6 of the
// builder object; cseq is the CSeq text it carries.
bool BuildTrackedNotify(const CCustomHeader& builder, const char* call_id, const char* body,
                        const char* from, const char* to, const char* request_uri,
                        const char* event, const char* subscription_state, const char* content_type,
                        const char* local_host, int32_t local_port, ScratchArena& arena,
                        const char*& text, const char*& cseq);

}  // namespace kiv
