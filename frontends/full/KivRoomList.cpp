#include "frontends/full/KivRoomList.h"

bool TKivRoomList::AddRoom(const QString& sRoomName, const QString& sRoomNo) {
    const QString name = GenKey(sRoomName);
    const QString number = GenKey(sRoomNo);
    if (m_objMapConfRoomByName.count(name) || m_objMapConfRoomByNo.count(number)) return false;
    auto room = std::make_shared<TKivRoomDetails>(TKivRoomDetails{sRoomName, sRoomNo});
    m_objMapConfRoomByName.emplace(name, room);
    m_objMapConfRoomByNo.emplace(number, room);
    return true;
}

void TKivRoomList::RemoveRoom(const QString& sRoomName) {
    auto it = m_objMapConfRoomByName.find(GenKey(sRoomName));
    if (it == m_objMapConfRoomByName.end()) return;
    m_objMapConfRoomByNo.erase(GenKey(it->second->m_sRoomNo));
    m_objMapConfRoomByName.erase(it);
}

QString TKivRoomList::GetRoomName(const QString& sRoomNo) const {
    auto it = m_objMapConfRoomByNo.find(GenKey(sRoomNo));
    return it == m_objMapConfRoomByNo.end() ? QString() : it->second->m_sRoomName;
}

bool TKivRoomList::GetRoomDetails(const QString& sRoomName, QString& sRoomNo) const {
    auto it = m_objMapConfRoomByName.find(GenKey(sRoomName));
    if (it == m_objMapConfRoomByName.end()) return false;
    sRoomNo = it->second->m_sRoomNo;
    return true;
}

bool TKivRoomList::IsRoomNoExist(const QString& sRoomNo) const {
    return m_objMapConfRoomByNo.count(GenKey(sRoomNo)) != 0;
}

bool TKivRoomList::GetRoomAll(QStringList& pRoomList) const {
    for (const auto& [key, room] : m_objMapConfRoomByName) pRoomList.append(room->m_sRoomName);
    return true;
}
