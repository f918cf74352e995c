#include "engine/frame/HeapReturn.h"

#include <malloc.h>

#include <utility>

namespace kiv {

HeapReturn::HeapReturn(Return give_back, int32_t least)
    : give_back_(std::move(give_back)), least_(least) {}

HeapReturn::Return HeapReturn::TrimHeap() {
    return [] { malloc_trim(0); };
}

void HeapReturn::OnCount(int32_t count) {
    if (count > peak_) {
        peak_ = count;
        return;
    }
    if (count > peak_ / 2) return;
    if (peak_ >= least_ && give_back_) give_back_();
    peak_ = count;
}

}  // namespace kiv
