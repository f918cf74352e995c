// Buffered packets of decoded PCM, kept in timestamp order.
//
// CPacketListPCM holds its records in descending timestamp order from head to
// tail: the head is the newest, the tail the oldest, and records leave from
// the tail. Timestamps compare with serial-number arithmetic, so the order
// holds across the 2^32 wrap. The list owns a fixed store of records made at
// construction; users take records from it and give them back, so adding and
// removing packets never allocates.
#pragma once

#include <cstdint>
#include <memory>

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
    uint8_t data[kMaxBytes];

    // Copies data, timestamp, sequence number, codec number and the quiet flag.
    void Clone(const CPacketPCM& other);

  private:
    friend class CPacketListPCM;
    CPacketPCM* prev_ = nullptr;
    CPacketPCM* next_ = nullptr;
};

class CPacketListPCM {
  public:
    // A store of the given number of records, all free.
    explicit CPacketListPCM(int32_t records);
    CPacketListPCM(const CPacketListPCM&) = delete;
    CPacketListPCM& operator=(const CPacketListPCM&) = delete;

    // A free record of the store, or null when every record is in use.
    CPacketPCM* NewRecord();
    // Gives a record that is not listed back to the store.
    void FreeRecord(CPacketPCM* record);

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

  private:
    std::unique_ptr<CPacketPCM[]> store_;
    CPacketPCM* free_ = nullptr;
    CPacketPCM* head_ = nullptr;
    CPacketPCM* tail_ = nullptr;
    int32_t count_ = 0;
};
