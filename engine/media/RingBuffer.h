// A byte ring of fixed capacity that stages PCM and frames in the media
// engine. Owned and used by one media thread.
#pragma once

#include <cstdint>
#include <memory>

class CRingBuffer {
  public:
    CRingBuffer();
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // New storage of the given size; the ring is empty afterwards.
    void SetCapacity(int32_t bytes);
    void Clear();
    // All or nothing: false, with nothing written, when the data does not fit.
    bool Write(const void* data, int32_t length);
    // Takes min(count, length) bytes in order and returns how many.
    int32_t Read(void* output, int32_t length);
    int32_t GetCount() const { return count_; }
    int32_t GetCapacity() const { return capacity_; }
    bool HasAtLeast(int32_t n) const { return count_ >= n; }
    bool IsEmpty() const { return count_ <= 0; }

  private:
    std::unique_ptr<uint8_t[]> storage_;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    int32_t write_ = 0;
    int32_t read_ = 0;
};
