#include "SIPResponseText.h"

#include <osipparser2/osip_parser.h>

#include <cstring>

#include "SIPGlobals.h"
#include "SIPText.h"
#include "SIPVia.h"

namespace kiv {
namespace {

// Appends to one block of the arena, growing it as needed.
class ArenaWriter {
  public:
    ArenaWriter(ScratchArena& arena, size_t reserve)
        : arena_(arena), block_(static_cast<char*>(arena.Alloc(reserve))), capacity_(reserve) {}

    void Add(const char* text, size_t n) {
        if (!block_) return;
        if (length_ + n > capacity_) {
            size_t grown = capacity_ * 2;
            while (grown < length_ + n) grown *= 2;
            block_ = static_cast<char*>(arena_.Realloc(block_, grown));
            if (!block_) return;
            capacity_ = grown;
        }
        std::memcpy(block_ + length_, text, n);
        length_ += n;
    }
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void AddNumber(int64_t value) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        const bool negative = value < 0;
        uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) *--p = '-';
        Add(p, static_cast<size_t>(end - p));
    }
    // The text, terminated (the block is zero-filled past what was written).
    const char* Finish() {
        if (!block_) return nullptr;
        block_[length_] = '\0';
        return block_;
    }

  private:
    ScratchArena& arena_;
    char* block_;
    size_t capacity_;
    size_t length_ = 0;
};

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A non-empty text of letters, digits and the given marks only.
bool Plain(const char* text, const char* marks) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p) {
        if (!IsAlnum(*p) && !std::strchr(marks, *p)) return false;
    }
    return true;
}

// What the library writes back as it was read.
constexpr const char* kUserMarks = "-_.!~*'()+";
constexpr const char* kHostMarks = "-.";
constexpr const char* kTokenMarks = "-_.!~*'%+`";

bool Digits(const char* text) {
    return Plain(text, "");
}

template <typename T, typename Each>
bool ForEach(const osip_list_t& list, Each each) {
    for (const __node_t* node = list.node; node; node = node->next) {
        if (!node->element || !each(*static_cast<const T*>(node->element))) return false;
    }
    return true;
}

// ";name" or ";name=value" for each parameter, when all are plain.
bool ParamsPlain(const osip_list_t& params, const char* marks) {
    return ForEach<osip_generic_param_t>(params, [&](const osip_generic_param_t& p) {
        return Plain(p.gname, marks) && (!p.gvalue || Plain(p.gvalue, marks));
    });
}

void WriteParams(ArenaWriter& w, const osip_list_t& params) {
    ForEach<osip_generic_param_t>(params, [&](const osip_generic_param_t& p) {
        w.Add(";");
        w.Add(p.gname);
        if (p.gvalue) {
            w.Add("=");
            w.Add(p.gvalue);
        }
        return true;
    });
}

bool UriPlain(const osip_uri_t* url) {
    if (!url || url->string || url->password || url->url_headers.nb_elt != 0) return false;
    if (!url->scheme ||
        (std::strcmp(url->scheme, "sip") != 0 && std::strcmp(url->scheme, "sips") != 0))
        return false;
    if (!Plain(url->host, kHostMarks)) return false;
    if (url->username && !Plain(url->username, kUserMarks)) return false;
    if (url->port && !Digits(url->port)) return false;
    return ParamsPlain(url->url_params, kTokenMarks);
}

void WriteUri(ArenaWriter& w, const osip_uri_t& url) {
    w.Add(url.scheme);
    w.Add(":");
    if (url.username) {
        w.Add(url.username);
        w.Add("@");
    }
    w.Add(url.host);
    if (url.port) {
        w.Add(":");
        w.Add(url.port);
    }
    WriteParams(w, url.url_params);
}

bool NameAddrPlain(const osip_from_t* address) {
    if (!address || !UriPlain(address->url)) return false;
    if (address->displayname) {
        const char* d = address->displayname;
        if (!*d) return false;
        for (const char* p = d; *p; ++p) {
            if (*p == '\r' || *p == '\n' || *p == '<' || *p == '>' || *p == ';') return false;
        }
    }
    return ParamsPlain(address->gen_params, kTokenMarks);
}

void WriteNameAddr(ArenaWriter& w, const osip_from_t& address) {
    if (address.displayname) {
        w.Add(address.displayname);
        w.Add(" ");
    }
    w.Add("<");
    WriteUri(w, *address.url);
    w.Add(">");
    WriteParams(w, address.gen_params);
}

// "number" or "number@host", each part a run of visible characters.
bool CallIdPlain(const char* call_id) {
    if (!call_id || !*call_id) return false;
    const char* at = nullptr;
    for (const char* p = call_id; *p; ++p) {
        if (*p <= ' ' || *p > '~' || *p == '"' || *p == ',' || *p == ';') return false;
        if (*p == '@') {
            if (at) return false;
            at = p;
        }
    }
    return !at || (at != call_id && at[1] != '\0');
}

// A header value the library writes as it was given: it trims blanks at
// either end and nothing may break the line.
bool HeaderValuePlain(const char* value, size_t length) {
    if (length == 0) return false;
    if (value[0] == ' ' || value[0] == '\t' || value[length - 1] == ' ' ||
        value[length - 1] == '\t') {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (value[i] == '\r' || value[i] == '\n' || value[i] == '\0') return false;
    }
    return true;
}

bool HasTag(const osip_from_t& to) {
    return !ForEach<osip_generic_param_t>(
        to.gen_params, [](const osip_generic_param_t& p) { return !EqualNoCase(p.gname, "tag"); });
}

}  // namespace

