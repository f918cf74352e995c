// Buffered packets of decoded PCM, kept in timestamp order.
//
// CPacketListPCM holds its records in descending timestamp order from head to
// tail: the head is the newest, the tail the oldest, and records leave from
// the tail. Timestamps compare with serial-number arithmetic, so the order
// holds across the 2^32 wrap. Users take records from the list's store and
// give them back, so adding and removing packets does not allocate.
//
// The store is made when its owner first asks for it, sized to what the
// stream needs (Reserve: a number of records, each holding one packet of the
// stream), and grows only when that is not enough: by doubling its records
// up to the bound given at construction, or by widening every record when a
// longer packet comes (each record's bytes move with it, so a record handed
// out stays valid). A list that never stored a packet holds no store at all,
// and Release gives the store back. Growth happens a bounded number of times
// in a store's life (records double at most log2(bound) times, widths grow in
// steps of kGrainBytes up to kMaxBytes), never per packet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/media/SerialNumber.h"

class CPacketPCM {
  public:
    // The most PCM one record holds: 60 ms.
    static constexpr int32_t kMaxBytes = 960;

    int32_t codec = -1;
    int32_t sequence = 0;
    int32_t length = 0;
    uint32_t timestamp = 0;
    // The audio is below the level a listener notices (set by its user).
    bool quiet = false;
    // The record's bytes: room for GetCapacity() bytes, length of them in use.
    uint8_t* data = nullptr;

    int32_t GetCapacity() const { return capacity_; }
    // Copies data (as much as this record holds), timestamp, sequence number,
    // codec number and the quiet flag.
    void Clone(const CPacketPCM& other);

  private:
    friend class CPacketListPCM;
    int32_t capacity_ = 0;
    CPacketPCM* prev_ = nullptr;
    CPacketPCM* next_ = nullptr;
};

class CPacketListPCM {
  public:
    // Record widths are whole multiples of this (10 ms of PCM), so a stream
    // whose packets change length widens its records a few times at most.
    static constexpr int32_t kGrainBytes = 160;

    // A list whose store may hold up to max_records records; none is made yet.
    explicit CPacketListPCM(int32_t max_records);
    CPacketListPCM(const CPacketListPCM&) = delete;
    CPacketListPCM& operator=(const CPacketListPCM&) = delete;

    // Makes the store hold at least min(records, bound) records of at least
    // record_bytes bytes each (at most kMaxBytes). False when that is beyond
    // kMaxBytes or memory could not be had (what was made stays usable).
    bool Reserve(int32_t records, int32_t record_bytes);
    // A free record holding at least length bytes (the store widened or
    // doubled when needed), or null when every record of the bound is in use,
    // length is beyond kMaxBytes or memory could not be had.
    CPacketPCM* NewRecord(int32_t length);
    // Gives a record that is not listed back to the store.
    void FreeRecord(CPacketPCM* record);
    // Gives the whole store back; every record must be free (none listed or
    // held), and none may be used again.
    void Release();

    // Inserts before the first record from the head whose timestamp is not
    // after the new one's; among equal timestamps the earlier arrival stays
    // nearer the tail and leaves first.
    void InsertSorted(CPacketPCM* record);
    // Unlinks and returns the oldest record (still to be freed), null when empty.
    CPacketPCM* RemoveTail();
    CPacketPCM* GetHead() const { return head_; }
    CPacketPCM* GetTail() const { return tail_; }
    int32_t GetCount() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // Frees every listed record.
    void RemoveAll();

    // The store: its records, their width, and the bytes of its records.
    int32_t GetStoreRecords() const { return records_; }
    int32_t GetRecordBytes() const { return record_bytes_; }
    int64_t GetStoreBytes() const;
    int32_t GetMaxRecords() const { return max_records_; }

  private:
    // Records made together, with their bytes in one block.
    struct Chunk {
        std::unique_ptr<CPacketPCM[]> records;
        std::unique_ptr<uint8_t[]> bytes;
        int32_t count = 0;
    };

    bool AddChunk(int32_t count);
    bool Widen(int32_t record_bytes);

    std::vector<Chunk> chunks_;
    int32_t max_records_;
    int32_t records_ = 0;
    int32_t record_bytes_ = 0;
    CPacketPCM* free_ = nullptr;
    CPacketPCM* head_ = nullptr;
    CPacketPCM* tail_ = nullptr;
    int32_t count_ = 0;
};
