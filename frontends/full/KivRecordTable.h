// kiv::RecordTable: the model's own records, reached through handles.
//
// The engine keeps one 64-bit custom-data value per user, line, direct proxy
// and call session. The model stores there a handle into its own table, never
// an address: a handle is non-zero, carries the kind of record in its top
// byte and a serial number below, and is never given out twice. A value the
// table does not know (0, a released record, a record of another kind, a
// value the engine made up) finds nothing, so a stale value can never reach
// freed memory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace kiv {

enum class RecordKind : uint8_t {
    kUser = 1,
    kLine = 2,
    kDirectProxy = 3,
    kCallSession = 4,
};

template <class T>
class RecordTable {
  public:
    explicit RecordTable(RecordKind kind) : tag_(static_cast<int64_t>(kind) << 56) {}

    // Takes the record and gives its new handle.
    int64_t Add(std::unique_ptr<T> record) {
        const int64_t handle = tag_ | next_serial_++;
        records_.emplace(handle, std::move(record));
        return handle;
    }
    T* Find(int64_t handle) const {
        auto it = records_.find(handle);
        return it == records_.end() ? nullptr : it->second.get();
    }
    // The first record the predicate picks, or null.
    template <class Pred>
    T* FindIf(Pred pred) const {
        for (const auto& [handle, record] : records_) {
            if (pred(*record)) return record.get();
        }
        return nullptr;
    }
    void Erase(int64_t handle) { records_.erase(handle); }
    // Releases every record the predicate picks, but the one kept.
    template <class Pred>
    void EraseIf(Pred pred, int64_t keep = 0) {
        for (auto it = records_.begin(); it != records_.end();) {
            it = (it->first != keep && pred(*it->second)) ? records_.erase(it) : std::next(it);
        }
    }
    void Clear() { records_.clear(); }
    size_t Count() const { return records_.size(); }

  private:
    int64_t tag_;
    int64_t next_serial_ = 1;
    std::map<int64_t, std::unique_ptr<T>> records_;
};

}  // namespace kiv
