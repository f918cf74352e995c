#include "frontends/native/KivRoomList.h"

#include <memory>

#include "frontends/native/KivServerCOM.h"

namespace {
constexpr int32_t kListBuckets = 256;
}

CKivRoomMap::CKivRoomMap(CKivServerCOM* client)
    : client_(client),
      byName_(client->CustomListOpen(kListBuckets)),
      byNumber_(client->CustomListOpen(kListBuckets)) {}

CKivRoomMap::~CKivRoomMap() {
    client_->CustomListClose(byName_);
    client_->CustomListClose(byNumber_);
}

const CKivRoomDetails* CKivRoomMap::Find(int32_t list, const QString& key) {
    return records_.Find(client_->CustomListFindData(list, key.toLower()));
}

const CKivRoomDetails* CKivRoomMap::FindByName(const QString& name) {
    return Find(byName_, name);
}

const CKivRoomDetails* CKivRoomMap::FindByNo(const QString& number) {
    return Find(byNumber_, number);
}

bool CKivRoomMap::Add(const QString& name, const QString& number) {
    if (FindByName(name) || FindByNo(number)) return false;
    const int64_t handle =
        records_.Add(std::make_unique<CKivRoomDetails>(CKivRoomDetails{name, number}));
    const bool byName = client_->CustomListAddData(byName_, name.toLower(), handle);
    const bool byNumber = byName && client_->CustomListAddData(byNumber_, number.toLower(), handle);
    if (byNumber) return true;
    // Half an entry would break the lists' agreement: none at all.
    if (byName) client_->CustomListRemoveData(byName_, name.toLower());
    records_.Take(handle);
    return false;
}

void CKivRoomMap::Remove(const QString& name) {
    const int64_t handle = client_->CustomListFindData(byName_, name.toLower());
    const CKivRoomDetails* record = records_.Find(handle);
    if (!record) return;
    client_->CustomListRemoveData(byNumber_, record->number.toLower());
    client_->CustomListRemoveData(byName_, name.toLower());
    records_.Take(handle);
}

void CKivRoomMap::RemoveAll() {
    client_->CustomListTrvsStart(byName_);
    const int32_t count = client_->CustomListCount(byName_);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t handle = client_->CustomListTrvsNext(byName_);
        if (handle != 0) records_.Take(handle);
    }
    client_->CustomListReset(byName_);
    client_->CustomListReset(byNumber_);
    // Whatever the lists did not name is not kept either.
    records_.Clear();
}

CKivRoomList::CKivRoomList(CKivServerCOM* client) : client_(client), map_(client) {}

CKivRoomList::~CKivRoomList() {
    RemoveAll();
}

bool CKivRoomList::AddRoom(const QString& name, const QString& number) {
    if (!map_.Add(name, number)) return false;
    if (!client_->OpenConferenceRoom(name)) {
        map_.Remove(name);
        return false;
    }
    return true;
}

void CKivRoomList::RemoveRoom(const QString& name) {
    client_->CloseConferenceRoom(name);
    map_.Remove(name);
}

bool CKivRoomList::IsRoomNoExist(const QString& number) {
    return map_.FindByNo(number) != nullptr;
}

QString CKivRoomList::GetRoomName(const QString& number) {
    const CKivRoomDetails* record = map_.FindByNo(number);
    return record ? record->name : QString();
}

void CKivRoomList::RemoveAll() {
    map_.RemoveAll();
}
