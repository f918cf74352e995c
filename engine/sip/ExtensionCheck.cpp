#include "ExtensionCheck.h"

#include <osipparser2/osip_message.h>

#include <array>
#include <cstring>
#include <string>

#include "SIPText.h"

namespace kiv {

namespace {

// The extensions the engine implements, by option tag (lower case): session
// timers, with the caller refreshing. Reliable provisional responses, Path,
// GRUU, Replaces in an INVITE and the like are not implemented.
constexpr std::array<const char*, 1> kSupported{"timer"};

// Beyond this many refused tags the answer names no more.
constexpr int kMaxListed = 32;

bool IsSupported(const std::string& tag) {
    for (const char* known : kSupported)
        if (tag == known) return true;
    return false;
}

bool IsTagChar(char c) {
    return c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n';
}

}  // namespace

const char* UnsupportedExtensions(const CSIPMessage& request, ScratchArena& arena) {
    const osip_message_t* raw = request.Raw();
    if (!raw) return nullptr;
    std::string listed;
    int count = 0;
    osip_list_iterator_t it;
    for (auto* h = static_cast<osip_header_t*>(osip_list_get_first(&raw->headers, &it));
         osip_list_iterator_has_elem(it) && count < kMaxListed;
         h = static_cast<osip_header_t*>(osip_list_get_next(&it))) {
        if (!h || !h->hname || !h->hvalue || !EqualNoCase(h->hname, "Require")) continue;
        for (const char* p = h->hvalue; *p && count < kMaxListed;) {
            while (*p && !IsTagChar(*p)) ++p;
            const char* start = p;
            while (*p && IsTagChar(*p)) ++p;
            if (p == start) continue;
            const std::string tag = LowerCopy(std::string(start, static_cast<size_t>(p - start)));
            if (IsSupported(tag)) continue;
            if (!listed.empty()) listed += ", ";
            listed.append(start, static_cast<size_t>(p - start));
            ++count;
        }
    }
    return listed.empty() ? nullptr : arena.Dup(listed.c_str());
}

const char* AddUnsupportedHeader(const char* response, const char* tags, ScratchArena& arena) {
    if (!response || !tags) return nullptr;
    const char* end = std::strstr(response, "\r\n\r\n");
    if (!end) return nullptr;
    const std::string head(response, static_cast<size_t>(end - response) + 2);
    return arena.Printf("%sUnsupported: %s\r\n%s", head.c_str(), tags, end + 2);
}

}  // namespace kiv
