// Where a request the layer starts outside any dialog goes (MESSAGE,
// SUBSCRIBE, NOTIFY), with the parties it names and the credentials that
// answer a challenge. The layer fills it for a registered user, a line or an
// explicit address; the service that sends keeps its own copy.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

struct SipRequestTarget {
    std::string from;  // a tag is added when it has none
    std::string to;
    std::string auth_user;
    std::string auth_password;
    std::string dest_host;  // used when dest_port is -1
    int32_t dest_host_port = 5060;
    uint32_t dest_ip = 0;  // network order
    int32_t dest_port = -1;
    std::string local_host;  // Via and Contact
    int32_t local_port = 0;
};

// What a relayed chat message keeps of the message it relays: the content
// type its sender gave (null or empty: the text's own rule), and, for a
// message that came from a line or a direct proxy, the address it came from,
// written as the host of the From URI toward a registered user so that a
// trunk never speaks there as a local user (null: the layer's realm).
struct ChatRelay {
    const char* content_type = nullptr;
    const char* from_host = nullptr;
    int32_t from_port = 0;
};

}  // namespace kiv
