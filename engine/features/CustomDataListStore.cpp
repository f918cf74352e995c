#include "engine/features/CustomDataListStore.h"

#include <memory>

#include "engine/frame/KivRandom.h"

namespace {

std::string UpperKey(const char* key) {
    std::string out = key ? key : "";
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
}

}  // namespace

// ---- one list ----

uint32_t CCustomDataListDetails::BucketsFor(int32_t table_size) {
    if (table_size < 1) return kDefaultBuckets;
    if (table_size > kMaxBuckets) return kMaxBuckets;
    return static_cast<uint32_t>(table_size);
}

CCustomDataListDetails::CCustomDataListDetails(int32_t table_size)
    : entries_(BucketsFor(table_size)) {}

bool CCustomDataListDetails::Add(const std::string& key, int64_t value) {
    return entries_.SetAt(key, value);
}

bool CCustomDataListDetails::Remove(const std::string& key) {
    if (cursor_) {
        // The cursor never keeps an entry that goes away: it moves on first.
        Entries::Position peek = cursor_;
        std::string at_cursor;
        int64_t value = 0;
        entries_.GetNextAssoc(peek, at_cursor, value);
        if (at_cursor == key) cursor_ = peek;
    }
    return entries_.RemoveKey(key);
}

int64_t CCustomDataListDetails::Find(const std::string& key) const {
    int64_t value = 0;
    return entries_.Lookup(key, value) ? value : 0;
}

void CCustomDataListDetails::TrvsStart() {
    cursor_ = entries_.IsEmpty() ? Entries::Position() : entries_.GetStartPosition();
}

int64_t CCustomDataListDetails::TrvsNext() {
    if (!cursor_) return 0;
    std::string key;
    int64_t value = 0;
    entries_.GetNextAssoc(cursor_, key, value);
    return value;
}

void CCustomDataListDetails::Reset() {
    entries_.RemoveAll();
    cursor_ = Entries::Position();
}

// ---- the store ----

CCustomDataListStore::CCustomDataListStore() : next_id_(kiv::Rand15()) {}

CCustomDataListStore::~CCustomDataListStore() = default;

CCustomDataListDetails* CCustomDataListStore::List(int32_t list_id) const {
    return lists_.Find(list_id);
}

const CCustomDataListDetails* CCustomDataListStore::Find(int32_t list_id) const {
    return List(list_id);
}

int32_t CCustomDataListStore::NewListId() {
    do {
        // 0 and -1 are never issued.
        next_id_ = (next_id_ == -2 || next_id_ == -1)
                       ? 1
                       : static_cast<int32_t>(static_cast<uint32_t>(next_id_) + 1u);
    } while (List(next_id_));
    return next_id_;
}

int32_t CCustomDataListStore::Open(int32_t table_size) {
    const int32_t id = NewListId();
    lists_.Add(id, std::make_unique<CCustomDataListDetails>(table_size));
    return id;
}

int32_t CCustomDataListStore::Close(int32_t list_id) {
    return lists_.Remove(list_id) ? 1 : 0;
}

int32_t CCustomDataListStore::AddData(int32_t list_id, const char* key, int64_t value) {
    CCustomDataListDetails* list = List(list_id);
    return list && list->Add(UpperKey(key), value) ? 1 : 0;
}

int32_t CCustomDataListStore::RemoveData(int32_t list_id, const char* key) {
    CCustomDataListDetails* list = List(list_id);
    return list && list->Remove(UpperKey(key)) ? 1 : 0;
}

int64_t CCustomDataListStore::FindData(int32_t list_id, const char* key) {
    CCustomDataListDetails* list = List(list_id);
    return list ? list->Find(UpperKey(key)) : 0;
}

int32_t CCustomDataListStore::GetCount(int32_t list_id) {
    CCustomDataListDetails* list = List(list_id);
    return list ? list->Count() : -1;
}

int32_t CCustomDataListStore::TrvsStart(int32_t list_id) {
    CCustomDataListDetails* list = List(list_id);
    if (!list) return 0;
    list->TrvsStart();
    return 1;
}

int64_t CCustomDataListStore::TrvsNext(int32_t list_id) {
    CCustomDataListDetails* list = List(list_id);
    return list ? list->TrvsNext() : 0;
}

int32_t CCustomDataListStore::Reset(int32_t list_id) {
    CCustomDataListDetails* list = List(list_id);
    if (!list) return 0;
    list->Reset();
    return 1;
}
