#include "SIPMessage.h"

#include <osipparser2/osip_parser.h>

#include <cstdlib>
#include <cstring>

#include "OsipList.h"
#include "PacketBuildSDP.h"
#include "SIPAddress.h"
#include "SIPGlobals.h"
#include "SIPResponseText.h"
#include "SIPText.h"
#include "SIPVia.h"

using kiv::ArenaActivation;
using kiv::NonEmpty;

namespace {

constexpr const char* kAllow =
    "ACK, INFO, BYE, CANCEL, INVITE, NOTIFY, OPTIONS, REFER, REGISTER, MESSAGE, SUBSCRIBE";

// The first Contact as the lowercased text the expiry tests look at.
char* LowerCopyInArena(const char* text, kiv::ScratchArena& arena) {
    char* copy = arena.Dup(text);
    if (copy) {
        for (char* p = copy; *p; ++p) *p = kiv::LowerAscii(*p);
    }
    return copy;
}

// The value of the first Contact's expires parameter (blanks removed,
// lowercased), up to the next parameter or the address's end; null when
// there is none.
const char* ContactExpiresParam(const char* contact, kiv::ScratchArena& arena, size_t& length) {
    length = 0;
    if (!contact) return nullptr;
    char* lower = LowerCopyInArena(contact, arena);
    if (!lower) return nullptr;
    char* out = lower;
    for (const char* in = lower; *in; ++in) {
        if (*in != ' ' && *in != '\t') *out++ = *in;
    }
    *out = '\0';
    // The parameter by its whole name; one written without a value reads as empty.
    for (const char* at = std::strstr(lower, ";expires"); at;
         at = std::strstr(at + 1, ";expires")) {
        const char* value = at + std::strlen(";expires");
        if (*value == '=') {
            ++value;
        } else if (*value && !std::strchr(";>,", *value)) {
            continue;
        }
        length = std::strcspn(value, ";>,");
        return value;
    }
    return nullptr;
}

}  // namespace

uint32_t kiv::ReadExpiresValue(const char* text, size_t length) {
    if (!text) return kMalformedExpires;
    size_t begin = 0, end = length;
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (begin == end) return kMalformedExpires;
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return kMalformedExpires;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX) value = UINT32_MAX + uint64_t{1};  // stays above the cap
    }
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

CSIPMessage::~CSIPMessage() {
    if (arena_) arena_->UnbindUser();
}

void CSIPMessage::Bind(kiv::ScratchArena& arena) {
    if (arena_ != &arena) {
        if (arena_) arena_->UnbindUser();
        arena_ = &arena;
        arena_->BindUser();
    }
    msg_ = nullptr;
    call_id_ = nullptr;
}

bool CSIPMessage::Parse(const char* text, kiv::ScratchArena& arena) {
    Bind(arena);
    if (!text || !*text || arena.Exhausted()) return false;
    ArenaActivation active(arena);
    osip_message_t* msg = nullptr;
    if (osip_message_init(&msg) != 0 || !msg) return false;
    if (osip_message_parse(msg, text, std::strlen(text)) != 0 || arena.Exhausted()) return false;
    if (!msg->call_id) return false;
    char* call_id = nullptr;
    if (osip_call_id_to_str(msg->call_id, &call_id) != 0 || !NonEmpty(call_id) ||
        arena.Exhausted()) {
        return false;
    }
    msg_ = msg;
    call_id_ = call_id;
    return true;
}

bool CSIPMessage::Init(kiv::ScratchArena& arena) {
    Bind(arena);
    if (arena.Exhausted()) return false;
    ArenaActivation active(arena);
    osip_message_t* msg = nullptr;
    if (osip_message_init(&msg) != 0 || !msg) return false;
    char* version = osip_strdup("SIP/2.0");
    if (!version) return false;
    osip_message_set_version(msg, version);
    msg_ = msg;
    return true;
}

bool CSIPMessage::ToText(const char*& text) const {
    text = nullptr;
    if (!Ready()) return false;
    ArenaActivation active(*arena_);
    char* out = nullptr;
    size_t length = 0;
    // Nothing of an operation that ran out of room is sent.
    if (osip_message_to_str(msg_, &out, &length) != 0 || !out || arena_->Exhausted()) return false;
    text = out;
    return true;
}