bool AddressReadsBack(const osip_from* address) {
    return NameAddrPlain(address);
}

bool WriteResponseDirect(const CSIPMessage& request, const DirectResponse& answer,
                         ScratchArena& arena, const char*& text) {
    text = nullptr;
    const osip_message_t* m = request.Raw();
    if (!m || arena.Exhausted() || answer.status < 100 || answer.status > 699 ||
        answer.status == 405 || !answer.reason || !*answer.reason) {
        return false;
    }
    // What is written must read back as the library writes it.
    ViaParts top;
    if (!request.GetTopVia(top) || !Plain(top.host, kHostMarks)) return false;
    if (top.branch && !Plain(top.branch, kTokenMarks)) return false;
    if (answer.received && !Plain(answer.received, kHostMarks)) return false;
    if (!NameAddrPlain(m->from) || !NameAddrPlain(m->to)) return false;
    if (answer.to_tag && (!Plain(answer.to_tag, kTokenMarks) || HasTag(*m->to))) return false;
    const char* call_id = request.GetCallId();
    if (!CallIdPlain(call_id)) return false;
    if (!m->cseq || !Digits(m->cseq->number) || !Plain(m->cseq->method, kTokenMarks)) return false;
    for (const char* p = answer.reason; *p; ++p) {
        if (*p == '\r' || *p == '\n') return false;
    }
    const std::string& agent = UserAgentText();
    if (!HeaderValuePlain(agent.data(), agent.size())) return false;
    const osip_uri_t& to_url = *m->to->url;
    int32_t to_port = 0;
    if (answer.binding && *answer.binding &&
        !HeaderValuePlain(answer.binding, std::strlen(answer.binding))) {
        return false;
    }
    if (answer.contact && !answer.binding) {
        if (!Plain(answer.contact_host, kHostMarks) || answer.contact_port < 0) return false;
        // The library reads the To's user (and parameters) only from a
        // URI whose port it can read.
        if (!ReadPortText(to_url.port, to_port)) return false;
    }
    if (answer.www_authenticate && *answer.www_authenticate &&
        !HeaderValuePlain(answer.www_authenticate, std::strlen(answer.www_authenticate))) {
        return false;
    }

    ArenaWriter w(arena, 2048);
    w.Add("SIP/2.0 ");
    w.AddNumber(answer.status);
    w.Add(" ");
    w.Add(answer.reason);
    w.Add("\r\nVia: SIP/2.0/UDP ");
    w.Add(top.host);
    w.Add(":");
    w.AddNumber(top.port);
    w.Add(top.branch ? ";branch=" : ";branch");
    if (top.branch) w.Add(top.branch);
    w.Add(";rport");
    if (answer.rport != -1) {
        w.Add("=");
        w.AddNumber(answer.rport);
    }
    if (answer.received) {
        w.Add(";received=");
        w.Add(answer.received);
    }
    w.Add("\r\n");
    // The Vias below the top one, as the library writes them.
    bool first = true;
    bool vias_ok = true;
    ForEach<osip_via_t>(m->vias, [&](const osip_via_t& via) {
        if (first) {
            first = false;
            return true;
        }
        ArenaActivation active(arena);
        char* via_text = nullptr;
        if (osip_via_to_str(&via, &via_text) != 0 || !via_text) {
            vias_ok = false;
            return false;
        }
        w.Add("Via: ");
        w.Add(via_text);
        w.Add("\r\n");
        return true;
    });
    if (!vias_ok) return false;
    w.Add("From: ");
    WriteNameAddr(w, *m->from);
    w.Add("\r\nTo: ");
    WriteNameAddr(w, *m->to);
    if (answer.to_tag) {
        w.Add(";tag=");
        w.Add(answer.to_tag);
    }
    w.Add("\r\nCall-ID: ");
    w.Add(call_id);
    w.Add("\r\nCSeq: ");
    w.Add(m->cseq->number);
    w.Add(" ");
    w.Add(m->cseq->method);
    w.Add("\r\n");
    if (answer.binding) {
        if (*answer.binding) {
            w.Add("Contact: ");
            w.Add(answer.binding);
            w.Add("\r\n");
        }
    } else if (answer.contact) {
        w.Add("Contact: <sip:");
        if (to_url.username) {
            w.Add(to_url.username);
            w.Add("@");
        }
        w.Add(answer.contact_host);
        if (answer.contact_port != 0) {
            w.Add(":");
            w.AddNumber(answer.contact_port);
        }
        if (answer.registration_contact) WriteParams(w, to_url.url_params);
        w.Add(">");
        if (answer.registration_contact && answer.contact_expires != -1) {
            w.Add(";expires=");
            w.AddNumber(answer.contact_expires);
        }
        w.Add("\r\n");
    }
    w.Add("User-Agent: ");
    w.Add(agent.c_str(), agent.size());
    w.Add("\r\n");
    if (answer.expires != -1) {
        w.Add("Expires: ");
        w.AddNumber(answer.expires);
        w.Add("\r\n");
    }
    if (answer.www_authenticate && *answer.www_authenticate) {
        w.Add("WWW-Authenticate: ");
        w.Add(answer.www_authenticate);
        w.Add("\r\n");
    }
    w.Add("Content-Length: 0\r\n\r\n");
    text = w.Finish();
    return text != nullptr && !arena.Exhausted();
}

}  // namespace kiv
