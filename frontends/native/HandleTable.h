// kiv::HandleTable: the model's own records behind 64-bit handles.
//
// What the native program hands the engine as custom data (of users, lines,
// direct proxies and call sessions) and as the values of its custom lists is a
// handle into one of these tables, never an address: a handle is non-zero, is
// given out once for the table's whole life, and one whose record is gone finds
// nothing, so a stale value read back from the engine can never reach freed
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace kiv {

template <class T>
class HandleTable {
  public:
    // Takes the record; its handle (never 0).
    int64_t Add(std::unique_ptr<T> record) {
        const int64_t handle = next_++;
        records_.emplace(handle, std::move(record));
        return handle;
    }
    // The record of a handle, or null for 0, an unknown or a stale handle.
    T* Find(int64_t handle) const {
        const auto it = records_.find(handle);
        return it == records_.end() ? nullptr : it->second.get();
    }
    // Removes the record from the table and gives it to the caller.
    std::unique_ptr<T> Take(int64_t handle) {
        const auto it = records_.find(handle);
        if (it == records_.end()) return nullptr;
        std::unique_ptr<T> record = std::move(it->second);
        records_.erase(it);
        return record;
    }
    void Clear() { records_.clear(); }
    size_t Size() const { return records_.size(); }

  private:
    std::unordered_map<int64_t, std::unique_ptr<T>> records_;
    int64_t next_ = 1;
};

}  // namespace kiv