bool CSIPMessage::IsRequest() const {
    return msg_ && msg_->status_code == 0;
}

bool CSIPMessage::IsMethod(const char* method) const {
    return IsRequest() && msg_->sip_method && std::strcmp(msg_->sip_method, method) == 0;
}

bool CSIPMessage::IsResponseTo(const char* method) const {
    return msg_ && msg_->status_code != 0 && msg_->cseq && msg_->cseq->method &&
           std::strcmp(msg_->cseq->method, method) == 0;
}

void CSIPMessage::SetStatusCode(int32_t code) {
    if (msg_) osip_message_set_status_code(msg_, code);
}

int32_t CSIPMessage::GetStatusCode() const {
    return msg_ ? msg_->status_code : 0;
}

bool CSIPMessage::SetReasonPhrase(const char* reason) {
    if (!Ready() || !reason) return false;
    ArenaActivation active(*arena_);
    char* copy = osip_strdup(reason);
    if (!copy) return false;
    osip_message_set_reason_phrase(msg_, copy);
    return true;
}

const char* CSIPMessage::GetReasonPhrase() const {
    return msg_ ? msg_->reason_phrase : nullptr;
}

bool CSIPMessage::SetMethod(const char* method) {
    if (!Ready() || !NonEmpty(method)) return false;
    ArenaActivation active(*arena_);
    char* copy = osip_strdup(method);
    if (!copy) return false;
    osip_message_set_method(msg_, copy);
    return true;
}

const char* CSIPMessage::GetMethod() const {
    return msg_ ? msg_->sip_method : nullptr;
}

bool CSIPMessage::SetRequestUri(const char* uri) {
    if (!Ready() || !NonEmpty(uri)) return false;
    ArenaActivation active(*arena_);
    osip_uri_t* url = nullptr;
    if (osip_uri_init(&url) != 0 || !url) return false;
    if (osip_uri_parse(url, uri) != 0) return false;
    osip_message_set_uri(msg_, url);
    return true;
}

const char* CSIPMessage::GetRequestUri() const {
    if (!Ready() || !msg_->req_uri) return nullptr;
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_uri_to_str(msg_->req_uri, &text) != 0) return nullptr;
    return text;
}

bool CSIPMessage::SetCallId(const char* call_id) {
    if (!Ready() || !NonEmpty(call_id)) return false;
    ArenaActivation active(*arena_);
    if (osip_message_set_call_id(msg_, call_id) != 0) return false;
    call_id_ = arena_->Dup(call_id);
    return call_id_ != nullptr;
}

