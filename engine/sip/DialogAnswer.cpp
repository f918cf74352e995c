#include "DialogAnswer.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "SIPText.h"
#include "SocketSIP.h"

namespace kiv {

bool BuildDialogAnswer(const CSIPMessage& request, int32_t status, const char* reason,
                       const char* www_authenticate, const char* to_tag, const char* local_host,
                       int32_t local_port, uint32_t source_ip, int32_t source_port,
                       ScratchArena& arena, const char*& text, const char* accept) {
    text = nullptr;
    CSIPMessage response;
    if (!response.Init(arena) || !response.SetReasonPhrase(reason ? reason : "")) return false;
    response.SetStatusCode(status);
    if (!response.SetCallId(request.GetCallId())) return false;
    const bool keep_to = request.GetToTag() != nullptr || !NonEmpty(to_tag);
    if (!response.CopyTo(request, keep_to ? nullptr : to_tag)) return false;
    const std::string received = CSocketSIP::IpToString(source_ip);
    if (!response.CopyVias(request, received.c_str(), source_port)) return false;
    std::vector<std::string> routes;
    request.GetRecordRouteList(routes);
    if (!routes.empty() && !response.AddRecordRouteList(routes)) return false;
    if (!response.SetUserAgent() || !response.CopyFrom(request)) return false;
    if (!response.SetContact(nullptr, request.GetFromUser(), local_host, local_port, nullptr))
        return false;
    const int64_t expires = request.GetExpires();
    if (expires >= 0 &&
        !response.SetExpires(static_cast<int32_t>(std::min<int64_t>(expires, INT32_MAX)))) {
        return false;
    }
    if (!response.SetCSeq(request.GetCSeq())) return false;
    if (NonEmpty(www_authenticate) && !response.SetHeader("WWW-Authenticate", www_authenticate)) {
        return false;
    }
    if (NonEmpty(accept) && !response.SetHeader("Accept", accept)) return false;
    return response.ToText(text);
}

}  // namespace kiv
