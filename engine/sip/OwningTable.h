// An engine table (CKivHash or one of its subclasses) that owns the records
// it maps to. The engine's tables hold plain pointers and never free them;
// this wrapper is the one place the layer's services keep records they own:
// a record enters as a std::unique_ptr, is freed when its entry is removed or
// the table is cleared, and Take hands it back to the caller instead.
// Lookups and walks give non-owning pointers, in the table's own order, so
// behaviour (bucket order, case rules of the keys) is the table's.
//
// A C-string key must point at text the record holds (its key field), so it
// lives exactly as long as the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace kiv {

template <class Record, class Key, class Table>
class OwningTable {
  public:
    using Position = typename Table::Position;

    template <class... Args>
    explicit OwningTable(Args&&... table_args) : table_(std::forward<Args>(table_args)...) {}
    ~OwningTable() { Clear(); }
    OwningTable(const OwningTable&) = delete;
    OwningTable& operator=(const OwningTable&) = delete;

    Record* Find(Key key) const {
        Record* record = nullptr;
        return table_.Lookup(key, record) ? record : nullptr;
    }

    // Files the record under the key; null (the record freed) when the key
    // is already there.
    Record* Add(Key key, std::unique_ptr<Record> record) {
        Record* raw = record.get();
        if (!raw || !table_.SetAt(key, raw)) return nullptr;
        record.release();
        return raw;
    }

    // Removes the entry and hands its record to the caller; null when absent.
    std::unique_ptr<Record> Take(Key key) {
        Record* record = nullptr;
        if (!table_.RemoveKey(key, record)) return nullptr;
        return std::unique_ptr<Record>(record);
    }

    // Removes the entry and frees its record; false when absent.
    bool Remove(Key key) { return Take(key) != nullptr; }

    // Frees every record.
    void Clear() {
        Position pos = table_.GetStartPosition();
        while (pos) {
            Key key{};
            Record* record = nullptr;
            table_.GetNextAssoc(pos, key, record);
            std::unique_ptr<Record> owned(record);
        }
        table_.RemoveAll();
    }

    int32_t GetCount() const { return table_.GetCount(); }
    bool IsEmpty() const { return table_.IsEmpty(); }

    // A walk in the table's order. The next position is fixed before a
    // record is handed out, so the caller may remove the record it has.
    Position GetStartPosition() const { return table_.GetStartPosition(); }
    Record* GetNext(Position& pos) const {
        Key key{};
        Record* record = nullptr;
        table_.GetNextAssoc(pos, key, record);
        return record;
    }

  private:
    Table table_;
};

}  // namespace kiv
