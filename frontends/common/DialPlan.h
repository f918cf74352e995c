// The dial plan of a login, shared by the full and the native programs.
//
// A login may carry a route for the numbers it dials to the outside: numbers
// that begin with the user prefix lose that prefix, get the dial prefix put in
// front, and go to the route's target (a line or a direct proxy). Any other
// number, and every number of a login without a usable route, is taken as the
// login of another user.
#pragma once

#include <QString>
#include <cstdint>

namespace kiv {

// Peer types at the automation interface.
inline constexpr int32_t kPeerUser = 3001;
inline constexpr int32_t kPeerLine = 3002;
inline constexpr int32_t kPeerDirectProxy = 3003;
inline constexpr int32_t kPeerNone = -1;

struct UserDialPlan {
    QString user_prefix;
    QString dial_prefix;
    int32_t to_peer_type = kPeerNone;
    QString to_peer_name;
};

struct DialDecision {
    QString dial_no;
    int32_t to_peer_type = kPeerUser;
    QString to_peer_name;

    bool operator==(const DialDecision&) const = default;
};

// Where a number dialled by a login goes. route: the login's dial plan, or
// null when it has none. A route whose target type is -1 or whose target name
// is empty counts as none. The user prefix matches when the number begins
// with it exactly (letter case counts); an empty prefix matches every number.
DialDecision GetUserRouteInfo(const UserDialPlan* route, const QString& dialled_no);

}  // namespace kiv
