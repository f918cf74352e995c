#include "frontends/native/KivCallSessionRoute.h"

#include <memory>

#include "frontends/native/KivServerCOM.h"

namespace {
constexpr int32_t kListBuckets = 256;
}

CKivCallSessionRoute::CKivCallSessionRoute(CKivServerCOM* client)
    : client_(client),
      users_(client->CustomListOpen(kListBuckets)),
      lines_(client->CustomListOpen(kListBuckets)),
      proxies_(client->CustomListOpen(kListBuckets)) {}

CKivCallSessionRoute::~CKivCallSessionRoute() {
    RemoveAll();
    client_->CustomListClose(users_);
    client_->CustomListClose(lines_);
    client_->CustomListClose(proxies_);
}

template <class T>
T* CKivCallSessionRoute::Find(int32_t list, kiv::HandleTable<T>& table, const QString& name) {
    return table.Find(client_->CustomListFindData(list, name.toLower()));
}

template <class T>
T* CKivCallSessionRoute::FindOrAdd(int32_t list, kiv::HandleTable<T>& table, const QString& name) {
    if (T* entry = Find(list, table, name)) return entry;
    const int64_t handle = table.Add(std::make_unique<T>());
    if (!client_->CustomListAddData(list, name.toLower(), handle)) {
        table.Take(handle);
        return nullptr;
    }
    return table.Find(handle);
}

template <class T>
void CKivCallSessionRoute::Remove(int32_t list, kiv::HandleTable<T>& table, const QString& name) {
    const int64_t handle = client_->CustomListFindData(list, name.toLower());
    if (!table.Find(handle)) return;
    client_->CustomListRemoveData(list, name.toLower());
    table.Take(handle);
}

template <class T>
void CKivCallSessionRoute::Empty(int32_t list, kiv::HandleTable<T>& table) {
    client_->CustomListTrvsStart(list);
    const int32_t count = client_->CustomListCount(list);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t handle = client_->CustomListTrvsNext(list);
        if (handle != 0) table.Take(handle);
    }
    client_->CustomListReset(list);
    table.Clear();
}

void CKivCallSessionRoute::AddUserRoute(const QString& login, const QString& userPrefix,
                                        const QString& dialPrefix, int32_t toPeerType,
                                        const QString& toPeerName) {
    CUserRouteDetails* entry = FindOrAdd(users_, userRoutes_, login);
    if (!entry) return;
    entry->user_prefix = userPrefix;
    entry->dial_prefix = dialPrefix;
    entry->to_peer_type = toPeerType;
    entry->to_peer_name = toPeerName;
}

void CKivCallSessionRoute::RemoveUserRoute(const QString& login) {
    Remove(users_, userRoutes_, login);
}

void CKivCallSessionRoute::AddPeerRoute(int32_t list, kiv::HandleTable<CLineRouteDetails>& table,
                                        const QString& name, int32_t toPeerType,
                                        const QString& toPeerName, int32_t rejected,
                                        const QString& roomName) {
    CLineRouteDetails* entry = FindOrAdd(list, table, name);
    if (!entry) return;
    entry->name = name;
    entry->toPeerType = toPeerType;
    entry->toPeerName = toPeerName;
    entry->rejected = rejected;
    entry->roomName = roomName;
}

void CKivCallSessionRoute::AddLineRoute(const QString& line, int32_t toPeerType,
                                        const QString& toPeerName, int32_t rejected,
                                        const QString& roomName) {
    AddPeerRoute(lines_, lineRoutes_, line, toPeerType, toPeerName, rejected, roomName);
}

void CKivCallSessionRoute::RemoveLineRoute(const QString& line) {
    Remove(lines_, lineRoutes_, line);
}

void CKivCallSessionRoute::AddDirectProxyRoute(const QString& proxy, int32_t toPeerType,
                                               const QString& toPeerName, int32_t rejected,
                                               const QString& roomName) {
    AddPeerRoute(proxies_, proxyRoutes_, proxy, toPeerType, toPeerName, rejected, roomName);
}

void CKivCallSessionRoute::RemoveDirectProxyRoute(const QString& proxy) {
    Remove(proxies_, proxyRoutes_, proxy);
}

kiv::DialDecision CKivCallSessionRoute::GetUserRouteInfo(const QString& login,
                                                         const QString& dialledNo) {
    return kiv::GetUserRouteInfo(Find(users_, userRoutes_, login), dialledNo);
}

bool CKivCallSessionRoute::GetPeerRouteInfo(int32_t list,
                                            kiv::HandleTable<CLineRouteDetails>& table,
                                            const QString& name, LineRouteInfo& info) {
    const CLineRouteDetails* entry = Find(list, table, name);
    if (!entry) return false;
    info.toPeerType = entry->toPeerType;
    info.toPeerName = entry->toPeerName;
    info.rejected = entry->rejected;
    info.roomName = entry->roomName;
    return true;
}

bool CKivCallSessionRoute::GetLineRouteInfo(const QString& line, LineRouteInfo& info) {
    return GetPeerRouteInfo(lines_, lineRoutes_, line, info);
}

bool CKivCallSessionRoute::GetProxyRouteInfo(const QString& proxy, LineRouteInfo& info) {
    return GetPeerRouteInfo(proxies_, proxyRoutes_, proxy, info);
}

void CKivCallSessionRoute::RemoveAll() {
    Empty(users_, userRoutes_);
    Empty(lines_, lineRoutes_);
    Empty(proxies_, proxyRoutes_);
}
