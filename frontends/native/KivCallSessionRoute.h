// CKivCallSessionRoute: where the calls of users, lines and direct proxies go.
//
// Three engine custom lists, opened when the table is made and closed when it
// goes (they survive the engine's UnInitialize): user routes, line routes and
// direct-proxy routes, each keyed by the peer's lower-cased name, so a route
// stored for "Line" serves a call the engine reports on "LINE". A list's value
// is a handle into the table's own entries.
#pragma once

#include <QString>
#include <cstdint>

#include "frontends/common/DialPlan.h"
#include "frontends/native/HandleTable.h"

class CKivServerCOM;

// The dial plan of one user.
using CUserRouteDetails = kiv::UserDialPlan;

// The route of one line or direct proxy.
struct CLineRouteDetails {
    QString name;
    QString roomName;
    int32_t toPeerType = kiv::kPeerNone;
    QString toPeerName;
    int32_t rejected = 0;
};

// What a line's or a proxy's route says.
struct LineRouteInfo {
    int32_t toPeerType = kiv::kPeerNone;
    QString toPeerName;
    int32_t rejected = 0;
    QString roomName;
};

class CKivCallSessionRoute {
  public:
    explicit CKivCallSessionRoute(CKivServerCOM* client);
    ~CKivCallSessionRoute();
    CKivCallSessionRoute(const CKivCallSessionRoute&) = delete;
    CKivCallSessionRoute& operator=(const CKivCallSessionRoute&) = delete;

    // Updates the entry in place or adds one.
    void AddUserRoute(const QString& login, const QString& userPrefix, const QString& dialPrefix,
                      int32_t toPeerType, const QString& toPeerName);
    void RemoveUserRoute(const QString& login);
    void AddLineRoute(const QString& line, int32_t toPeerType, const QString& toPeerName,
                      int32_t rejected, const QString& roomName);
    void RemoveLineRoute(const QString& line);
    void AddDirectProxyRoute(const QString& proxy, int32_t toPeerType, const QString& toPeerName,
                             int32_t rejected, const QString& roomName);
    void RemoveDirectProxyRoute(const QString& proxy);

    // Where a number dialled by the login goes (always an answer).
    kiv::DialDecision GetUserRouteInfo(const QString& login, const QString& dialledNo);
    // False, and the output untouched, when the line or proxy has no route.
    bool GetLineRouteInfo(const QString& line, LineRouteInfo& info);
    bool GetProxyRouteInfo(const QString& proxy, LineRouteInfo& info);

    // Frees every entry and empties the three lists.
    void RemoveAll();

    int32_t UserList() const { return users_; }
    int32_t LineList() const { return lines_; }
    int32_t ProxyList() const { return proxies_; }
    size_t Size() const { return userRoutes_.Size() + lineRoutes_.Size() + proxyRoutes_.Size(); }

  private:
    template <class T>
    T* Find(int32_t list, kiv::HandleTable<T>& table, const QString& name);
    template <class T>
    T* FindOrAdd(int32_t list, kiv::HandleTable<T>& table, const QString& name);
    template <class T>
    void Remove(int32_t list, kiv::HandleTable<T>& table, const QString& name);
    template <class T>
    void Empty(int32_t list, kiv::HandleTable<T>& table);
    void AddPeerRoute(int32_t list, kiv::HandleTable<CLineRouteDetails>& table, const QString& name,
                      int32_t toPeerType, const QString& toPeerName, int32_t rejected,
                      const QString& roomName);
    bool GetPeerRouteInfo(int32_t list, kiv::HandleTable<CLineRouteDetails>& table,
                          const QString& name, LineRouteInfo& info);

    CKivServerCOM* client_;
    int32_t users_;
    int32_t lines_;
    int32_t proxies_;
    kiv::HandleTable<CUserRouteDetails> userRoutes_;
    kiv::HandleTable<CLineRouteDetails> lineRoutes_;
    kiv::HandleTable<CLineRouteDetails> proxyRoutes_;
};
