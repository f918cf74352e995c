// The host's custom lists: tables of string keys (compared without regard to
// letter case: keys are upper-cased before every use) to 64-bit values, which
// the host opens, fills, searches and walks. The store lives with the engine
// thread, so lists survive UnInitialize. It sets no error codes: every outcome
// is in the result.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/features/EngineCore.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

// One list: its entries and the one cursor of its walk.
class CCustomDataListDetails {
  public:
    // A table size below 1 gets the default; a huge one is capped, so that
    // no request can make the list reserve more than a few megabytes.
    static constexpr int32_t kDefaultBuckets = 16;
    static constexpr int32_t kMaxBuckets = 1 << 20;
    static uint32_t BucketsFor(int32_t table_size);

    explicit CCustomDataListDetails(int32_t table_size);

    bool Add(const std::string& key, int64_t value);
    bool Remove(const std::string& key);
    int64_t Find(const std::string& key) const;
    int32_t Count() const { return entries_.GetCount(); }
    uint32_t Buckets() const { return entries_.GetHashTableSize(); }
    void TrvsStart();
    int64_t TrvsNext();
    void Reset();

  private:
    using Entries = CKivStringHash<int64_t>;
    Entries entries_;
    // The next entry to hand out (or before the first); empty at end.
    Entries::Position cursor_;
};

class CCustomDataListStore : public kiv::CustomListStore {
  public:
    CCustomDataListStore();
    ~CCustomDataListStore() override;

    int32_t Open(int32_t table_size) override;
    int32_t Close(int32_t list_id) override;
    int32_t AddData(int32_t list_id, const char* key, int64_t value) override;
    int32_t RemoveData(int32_t list_id, const char* key) override;
    int64_t FindData(int32_t list_id, const char* key) override;
    int32_t GetCount(int32_t list_id) override;
    int32_t TrvsStart(int32_t list_id) override;
    int64_t TrvsNext(int32_t list_id) override;
    int32_t Reset(int32_t list_id) override;

    // The list of an id, or null (for tests).
    const CCustomDataListDetails* Find(int32_t list_id) const;
    // Sets the counter the next list id is derived from (for tests).
    void SetNextListId(int32_t value) { next_id_ = value; }

  private:
    CCustomDataListDetails* List(int32_t list_id) const;
    int32_t NewListId();

    int32_t next_id_;
    kiv::OwningHash<int32_t, int32_t, CCustomDataListDetails> lists_{16};
};
