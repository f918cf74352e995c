#include "engine/media/RingBuffer.h"

#include <algorithm>
#include <cstring>

CRingBuffer::CRingBuffer() {
    SetCapacity(8000);
}

void CRingBuffer::SetCapacity(int32_t bytes) {
    capacity_ = std::max<int32_t>(bytes, 0);
    storage_.reset(capacity_ > 0 ? new uint8_t[static_cast<size_t>(capacity_)] : nullptr);
    Clear();
}

void CRingBuffer::Clear() {
    count_ = 0;
    write_ = 0;
    read_ = 0;
}

bool CRingBuffer::Write(const void* data, int32_t length) {
    if (length < 0 || length > capacity_ - count_) return false;
    if (length == 0) return true;
    const auto* in = static_cast<const uint8_t*>(data);
    const int32_t first = std::min(length, capacity_ - write_);
    std::memcpy(storage_.get() + write_, in, static_cast<size_t>(first));
    std::memcpy(storage_.get(), in + first, static_cast<size_t>(length - first));
    write_ += length;
    if (write_ >= capacity_) write_ -= capacity_;
    count_ += length;
    return true;
}

int32_t CRingBuffer::Read(void* output, int32_t length) {
    const int32_t n = std::min(count_, std::max<int32_t>(length, 0));
    if (n == 0) return 0;
    auto* out = static_cast<uint8_t*>(output);
    const int32_t first = std::min(n, capacity_ - read_);
    std::memcpy(out, storage_.get() + read_, static_cast<size_t>(first));
    std::memcpy(out + first, storage_.get(), static_cast<size_t>(n - first));
    read_ += n;
    if (read_ >= capacity_) read_ -= capacity_;
    count_ -= n;
    return n;
}
