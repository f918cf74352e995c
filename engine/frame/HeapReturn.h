// kiv::HeapReturn: hands the memory a table of short-lived records freed
// back to the system once the table has emptied out.
//
// The C library's allocator keeps what a thread frees for that thread's
// arena: after a burst of requests the records kept for them (tens of
// megabytes for the registrar's answered REGISTERs) stay in the process
// although nothing uses them, the holes too scattered between live objects
// for the allocator to give them back on its own. The owner tells this object
// the table's record count at each of its sweeps; once the count has fallen
// to half of the highest count since the last return (or to zero), and that
// peak was large enough to matter, the free memory is given back
// (malloc_trim). The return can be replaced in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace kiv {

class HeapReturn {
  public:
    using Return = std::function<void()>;
    // A peak below this many records frees too little to be worth a return.
    static constexpr int32_t kDefaultLeast = 1024;

    explicit HeapReturn(Return give_back = TrimHeap(), int32_t least = kDefaultLeast);

    // The record count now.
    void OnCount(int32_t count);

    // malloc_trim(0).
    static Return TrimHeap();

  private:
    Return give_back_;
    int32_t least_;
    int32_t peak_ = 0;
};

}  // namespace kiv
