// TKivRoomList: the conference rooms the operator opened, by name and by
// number, so that the routing of incoming calls can tell a room number from a
// login. Both keys are lower-cased; one record sits under both.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <memory>

struct TKivRoomDetails {
    QString m_sRoomName;
    QString m_sRoomNo;
};

class TKivRoomList {
  public:
    static QString GenKey(const QString& sValue) { return sValue.toLower(); }

    // False when the name or the number is taken already.
    bool AddRoom(const QString& sRoomName, const QString& sRoomNo);
    void RemoveRoom(const QString& sRoomName);
    // Empty when no room has the number.
    QString GetRoomName(const QString& sRoomNo) const;
    bool GetRoomDetails(const QString& sRoomName, QString& sRoomNo) const;
    bool IsRoomNoExist(const QString& sRoomNo) const;
    // Appends every room name; true.
    bool GetRoomAll(QStringList& pRoomList) const;

  private:
    std::map<QString, std::shared_ptr<TKivRoomDetails>> m_objMapConfRoomByName;
    std::map<QString, std::shared_ptr<TKivRoomDetails>> m_objMapConfRoomByNo;
};
