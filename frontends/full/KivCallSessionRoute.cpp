#include "frontends/full/KivCallSessionRoute.h"

namespace {

template <class Map>
auto Find(const Map& map, const QString& name) -> decltype(map.begin()->second.get()) {
    auto it = map.find(TKivCallSessionRoute::GenKey(name));
    return it == map.end() ? nullptr : it->second.get();
}

template <class Map>
auto& Slot(Map& map, const QString& name) {
    auto& slot = map[TKivCallSessionRoute::GenKey(name)];
    if (!slot) slot = std::make_unique<typename Map::mapped_type::element_type>();
    return *slot;
}

void Fill(TLineRouteDetails& route, int32_t nToPeerType, const QString& sToPeerName, bool bRejected,
          const QString& sRoomName, const QString& sQueueName, const QString& sRingGroupName) {
    route.m_nToPeerType = nToPeerType;
    route.m_sToPeerName = sToPeerName;
    route.m_bRejected = bRejected;
    route.m_sRoomName = sRoomName;
    route.m_sQueueName = sQueueName;
    route.m_sRingGroupName = sRingGroupName;
}

bool CopyOut(const TLineRouteDetails* route, int32_t& nToPeerType, QString& sToPeerName,
             bool& bRejected, QString& sRoomName, QString& sQueueName, QString& sRingGroupName) {
    if (!route) return false;
    nToPeerType = route->m_nToPeerType;
    sToPeerName = route->m_sToPeerName;
    bRejected = route->m_bRejected;
    sRoomName = route->m_sRoomName;
    sQueueName = route->m_sQueueName;
    sRingGroupName = route->m_sRingGroupName;
    return true;
}

}  // namespace

void TKivCallSessionRoute::ResetOBJ() {
    DeleteAllUserRoutes();
    DeleteAllLineRoutes();
    DeleteAllDirectProxyRoutes();
}

const TUserRouteDetails* TKivCallSessionRoute::FindUserRoute(const QString& sUserName) const {
    return Find(m_objMapUserRouteToPtr, sUserName);
}
const TLineRouteDetails* TKivCallSessionRoute::FindLineRoute(const QString& sLineName) const {
    return Find(m_objMapLineRouteToPtr, sLineName);
}
const TDirectProxyRouteDetails* TKivCallSessionRoute::FindDirectProxyRoute(
    const QString& sProxyName) const {
    return Find(m_objMapDirectProxyRouteToPtr, sProxyName);
}

bool TKivCallSessionRoute::AddUserRoute(const QString& sUserName, const QString& sUserPrefix,
                                        const QString& sDialPrefix, int32_t nToPeerType,
                                        const QString& sToPeerName) {
    TUserRouteDetails& route = Slot(m_objMapUserRouteToPtr, sUserName);
    route.m_sUserPrefix = sUserPrefix;
    route.m_sDialPrefix = sDialPrefix;
    route.m_nToPeerType = nToPeerType;
    route.m_sToPeerName = sToPeerName;
    return true;
}

void TKivCallSessionRoute::RemoveUserRoute(const QString& sUserName) {
    m_objMapUserRouteToPtr.erase(GenKey(sUserName));
}

bool TKivCallSessionRoute::AddLineRoute(const QString& sLineName, int32_t nToPeerType,
                                        const QString& sToPeerName, bool bRejected,
                                        const QString& sRoomName, const QString& sQueueName,
                                        const QString& sRingGroupName) {
    Fill(Slot(m_objMapLineRouteToPtr, sLineName), nToPeerType, sToPeerName, bRejected, sRoomName,
         sQueueName, sRingGroupName);
    return true;
}

void TKivCallSessionRoute::RemoveLineRoute(const QString& sLineName) {
    m_objMapLineRouteToPtr.erase(GenKey(sLineName));
}

bool TKivCallSessionRoute::AddDirectProxyRoute(const QString& sProxyName, int32_t nToPeerType,
                                               const QString& sToPeerName, bool bRejected,
                                               const QString& sRoomName, const QString& sQueueName,
                                               const QString& sRingGroupName) {
    Fill(Slot(m_objMapDirectProxyRouteToPtr, sProxyName), nToPeerType, sToPeerName, bRejected,
         sRoomName, sQueueName, sRingGroupName);
    return true;
}

void TKivCallSessionRoute::RemoveDirectProxyRoute(const QString& sProxyName) {
    m_objMapDirectProxyRouteToPtr.erase(GenKey(sProxyName));
}

bool TKivCallSessionRoute::GetUserRouteDetails(const QString& sUserName, QString& sUserPrefix,
                                               QString& sToPeerName, int32_t& nToPeerType,
                                               QString& sDialPrefix) const {
    const TUserRouteDetails* route = FindUserRoute(sUserName);
    if (!route) return false;
    sUserPrefix = route->m_sUserPrefix;
    sToPeerName = route->m_sToPeerName;
    nToPeerType = route->m_nToPeerType;
    sDialPrefix = route->m_sDialPrefix;
    return true;
}

bool TKivCallSessionRoute::GetLineRouteDetails(const QString& sLineName, int32_t& nToPeerType,
                                               QString& sToPeerName, bool& bRejected,
                                               QString& sRoomName, QString& sQueueName,
                                               QString& sRingGroupName) const {
    return CopyOut(FindLineRoute(sLineName), nToPeerType, sToPeerName, bRejected, sRoomName,
                   sQueueName, sRingGroupName);
}

bool TKivCallSessionRoute::GetProxyRouteDetails(const QString& sProxyName, int32_t& nToPeerType,
                                                QString& sToPeerName, bool& bRejected,
                                                QString& sRoomName, QString& sQueueName,
                                                QString& sRingGroupName) const {
    return CopyOut(FindDirectProxyRoute(sProxyName), nToPeerType, sToPeerName, bRejected, sRoomName,
                   sQueueName, sRingGroupName);
}

bool TKivCallSessionRoute::GetUserRouteInfo(const QString& sUserName, const QString& sUserDialedNo,
                                            QString& sDialNo, int32_t& nToPeerType,
                                            QString& sToPeerName) const {
    const TUserRouteDetails* route = FindUserRoute(sUserName);
    kiv::UserDialPlan plan;
    if (route) {
        plan = kiv::UserDialPlan{route->m_sUserPrefix, route->m_sDialPrefix, route->m_nToPeerType,
                                 route->m_sToPeerName};
    }
    const kiv::DialDecision decision =
        kiv::GetUserRouteInfo(route ? &plan : nullptr, sUserDialedNo);
    sDialNo = decision.dial_no;
    nToPeerType = decision.to_peer_type;
    sToPeerName = decision.to_peer_name;
    return true;
}
