#include "SIPGlobals.h"

namespace kiv {
namespace {

std::string& UserAgent() {
    static std::string* text = new std::string("KivServerSDK/5.6");
    return *text;
}

std::string& SessionName() {
    static std::string* text = new std::string("Zentrav");
    return *text;
}

}  // namespace

const std::string& UserAgentText() {
    return UserAgent();
}
void SetUserAgentText(const char* text) {
    UserAgent() = text ? text : "";
}
const std::string& SessionNameSDP() {
    return SessionName();
}
void SetSessionNameSDP(const char* text) {
    SessionName() = text ? text : "";
}

}  // namespace kiv
