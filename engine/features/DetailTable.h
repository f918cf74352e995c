// The shape the event router's detail tables share: records of one kind,
// owned by the table, found by a key that is either a name or a number.
//
// Names are stored and looked up under their lower-cased form, so they match
// without regard to letter case while the record keeps the spelling it was
// added with; numbers (call ids) are used as they are. The operations every
// table needs (find, add, remove, custom data, the list of names) live here
// once; each table adds its own fields and, where the SIP layer knows a
// record by something else (a line id, an address), an index that points
// into this table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/features/EngineCore.h"
#include "engine/frame/KivText.h"
#include "engine/frame/OwningHash.h"

namespace kiv {

// Appends the name of every record an index points to, in the index's order.
template <class KEY, class ARG_KEY, class RECORD>
void ListRecordNames(const CKivHash<KEY, ARG_KEY, RECORD*>& index, NameList& names) {
    auto pos = index.GetStartPosition();
    while (pos) {
        KEY key{};
        RECORD* record = nullptr;
        index.GetNextAssoc(pos, key, record);
        names.AddTail(record->name);
    }
}

template <class RECORD, class KEY = std::string>
class DetailTable {
  public:
    static constexpr bool kNamed = std::is_same_v<KEY, std::string>;
    using ArgKey = std::conditional_t<kNamed, const std::string&, KEY>;

    explicit DetailTable(uint32_t buckets) : table_(buckets) {}

    // The record, or null; valid until the record is removed.
    RECORD* Find(ArgKey key) const { return table_.Find(Fold(key)); }
    bool Contains(ArgKey key) const { return Find(key) != nullptr; }

    // Takes the record under a key that is absent and returns it; null when
    // the key is present (the present record stays, the offered one goes).
    RECORD* Add(ArgKey key, std::unique_ptr<RECORD> record) {
        return table_.Add(Fold(key), std::move(record));
    }
    // The record of the key, made with its defaults when absent.
    RECORD& FindOrAdd(ArgKey key) {
        if (RECORD* record = Find(key)) return *record;
        return *table_.Add(Fold(key), std::make_unique<RECORD>());
    }

    // Removes the entry and hands its record over; null when absent.
    std::unique_ptr<RECORD> Take(ArgKey key) { return table_.Take(Fold(key)); }
    // Removes the entry and destroys its record; false when absent.
    bool Remove(ArgKey key) { return table_.Remove(Fold(key)); }

    // The host's number on a record; false when the key is absent.
    bool SetCustomData(ArgKey key, int64_t value) {
        RECORD* record = Find(key);
        if (!record) return false;
        record->custom_data = value;
        return true;
    }
    bool GetCustomData(ArgKey key, int64_t& value) const {
        const RECORD* record = Find(key);
        if (!record) return false;
        value = record->custom_data;
        return true;
    }

    // Appends every name as spelled at add, in table order.
    void ListNames(NameList& names) const {
        table_.ForEach([&names](const KEY&, const RECORD& record) { names.AddTail(record.name); });
    }

    int32_t GetCount() const { return table_.GetCount(); }

  private:
    static KEY Fold(ArgKey key) {
        if constexpr (kNamed) {
            return LowerCopy(key);
        } else {
            return key;
        }
    }

    OwningHash<KEY, ArgKey, RECORD> table_;
};

}  // namespace kiv
