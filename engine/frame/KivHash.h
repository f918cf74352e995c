// The engine's chained hash tables and its doubly linked list.
//
// Every table of the engine is a CKivHash or one of its string-keyed
// subclasses. They differ from the standard maps on purpose:
//  - an insert never replaces: SetAt of a present key fails and keeps the table;
//  - the bucket count is fixed for the life of the table (no growth, no rehash);
//  - integer keys are spread by one Park-Miller step;
//  - string keys are hashed on their exact bytes but compared ignoring case, so
//    "Alice" and "alice" are one key only where they land in the same bucket.
//    Owners that want case-insensitive keys fold them or override HashKey.
//    A table whose keys a peer chooses (Call-IDs, registration keys) hashes
//    with kiv::HashPeerKey instead: anyone can compute h * 33 + c and pick
//    keys that share one bucket, no one outside the process can do that
//    with the keyed hash.
// Values belong to the owner: removing an entry never destroys its value
// (except RemoveKeyAndDelete). A table that owns its records is a
// kiv::OwningHash (OwningHash.h). The containers take no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/frame/KeyedHash.h"
#include "engine/frame/KivText.h"

namespace kiv {

// One step of the Park-Miller minimal standard generator, 16807 * k mod
// (2^31 - 1), by Schrage's method on the signed 32-bit key.
inline uint32_t HashIntKey(int32_t k) {
    const int32_t q = k / 127773;
    const int32_t r = k % 127773;
    int32_t h = 16807 * r - 2836 * q;
    if (h < 0) h += 2147483647;
    return static_cast<uint32_t>(h);
}

inline uint32_t HashPtrKey(const void* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    const auto high = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(v));
    return HashIntKey(high) ^ HashIntKey(low);
}

// h = h * 33 + c over the bytes, each taken as a signed byte, in unsigned
// 32-bit arithmetic. Case-sensitive by design.
inline uint32_t HashStringKey(const char* s) {
    uint32_t h = 0;
    if (!s) return 0;
    for (; *s; ++s)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*s)));
    return h;
}

// The hash of a table whose keys a peer chooses: SipHash under the
// process's random key, of the case-folded bytes (KeyedHash.h), so that keys
// equal but for case are always one key, as the compare ignores case.
inline uint32_t HashPeerKey(const char* s) {
    return static_cast<uint32_t>(KeyedHashNoCase(s));
}

template <class KEY>
inline const char* KeyText(const KEY& k) {
    if constexpr (std::is_same_v<KEY, std::string>) {
        return k.c_str();
    } else {
        return k;
    }
}

}  // namespace kiv

template <class KEY, class ARG_KEY, class VALUE>
class CKivHash {
  public:
    static constexpr bool kIntegerKey = std::is_integral_v<KEY>;
    static constexpr bool kPointerKey = std::is_pointer_v<KEY> &&
                                        !std::is_same_v<std::remove_cv_t<KEY>, const char*> &&
                                        !std::is_same_v<std::remove_cv_t<KEY>, char*>;
    static constexpr bool kStringKey = !kIntegerKey && !kPointerKey;
    static_assert(!kIntegerKey || sizeof(KEY) == 4, "integer keys are 32-bit");

    struct CAssoc {
        CAssoc* next = nullptr;
        KEY key{};
        VALUE value{};
    };

    // A position of an iteration: a node, or the mark "before the first entry".
    class Position {
      public:
        Position() = default;
        explicit operator bool() const { return start_ || node_ != nullptr; }

      private:
        friend class CKivHash;
        CAssoc* node_ = nullptr;
        uint32_t bucket_ = 0;  // of node_: iteration never hashes a key again
        bool start_ = false;
    };

    explicit CKivHash(uint32_t size = 16) : size_(size ? size : 1) {}
    CKivHash(const CKivHash&) = delete;
    CKivHash& operator=(const CKivHash&) = delete;
    virtual ~CKivHash() { RemoveAll(); }

    // String equality and hash; a subclass may replace the hash (the user
    // directory hashes case-folded bytes). Integer and pointer keys do not
    // use these slots.
    virtual bool CompareKey(const char* a, const char* b) const { return kiv::EqualNoCase(a, b); }
    virtual uint32_t HashKey(const char* s) const { return kiv::HashStringKey(s); }

    // Sizes an empty table; the bucket array is made at the next insert.
    void ResetBuckets(uint32_t size) {
        FreeBuckets();
        size_ = size ? size : 1;
        count_ = 0;
    }

    void InitHashTable(uint32_t size) {
        FreeBuckets();
        size_ = size ? size : 1;
        buckets_ = new CAssoc*[size_]();
        count_ = 0;
    }

