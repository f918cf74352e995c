// Process-wide texts of the SIP layer: the User-Agent value that every
// message carries and the SDP session name. They exist from library load,
// outlive the layer, and are read and written on the engine thread.
#pragma once

#include <string>

namespace kiv {

const std::string& UserAgentText();
void SetUserAgentText(const char* text);  // null gives an empty value
const std::string& SessionNameSDP();
void SetSessionNameSDP(const char* text);

}  // namespace kiv
