#include "frontends/common/DialPlan.h"

namespace kiv {

DialDecision GetUserRouteInfo(const UserDialPlan* route, const QString& dialled_no) {
    const DialDecision to_login{dialled_no, kPeerUser, dialled_no};
    if (!route || route->to_peer_type == kPeerNone || route->to_peer_name.isEmpty()) {
        return to_login;
    }
    if (!dialled_no.startsWith(route->user_prefix, Qt::CaseSensitive)) return to_login;
    return DialDecision{route->dial_prefix + dialled_no.mid(route->user_prefix.size()),
                        route->to_peer_type, route->to_peer_name};
}

}  // namespace kiv
