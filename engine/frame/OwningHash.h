// A CKivHash that owns the records it holds.
//
// The plain tables leave their values to the owner, so an owner that keeps
// heap records in one has to free them by hand on every path that removes
// an entry. kiv::OwningHash keeps the table's rules (an insert never
// replaces, the bucket count is fixed, string keys compare ignoring case and
// hash on their exact bytes, iteration goes bucket by bucket, newest first)
// and makes the table the owner: records come in as std::unique_ptr, lookups
// hand out plain pointers that stay valid until the entry is removed, and
// removing an entry destroys its record unless the caller takes it.
//
// A subclass may still replace CompareKey or HashKey (a table of names that
// match exactly does). Like the plain tables, it takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/frame/KivHash.h"

namespace kiv {

template <class KEY, class ARG_KEY, class RECORD>
class OwningHash : private CKivHash<KEY, ARG_KEY, RECORD*> {
    using Base = CKivHash<KEY, ARG_KEY, RECORD*>;

  public:
    explicit OwningHash(uint32_t size = 16) : Base(size) {}
    ~OwningHash() override { RemoveAll(); }

    // The record of a key, or null. It stays the table's.
    RECORD* Find(ARG_KEY key) const { return Base::FindValue(key); }
    bool Contains(ARG_KEY key) const { return Find(key) != nullptr; }

    // Takes the record under a key that is absent and returns it. A present
    // key keeps its record; the offered one is destroyed and the result is
    // null, as it is for a null record.
    RECORD* Add(ARG_KEY key, std::unique_ptr<RECORD> record) {
        RECORD* stored = record.get();
        if (!stored || !Base::SetAt(key, stored)) return nullptr;
        record.release();  // the table's from here
        return stored;
    }

    // Removes the entry and hands its record to the caller; null when absent.
    std::unique_ptr<RECORD> Take(ARG_KEY key) {
        RECORD* record = nullptr;
        if (!Base::RemoveKey(key, record)) return nullptr;
        return std::unique_ptr<RECORD>(record);
    }

    // Removes the entry and destroys its record; false when absent.
    bool Remove(ARG_KEY key) { return Take(key) != nullptr; }

    // Destroys every record in table order, then empties the table. The
    // records go before their nodes, so this never looks a key up or hashes
    // one again (a subclass's comparison and hash are gone by the time the
    // destructor runs, and a key may point into its record).
    void RemoveAll() {
        auto pos = Base::GetStartPosition();
        while (pos) {
            KEY key{};
            RECORD* record = nullptr;
            Base::GetNextAssoc(pos, key, record);
            std::unique_ptr<RECORD> gone(record);
        }
        Base::RemoveAll();
    }

    // The first record in table order, or null when the table is empty.
    RECORD* First() const {
        auto pos = Base::GetStartPosition();
        if (!pos) return nullptr;
        KEY key{};
        RECORD* record = nullptr;
        Base::GetNextAssoc(pos, key, record);
        return record;
    }

    // Calls visit(key, record) for every entry in table order. The visitor may
    // remove (or take) the entry it has just received, and no other.
    template <class VISIT>
    void ForEach(VISIT&& visit) const {
        auto pos = Base::GetStartPosition();
        while (pos) {
            KEY key{};
            RECORD* record = nullptr;
            Base::GetNextAssoc(pos, key, record);
            visit(key, *record);
        }
    }

    using Base::BucketOf;
    using Base::GetCount;
    using Base::GetHashTableSize;
    using Base::IsEmpty;

  protected:
    using Base::CompareKey;
    using Base::HashKey;
};

// String-keyed owning table that keeps its own copy of each key.
template <class RECORD>
using OwningStringHash = OwningHash<std::string, const std::string&, RECORD>;

}  // namespace kiv
