// TKivCallSessionRoute: the program's routing policy for incoming calls.
//
// For each login, line and direct proxy it holds where the calls coming from
// it go; the engine knows nothing of it. Names are compared without regard to
// letter case: every key is the name lower-cased (GenKey). A name has at most
// one route of each kind; adding a route for a name that has one replaces its
// values. The dial plan of a login is the common one (kiv::GetUserRouteInfo).
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "frontends/common/DialPlan.h"

struct TUserRouteDetails {
    QString m_sUserPrefix;
    QString m_sToPeerName;
    QString m_sDialPrefix;
    int32_t m_nToPeerType = kiv::kPeerNone;
};

// Where calls arriving on a line, or from a direct proxy, go.
struct TLineRouteDetails {
    QString m_sRoomName;
    QString m_sToPeerName;
    QString m_sQueueName;
    QString m_sRingGroupName;
    int32_t m_nToPeerType = kiv::kPeerNone;
    bool m_bRejected = false;

    bool operator==(const TLineRouteDetails&) const = default;
};
struct TDirectProxyRouteDetails : TLineRouteDetails {};

class TKivCallSessionRoute {
  public:
    static QString GenKey(const QString& sValue) { return sValue.toLower(); }

    // Deletes every route of the three kinds.
    void ResetOBJ();
    void DeleteAllUserRoutes() { m_objMapUserRouteToPtr.clear(); }
    void DeleteAllLineRoutes() { m_objMapLineRouteToPtr.clear(); }
    void DeleteAllDirectProxyRoutes() { m_objMapDirectProxyRouteToPtr.clear(); }

    const TUserRouteDetails* FindUserRoute(const QString& sUserName) const;
    const TLineRouteDetails* FindLineRoute(const QString& sLineName) const;
    const TDirectProxyRouteDetails* FindDirectProxyRoute(const QString& sProxyName) const;

    bool AddUserRoute(const QString& sUserName, const QString& sUserPrefix,
                      const QString& sDialPrefix, int32_t nToPeerType, const QString& sToPeerName);
    void RemoveUserRoute(const QString& sUserName);
    bool AddLineRoute(const QString& sLineName, int32_t nToPeerType, const QString& sToPeerName,
                      bool bRejected, const QString& sRoomName, const QString& sQueueName,
                      const QString& sRingGroupName);
    void RemoveLineRoute(const QString& sLineName);
    bool AddDirectProxyRoute(const QString& sProxyName, int32_t nToPeerType,
                             const QString& sToPeerName, bool bRejected, const QString& sRoomName,
                             const QString& sQueueName, const QString& sRingGroupName);
    void RemoveDirectProxyRoute(const QString& sProxyName);

    // False, and the outputs untouched, when the name has no route.
    bool GetUserRouteDetails(const QString& sUserName, QString& sUserPrefix, QString& sToPeerName,
                             int32_t& nToPeerType, QString& sDialPrefix) const;
    bool GetLineRouteDetails(const QString& sLineName, int32_t& nToPeerType, QString& sToPeerName,
                             bool& bRejected, QString& sRoomName, QString& sQueueName,
                             QString& sRingGroupName) const;
    bool GetProxyRouteDetails(const QString& sProxyName, int32_t& nToPeerType, QString& sToPeerName,
                              bool& bRejected, QString& sRoomName, QString& sQueueName,
                              QString& sRingGroupName) const;

    // The login's dial plan applied to a dialled number; always true.
    bool GetUserRouteInfo(const QString& sUserName, const QString& sUserDialedNo, QString& sDialNo,
                          int32_t& nToPeerType, QString& sToPeerName) const;
    bool GetLineRouteInfo(const QString& sLineName, int32_t& nToPeerType, QString& sToPeerName,
                          bool& bRejected, QString& sRoomName, QString& sQueueName,
                          QString& sRingGroupName) const {
        return GetLineRouteDetails(sLineName, nToPeerType, sToPeerName, bRejected, sRoomName,
                                   sQueueName, sRingGroupName);
    }
    bool GetProxyRouteInfo(const QString& sProxyName, int32_t& nToPeerType, QString& sToPeerName,
                           bool& bRejected, QString& sRoomName, QString& sQueueName,
                           QString& sRingGroupName) const {
        return GetProxyRouteDetails(sProxyName, nToPeerType, sToPeerName, bRejected, sRoomName,
                                    sQueueName, sRingGroupName);
    }

    size_t UserRouteCount() const { return m_objMapUserRouteToPtr.size(); }
    size_t LineRouteCount() const { return m_objMapLineRouteToPtr.size(); }
    size_t DirectProxyRouteCount() const { return m_objMapDirectProxyRouteToPtr.size(); }

  private:
    std::map<QString, std::unique_ptr<TUserRouteDetails>> m_objMapUserRouteToPtr;
    std::map<QString, std::unique_ptr<TLineRouteDetails>> m_objMapLineRouteToPtr;
    std::map<QString, std::unique_ptr<TDirectProxyRouteDetails>> m_objMapDirectProxyRouteToPtr;
};
