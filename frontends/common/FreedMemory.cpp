#include "frontends/common/FreedMemory.h"

#include <malloc.h>

#include <utility>

namespace kiv {

FreedMemoryReturn::FreedMemoryReturn(Return give_back) : give_back_(std::move(give_back)) {}

FreedMemoryReturn::Return FreedMemoryReturn::TrimHeap() {
    return [] { malloc_trim(0); };
}

void FreedMemoryReturn::OnCallCount(int32_t calls) {
    if (calls > peak_) {
        peak_ = calls;
        return;
    }
    if (peak_ > 0 && calls <= peak_ / 2) {
        if (give_back_) give_back_();
        peak_ = calls;
    }
}

}  // namespace kiv