    bool Lookup(ARG_KEY key, VALUE& value) const {
        uint32_t bucket, hash;
        const CAssoc* node = GetAssocAt(key, bucket, hash);
        if (!node) return false;
        value = node->value;
        return true;
    }

    // The value of an integer key, or a null value when absent.
    VALUE FindValue(ARG_KEY key) const {
        uint32_t bucket, hash;
        const CAssoc* node = GetAssocAt(key, bucket, hash);
        return node ? node->value : VALUE{};
    }

    bool SetAt(ARG_KEY key, VALUE value) {
        uint32_t bucket, hash;
        if (GetAssocAt(key, bucket, hash)) return false;
        Insert(key, bucket)->value = value;
        return true;
    }

    // Finds or creates the node of a key; true when it was created. The caller
    // fills the value and may re-point a C-string key at text it owns.
    bool GetOrAddAssoc(ARG_KEY key, KEY*& key_field, VALUE*& value_field) {
        uint32_t bucket, hash;
        CAssoc* node = GetAssocAt(key, bucket, hash);
        const bool created = node == nullptr;
        if (created) node = Insert(key, bucket);
        key_field = &node->key;
        value_field = &node->value;
        return created;
    }

    bool RemoveKey(ARG_KEY key, VALUE& value) {
        if (!buckets_) return false;
        CAssoc** link = &buckets_[Hash(key) % size_];
        for (CAssoc* node = *link; node; link = &node->next, node = node->next) {
            if (Equal(node->key, key)) {
                value = node->value;
                *link = node->next;
                FreeAssoc(node);
                return true;
            }
        }
        return false;
    }

    bool RemoveKey(ARG_KEY key) {
        VALUE ignored{};
        return RemoveKey(key, ignored);
    }

    // Removes the entry and frees its value record.
    void RemoveKeyAndDelete(ARG_KEY key) {
        static_assert(std::is_pointer_v<VALUE>, "only for tables of owned records");
        VALUE value{};
        if (RemoveKey(key, value)) delete value;
    }

    void RemoveAll() {
        if (buckets_) {
            for (uint32_t i = 0; i < size_; ++i) {
                CAssoc* node = buckets_[i];
                while (node) {
                    CAssoc* next = node->next;
                    FreeAssoc(node);
                    node = next;
                }
            }
        }
        FreeBuckets();
        count_ = 0;
    }

    Position GetStartPosition() const {
        Position pos;
        pos.start_ = count_ != 0;
        return pos;
    }

    // Hands out the entry at the position and advances it. The next position is
    // fixed first, so the caller may remove the entry it has just received.
    // The position keeps its bucket, so the walk does not hash keys again (a
    // table being destroyed may no longer hash as its subclass did, and its
    // keys may point into records already gone).
    void GetNextAssoc(Position& pos, KEY& key, VALUE& value) const {
        CAssoc* node = pos.node_;
        uint32_t bucket = pos.bucket_;
        if (pos.start_) {
            node = FirstFrom(0, bucket);
            pos.start_ = false;
        }
        if (!node) {
            // Nothing left: the outputs read as empty rather than stale.
            pos.node_ = nullptr;
            key = KEY{};
            value = VALUE{};
            return;
        }
        CAssoc* next = node->next;
        if (!next) next = FirstFrom(bucket + 1, bucket);
        pos.node_ = next;
        pos.bucket_ = bucket;
        key = node->key;
        value = node->value;
    }

    int32_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    uint32_t GetHashTableSize() const { return size_; }

    // The node of a key, with its bucket and hash; null when absent.
    CAssoc* GetAssocAt(ARG_KEY key, uint32_t& bucket, uint32_t& hash) const {
        hash = Hash(key);
        bucket = hash % size_;
        if (!buckets_) return nullptr;
        for (CAssoc* node = buckets_[bucket]; node; node = node->next) {
            if (Equal(node->key, key)) return node;
        }
        return nullptr;
    }

    // The bucket a key lands in (for owners and tests that reason about placement).
    uint32_t BucketOf(ARG_KEY key) const { return Hash(key) % size_; }

  protected:
    CAssoc* NewAssoc() {
        ++count_;
        return new CAssoc();
    }
    void FreeAssoc(CAssoc* node) {
        delete node;
        --count_;
    }

  private:
    uint32_t Hash(ARG_KEY key) const {
        if constexpr (kIntegerKey) {
            return kiv::HashIntKey(static_cast<int32_t>(key));
        } else if constexpr (kPointerKey) {
            return kiv::HashPtrKey(key);
        } else {
            return HashKey(kiv::KeyText<std::remove_cv_t<std::remove_reference_t<ARG_KEY>>>(key));
        }
    }

