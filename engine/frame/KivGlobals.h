// Process-wide engine settings and tables that live from the loading of the
// library to its unloading, for every automation object of the process.
//
// The User-Agent name and the SDP session name are written (SetUserAgentName,
// SetSessionNameSDP) and read only on the engine thread; the chat relay table
// is used only by the feature layer's chat relay, on the engine thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frame/KivHash.h"

class CChatMessageSIP;

namespace kiv {

inline constexpr const char* kDefaultUserAgentName = "KivServerSDK/5.6";
inline constexpr const char* kDefaultSessionNameSDP = "Zentrav";

// Relayed chat requests by 32-bit key. The table never frees what it points to.
using ChatRelayTable = CKivHash<int32_t, int32_t, CChatMessageSIP*>;

ChatRelayTable& ChatRelays();
std::string& UserAgentName();
std::string& SessionNameSDP();

}  // namespace kiv