bool CSIPMessage::SetCSeq(const char* cseq) {
    if (!Ready() || !NonEmpty(cseq)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_cseq(msg_, cseq) == 0;
}

const char* CSIPMessage::GetCSeq() const {
    if (!Ready() || !msg_->cseq) return nullptr;
    // "number method", joined without formatting.
    const char* number = msg_->cseq->number ? msg_->cseq->number : "";
    const char* method = msg_->cseq->method ? msg_->cseq->method : "";
    const size_t n1 = std::strlen(number), n2 = std::strlen(method);
    char* text = static_cast<char*>(arena_->Alloc(n1 + 1 + n2));
    if (!text) return nullptr;
    std::memcpy(text, number, n1);
    text[n1] = ' ';
    std::memcpy(text + n1 + 1, method, n2);
    return text;
}

bool CSIPMessage::SetCSeqNumber(int32_t number, const char* method) {
    if (!Ready() || !method) return false;
    return SetCSeq(arena_->Printf("%d %s", number, method));
}

bool CSIPMessage::SetCSeqText(const char* number, const char* method) {
    if (!Ready() || !number || !method) return false;
    return SetCSeq(arena_->Printf("%s %s", number, method));
}

const char* CSIPMessage::GetCSeqMethod() const {
    return msg_ && msg_->cseq ? msg_->cseq->method : nullptr;
}

bool CSIPMessage::SetFrom(const char* from) {
    if (!Ready() || !NonEmpty(from)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_from(msg_, from) == 0;
}

const char* CSIPMessage::GetFrom() const {
    if (!Ready() || !msg_->from) return nullptr;
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_from_to_str(msg_->from, &text) != 0) return nullptr;
    return text;
}

bool CSIPMessage::SetTo(const char* to) {
    if (!Ready() || !NonEmpty(to)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_to(msg_, to) == 0;
}

const char* CSIPMessage::GetTo() const {
    if (!Ready() || !msg_->to) return nullptr;
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_to_to_str(msg_->to, &text) != 0) return nullptr;
    return text;
}

bool CSIPMessage::SetToWithTag(const char* to, const char* tag) {
    if (!Ready() || !to || !tag) return false;
    return SetTo(arena_->Printf("%s;tag=%s", to, tag));
}

bool CSIPMessage::CopyFrom(const CSIPMessage& other) {
    if (!Ready() || !other.msg_ || !other.msg_->from || msg_->from) return false;
    ArenaActivation active(*arena_);
    osip_from_t* copy = nullptr;
    if (osip_from_clone(other.msg_->from, &copy) != 0 || !copy || arena_->Exhausted()) return false;
    msg_->from = copy;
    return true;
}

bool CSIPMessage::CopyTo(const CSIPMessage& other, const char* tag) {
    if (!Ready() || !other.msg_ || !other.msg_->to || msg_->to) return false;
    ArenaActivation active(*arena_);
    osip_to_t* copy = nullptr;
    if (osip_to_clone(other.msg_->to, &copy) != 0 || !copy || arena_->Exhausted()) return false;
    if (tag) {
        char* value = osip_strdup(tag);
        if (!value || osip_to_set_tag(copy, value) != 0 || arena_->Exhausted()) return false;
    }
    msg_->to = copy;
    return true;
}

namespace {

const char* TagOf(osip_from_t* party) {
    if (!party) return nullptr;
    const char* tag = nullptr;
    kiv::EachItem<osip_generic_param_t>(party->gen_params, [&](osip_generic_param_t& p) {
        if (!kiv::EqualNoCase(p.gname, "tag")) return true;
        tag = p.gvalue;
        return false;
    });
    return tag;
}

}  // namespace

const char* CSIPMessage::GetToTag() const {
    return msg_ ? TagOf(msg_->to) : nullptr;
}

const char* CSIPMessage::GetFromTag() const {
    return msg_ ? TagOf(msg_->from) : nullptr;
}

const char* CSIPMessage::UserOf(const char* address) const {
    if (!Ready() || !address) return nullptr;
    kiv::AddressParts parts;
    if (!kiv::ParseAddressUser(address, *arena_, parts)) return nullptr;
    return parts.user;
}

const char* CSIPMessage::GetRequestUser() const {
    return UserOf(GetRequestUri());
}
const char* CSIPMessage::GetToUser() const {
    if (const char* user = nullptr; UserOfParsed(msg_ ? msg_->to : nullptr, user)) return user;
    return UserOf(GetTo());
}
const char* CSIPMessage::GetFromUser() const {
    if (const char* user = nullptr; UserOfParsed(msg_ ? msg_->from : nullptr, user)) return user;
    return UserOf(GetFrom());
}

bool CSIPMessage::GetToHost(const char*& host, int32_t& port) const {
    // As kiv::ParseAddressHost reads the To's text; a plain address is read
    // from its parsed parts.
    int32_t parsed_port = 0;
    if (Ready() && kiv::AddressReadsBack(msg_->to) &&
        kiv::ReadPortText(msg_->to->url->port, parsed_port)) {
        host = NonEmpty(msg_->to->url->host);
        port = parsed_port;
        return true;
    }
    return kiv::ParseAddressHost(GetTo(), *arena_, host, port);
}

bool CSIPMessage::UserOfParsed(const osip_from* address, const char*& user) const {
    // An address the library writes back unchanged reads back with the same
    // parts: its user is taken as parsed, without writing it out and
    // parsing it again.
    user = nullptr;
    int32_t port = 0;
    if (!Ready() || !kiv::AddressReadsBack(address) || !kiv::ReadPortText(address->url->port, port))
        return false;
    user = NonEmpty(address->url->username);
    return true;
}

bool CSIPMessage::SetContentType(const char* type) {
    if (!Ready() || !NonEmpty(type)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_content_type(msg_, type) == 0;
}

const char* CSIPMessage::GetContentType() const {
    if (!Ready() || !msg_->content_type) return nullptr;
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_content_type_to_str(msg_->content_type, &text) != 0) return nullptr;
    return text;
}

bool CSIPMessage::SetBody(const char* body) {
    if (!Ready() || !NonEmpty(body)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_body(msg_, body, std::strlen(body)) == 0;
}

const char* CSIPMessage::GetBody() const {
    if (!msg_) return nullptr;
    osip_body_t* body = nullptr;
    if (osip_message_get_body(msg_, 0, &body) < 0 || !body) return nullptr;
    return body->body;
}

bool CSIPMessage::GetAudioCodecs(int32_t index, CAudioCodecList& list) const {
    const char* body = GetBody();
    if (!NonEmpty(body) || !arena_ || arena_->Exhausted()) return false;
    sdp_message_t* sdp = kiv::ParseSdpBody(body, *arena_);
    if (!sdp) return false;
    kiv::SdpReadAudioCodecs(sdp, kiv::SdpFindMedia(sdp, "audio", index), list);
    return true;
}

bool CSIPMessage::SetAllow() {
    if (!Ready()) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_allow(msg_, kAllow) == 0;
}

bool CSIPMessage::SetUserAgent() {
    if (!Ready()) return false;
    // Written even when the host set an empty name.
    ArenaActivation active(*arena_);
    return osip_message_set_header(msg_, "User-Agent", kiv::UserAgentText().c_str()) == 0;
}

bool CSIPMessage::SetMaxForwards(const char* value) {
    return SetHeader("Max-Forwards", value);
}

bool CSIPMessage::SetExpires(int32_t seconds) {
    if (!Ready()) return false;
    return SetHeader("Expires", arena_->Printf("%d", seconds));
}

int64_t CSIPMessage::GetExpires() const {
    const char* value = GetHeader("expires");
    if (!value) return -1;
    return kiv::ReadExpiresValue(value, std::strlen(value));
}

bool CSIPMessage::SetHeader(const char* name, const char* value) {
    if (!Ready() || !NonEmpty(name) || !NonEmpty(value)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_header(msg_, name, value) == 0;
}

const char* CSIPMessage::GetHeader(const char* name) const {
    if (!msg_ || !name) return nullptr;
    const char* value = nullptr;
    kiv::EachItem<osip_header_t>(msg_->headers, [&](osip_header_t& h) {
        if (!kiv::EqualNoCase(h.hname, name)) return true;
        value = h.hvalue ? h.hvalue : "";
        return false;
    });
    return value;
}

const char* CSIPMessage::GetSubscriptionState() const {
    const char* value = GetHeader("Subscription-State");
    return value ? value : "";
}

const char* CSIPMessage::GetReferTo() const {
    const char* value = GetHeader("Refer-To");
    if (!value || !Ready()) return nullptr;
    char* copy = arena_->Dup(value);
    kiv::PercentUnescape(copy);
    return copy;
}

const char* CSIPMessage::GetReferredBy() const {
    const char* value = GetHeader("Referred-By");
    if (!value || !Ready()) return nullptr;
    char* copy = arena_->Dup(value);
    kiv::PercentUnescape(copy);
    return copy;
}

bool CSIPMessage::AddContact(const char* text) {
    if (!Ready() || !NonEmpty(text)) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_contact(msg_, text) == 0;
}

const char* CSIPMessage::GetContact() const {
    if (!Ready()) return nullptr;
    osip_contact_t* contact = nullptr;
    if (osip_message_get_contact(msg_, 0, &contact) < 0 || !contact) return nullptr;
    if (contact->displayname && std::strcmp(contact->displayname, "*") == 0) return "*";
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_contact_to_str(contact, &text) != 0) return nullptr;
    return text;
}

const char* CSIPMessage::FirstContactExpires(size_t& length) const {
    length = 0;
    osip_contact_t* contact = nullptr;
    if (osip_message_get_contact(msg_, 0, &contact) >= 0 && contact &&
        !(contact->displayname && std::strcmp(contact->displayname, "*") == 0) &&
        kiv::AddressReadsBack(contact)) {
        // The text would show the URI's parameters, then the address's, each
        // without blanks: the first named expires is the one.
        for (const osip_list_t* params : {&contact->url->url_params, &contact->gen_params}) {
            for (const __node_t* node = params->node; node; node = node->next) {
                const auto* p = static_cast<const osip_generic_param_t*>(node->element);
                if (p && p->gname && kiv::EqualNoCase(p->gname, "expires")) {
                    const char* value = p->gvalue ? p->gvalue : "";
                    length = std::strlen(value);
                    return value;
                }
            }
        }
        return nullptr;
    }
    return ContactExpiresParam(GetContact(), *arena_, length);
}

bool CSIPMessage::IsContactExpiresZero() const {
    if (!Ready()) return false;
    size_t length = 0;
    const char* value = FirstContactExpires(length);
    return value && kiv::ReadExpiresValue(value, length) == 0;
}

int32_t CSIPMessage::GetContactExpires() const {
    if (!Ready()) return -1;
    size_t length = 0;
    const char* value = FirstContactExpires(length);
    if (!value) return -1;
    const uint32_t seconds = kiv::ReadExpiresValue(value, length);
    if (seconds == 0) return -1;
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

bool CSIPMessage::SetContact(const char* display, const char* user, const char* host, int32_t port,
                             const char* suffix) {
    if (!Ready()) return false;
    const char* address = kiv::BuildNameAddrPlain(host, port, user, NonEmpty(display), *arena_);
    if (!address) return false;
    if (NonEmpty(suffix)) address = arena_->Printf("%s%s", address, suffix);
    return AddContact(address);
}

bool CSIPMessage::SetContactFrom(const char* contact, const char* host, int32_t port,
                                 int32_t expires) {
    if (!Ready()) return false;
    kiv::AddressParts parts;
    if (!kiv::ParseAddressParams(contact, *arena_, parts)) return false;
    const char* address =
        kiv::BuildNameAddr(host, port, parts.user, nullptr, parts.params, *arena_);
    if (!address) return false;
    if (expires != -1) address = arena_->Printf("%s;expires=%d", address, expires);
    return AddContact(address);
}

bool CSIPMessage::AddVia(const char* host, int32_t port, const char* branch) {
    if (!Ready()) return false;
    const char* via = kiv::BuildVia(host, port, branch, nullptr, -1, *arena_);
    if (!via) return false;
    ArenaActivation active(*arena_);
    return osip_message_set_via(msg_, via) == 0;
}

bool CSIPMessage::CopyVias(const CSIPMessage& request, const char* received, int32_t rport) {
    if (!Ready() || !request.msg_) return false;
    kiv::ViaParts parts;
    if (!request.GetTopVia(parts)) return false;
    const char* first =
        kiv::BuildVia(parts.host, parts.port, parts.branch, received, rport, *arena_);
    if (!first) return false;
    ArenaActivation active(*arena_);
    if (osip_message_set_via(msg_, first) != 0) return false;
    // The rest after the top one, in order (at most the Vias a received
    // message may carry, so the appends stay short).
    bool top = true;
    return kiv::EachItem<osip_via_t>(request.msg_->vias, [&](osip_via_t& via) {
        if (top) {
            top = false;
            return true;
        }
        osip_via_t* copy = nullptr;
        return osip_via_clone(&via, &copy) == 0 && copy &&
               osip_list_add(&msg_->vias, copy, -1) >= 0;
    });
}

const char* CSIPMessage::GetTopVia() const {
    if (!Ready()) return nullptr;
    osip_via_t* via = nullptr;
    if (osip_message_get_via(msg_, 0, &via) < 0 || !via) return nullptr;
    ArenaActivation active(*arena_);
    char* text = nullptr;
    if (osip_via_to_str(via, &text) != 0) return nullptr;
    return text;
}

bool CSIPMessage::GetTopVia(kiv::ViaParts& out) const {
    osip_via_t* via = nullptr;
    if (!msg_ || osip_message_get_via(msg_, 0, &via) < 0 || !via) {
        out = kiv::ViaParts{};
        return false;
    }
    return kiv::ReadVia(via, out);
}

int32_t CSIPMessage::GetViaCount() const {
    return msg_ ? osip_list_size(&msg_->vias) : 0;
}

void CSIPMessage::GetViaList(CKivList<std::string>& list) const {
    list.RemoveAll();
    if (!Ready()) return;
    ArenaActivation active(*arena_);
    kiv::EachItem<osip_via_t>(msg_->vias, [&](osip_via_t& via) {
        char* text = nullptr;
        if (osip_via_to_str(&via, &text) == 0 && text) list.AddTail(text);
        return true;
    });
}

void CSIPMessage::GetRecordRouteList(std::vector<std::string>& list) const {
    list.clear();
    if (!Ready()) return;
    ArenaActivation active(*arena_);
    kiv::EachItem<osip_record_route_t>(msg_->record_routes, [&](osip_record_route_t& rr) {
        char* text = nullptr;
        if (osip_record_route_to_str(&rr, &text) == 0 && text) {
            kiv::PercentUnescape(text);
            list.emplace_back(text);
        }
        return true;
    });
}

void CSIPMessage::GetRecordRouteTexts(CKivList<std::string>& list) const {
    std::vector<std::string> texts;
    GetRecordRouteList(texts);
    list.RemoveAll();
    for (const std::string& t : texts) list.AddTail(t);
}

bool CSIPMessage::AddRouteList(const std::vector<std::string>& list) {
    if (!Ready()) return false;
    ArenaActivation active(*arena_);
    for (const std::string& t : list) {
        if (osip_message_set_route(msg_, t.c_str()) != 0) return false;
    }
    return true;
}

bool CSIPMessage::AddRecordRouteList(const std::vector<std::string>& list) {
    if (!Ready()) return false;
    ArenaActivation active(*arena_);
    for (const std::string& t : list) {
        if (osip_message_set_record_route(msg_, t.c_str()) != 0) return false;
    }
    return true;
}

bool CSIPMessage::AddAcceptList(const std::vector<std::string>& list) {
    if (!Ready()) return false;
    ArenaActivation active(*arena_);
    for (const std::string& t : list) {
        if (osip_message_set_accept(msg_, t.c_str()) != 0) return false;
    }
    return true;
}

void CSIPMessage::GetAcceptList(CKivList<std::string>& list) const {
    list.RemoveAll();
    if (!msg_) return;
    kiv::EachItem<osip_accept_t>(msg_->accepts, [&](osip_accept_t& a) {
        std::string text = std::string(a.type ? a.type : "") + "/" + (a.subtype ? a.subtype : "");
        kiv::EachItem<osip_generic_param_t>(a.gen_params, [&](osip_generic_param_t& p) {
            text += std::string("; ") + (p.gname ? p.gname : "") + "=" + (p.gvalue ? p.gvalue : "");
            return true;
        });
        list.AddTail(text);
        return true;
    });
}

void CSIPMessage::GetAcceptEncodingList(CKivList<std::string>& list) const {
    list.RemoveAll();
    if (!msg_) return;
    kiv::EachItem<osip_accept_encoding_t>(msg_->accept_encodings, [&](osip_accept_encoding_t& e) {
        std::string text = e.element ? e.element : "";
        kiv::EachItem<osip_generic_param_t>(e.gen_params, [&](osip_generic_param_t& p) {
            text += std::string(";") + (p.gname ? p.gname : "") + "=" + (p.gvalue ? p.gvalue : "");
            return true;
        });
        list.AddTail(text);
        return true;
    });
}

bool CSIPMessage::CheckAccept(const char*& error) const {
    error = nullptr;
    if (!msg_) return true;
    if (osip_list_size(&msg_->accepts) > 0) {
        const bool sdp = !kiv::EachItem<osip_accept_t>(msg_->accepts, [](osip_accept_t& a) {
            return !(kiv::EqualNoCase(a.type, "application") && kiv::EqualNoCase(a.subtype, "sdp"));
        });
        if (!sdp) {
            error = "Cannot proceed with media types in the Accept header field";
            return false;
        }
    }
    if (osip_list_size(&msg_->accept_encodings) > 0) {
        const bool identity = !kiv::EachItem<osip_accept_encoding_t>(
            msg_->accept_encodings,
            [](osip_accept_encoding_t& e) { return !kiv::EqualNoCase(e.element, "identity"); });
        if (!identity) {
            error = "Cannot proceed with encoding types in the Accept-Encoding header field";
            return false;
        }
    }
    return true;
}