    bool Equal(const KEY& stored, ARG_KEY key) const {
        if constexpr (kIntegerKey || kPointerKey) {
            return stored == key;
        } else {
            return CompareKey(
                kiv::KeyText<KEY>(stored),
                kiv::KeyText<std::remove_cv_t<std::remove_reference_t<ARG_KEY>>>(key));
        }
    }

    CAssoc* Insert(ARG_KEY key, uint32_t bucket) {
        if (!buckets_) InitHashTable(size_);
        CAssoc* node = NewAssoc();
        node->key = key;
        node->next = buckets_[bucket];
        buckets_[bucket] = node;
        return node;
    }

    // The head of the first non-empty bucket from index on, and its index.
    CAssoc* FirstFrom(uint32_t index, uint32_t& found) const {
        if (!buckets_) return nullptr;
        for (uint32_t i = index; i < size_; ++i) {
            if (buckets_[i]) {
                found = i;
                return buckets_[i];
            }
        }
        return nullptr;
    }

    void FreeBuckets() {
        delete[] buckets_;
        buckets_ = nullptr;
    }

    CAssoc** buckets_ = nullptr;
    uint32_t size_;
    int32_t count_ = 0;
};

// String-keyed table that keeps its own copy of each key.
template <class VALUE, class ARG_VALUE = VALUE>
class CKivStringHash : public CKivHash<std::string, const std::string&, VALUE> {
  public:
    explicit CKivStringHash(uint32_t size = 16)
        : CKivHash<std::string, const std::string&, VALUE>(size) {}
    void* owner = nullptr;  // set by some owners to themselves; the table never reads it
};

// String-keyed table that stores the key pointer as given: the owner keeps the
// key text alive for as long as the entry exists (usually text inside the value).
template <class VALUE, class ARG_VALUE = VALUE>
class CKivStringMAP : public CKivHash<const char*, const char*, VALUE> {
  public:
    explicit CKivStringMAP(uint32_t size = 16) : CKivHash<const char*, const char*, VALUE>(size) {}
};

// Doubly linked list; positions are nodes. The list owns its elements: a list
// of std::unique_ptr owns the objects too, destroying each with its node, and
// RemoveHead/RemoveTail hand the element out.
template <class TYPE, class ARG_TYPE = TYPE>
class CKivList {
  public:
    struct CNode {
        CNode* next = nullptr;
        CNode* prev = nullptr;
        TYPE data{};
    };
    using Position = CNode*;

    CKivList() = default;
    CKivList(const CKivList&) = delete;
    CKivList& operator=(const CKivList&) = delete;
    ~CKivList() { RemoveAll(); }

    // A node between the given neighbours; the neighbours themselves are unchanged.
    CNode* NewNode(CNode* prev, CNode* next) {
        CNode* node = new CNode();
        node->prev = prev;
        node->next = next;
        ++count_;
        return node;
    }

    CNode* AddTail(ARG_TYPE data) {
        CNode* node = NewNode(tail_, nullptr);
        node->data = std::move(data);
        if (tail_) {
            tail_->next = node;
        } else {
            head_ = node;
        }
        tail_ = node;
        return node;
    }

    TYPE RemoveHead() {
        CNode* node = head_;
        TYPE data = std::move(node->data);
        RemoveAt(node);
        return data;
    }

    TYPE RemoveTail() {
        CNode* node = tail_;
        TYPE data = std::move(node->data);
        RemoveAt(node);
        return data;
    }

    void RemoveAt(CNode* node) {
        if (!node) return;
        if (node->prev) {
            node->prev->next = node->next;
        } else {
            head_ = node->next;
        }
        if (node->next) {
            node->next->prev = node->prev;
        } else {
            tail_ = node->prev;
        }
        FreeNode(node);
    }

    void FreeNode(CNode* node) {
        if (!node) return;
        delete node;
        --count_;
    }

    void RemoveAll() {
        CNode* node = head_;
        while (node) {
            CNode* next = node->next;
            delete node;
            node = next;
        }
        head_ = tail_ = nullptr;
        count_ = 0;
    }

    Position GetHeadPosition() const { return head_; }
    TYPE* GetNext(Position& pos) const {
        CNode* node = pos;
        pos = node->next;
        return &node->data;
    }
    TYPE* GetAt(CNode* node) const { return &node->data; }
    TYPE* GetHeadData() const { return &head_->data; }
    int32_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

  private:
    CNode* head_ = nullptr;
    CNode* tail_ = nullptr;
    int32_t count_ = 0;
};
