#include "engine/frame/KivGlobals.h"

namespace kiv {
namespace {

// Built at load in this order and destroyed in the reverse order at unload.
struct EngineGlobals {
    ChatRelayTable chat_relays{16};
    std::string user_agent_name{kDefaultUserAgentName};
    std::string session_name_sdp{kDefaultSessionNameSDP};
};

EngineGlobals g_globals;

}  // namespace

ChatRelayTable& ChatRelays() {
    return g_globals.chat_relays;
}
std::string& UserAgentName() {
    return g_globals.user_agent_name;
}
std::string& SessionNameSDP() {
    return g_globals.session_name_sdp;
}

}  // namespace kiv
