#include <malloc.h>

#include <utility>

#include "kiv/heap_return.h"

namespace kiv {

HeapReturn::HeapReturn(int32_t least, Return give_back)
    : least_(least), give_back_(std::move(give_back)) {}

HeapReturn::Return HeapReturn::TrimHeap() {
    return [] { malloc_trim(0); };
}

void HeapReturn::OnCount(int32_t count) {
    if (count > peak_) {
        peak_ = count;
        return;
    }
    if (count > peak_ / 2) return;
    if (peak_ > 0 && peak_ >= least_ && give_back_) give_back_();
    peak_ = count;
}

}  // namespace kiv
