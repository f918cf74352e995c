#include "ReferRequest.h"

#include <osipparser2/osip_message.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SIPText.h"

namespace kiv {

namespace {

// Whether a header value holds more than one entry: a comma outside quotes
// and angle brackets.
bool HasSecondEntry(const char* value) {
    bool quoted = false;
    int angle = 0;
    for (const char* p = value; *p; ++p) {
        if (quoted) {
            if (*p == '\\' && p[1]) {
                ++p;
            } else if (*p == '"') {
                quoted = false;
            }
            continue;
        }
        if (*p == '"') quoted = true;
        if (*p == '<') ++angle;
        if (*p == '>' && angle > 0) --angle;
        if (*p == ',' && angle == 0) return true;
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

ReferToCheck Refused(const char* reason) {
    ReferToCheck check;
    check.reason = reason;
    return check;
}

}  // namespace

ReferToCheck CheckReferTo(const CSIPMessage& refer, ScratchArena& arena) {
    const osip_message_t* raw = refer.Raw();
    if (!raw) return Refused("Missing Refer-To");
    const char* value = nullptr;
    int count = 0;
    osip_list_iterator_t it;
    for (auto* h = static_cast<osip_header_t*>(osip_list_get_first(&raw->headers, &it));
         osip_list_iterator_has_elem(it);
         h = static_cast<osip_header_t*>(osip_list_get_next(&it))) {
        if (!h || !h->hname) continue;
        if (!EqualNoCase(h->hname, "Refer-To") && !EqualNoCase(h->hname, "r")) continue;
        if (++count > 1) return Refused("Multiple Refer-To");
        value = h->hvalue ? h->hvalue : "";
    }
    if (count == 0) return Refused("Missing Refer-To");
    if (!NonEmpty(value) || HasSecondEntry(value)) return Refused("Bad Refer-To");
    ReferToCheck check;
    if (!ParseReferToReplaces(value, arena, check.parts)) return Refused("Bad Refer-To");
    check.valid = true;
    check.value = value;
    return check;
}

bool IsReferEvent(const char* event, int32_t& id) {
    id = -1;
    if (!event) return false;
    const std::string value = LowerCopy(event);
    size_t semi = value.find(';');
    const std::string package = Trimmed(value.substr(0, semi));
    if (package != "refer") return false;
    while (semi != std::string::npos) {
        const size_t next = value.find(';', semi + 1);
        const std::string param =
            value.substr(semi + 1, next == std::string::npos ? next : next - semi - 1);
        const size_t eq = param.find('=');
        if (eq != std::string::npos && Trimmed(param.substr(0, eq)) == "id") {
            const std::string number = Trimmed(param.substr(eq + 1));
            char* stop = nullptr;
            const long read = std::strtol(number.c_str(), &stop, 10);
            const bool digits = !number.empty() && number[0] >= '0' && number[0] <= '9';
            if (digits && stop && *stop == '\0' && read <= INT32_MAX)
                id = static_cast<int32_t>(read);
            return true;
        }
        semi = next;
    }
    return true;
}

}  // namespace kiv
