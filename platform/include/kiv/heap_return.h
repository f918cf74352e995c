// kiv::HeapReturn: hands memory freed after a peak of short-lived objects
// back to the system once the peak has passed.
//
// The C library's allocator keeps what a thread frees for that thread's
// arena: after a burst of work (the registrar's answered REGISTERs, a
// program's calls with their sessions, events and log lines) a process would
// stay tens of megabytes above where it started although it uses none of it,
// the holes too scattered between live objects for the allocator to give them
// back on its own. The owner tells this object its count of such objects at
// each of its sweeps or refreshes; once the count has fallen to half of the
// highest count since the last return (or to zero), and that peak was at
// least `least`, the free memory is given back (malloc_trim). The return can
// be replaced in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace kiv {

class HeapReturn {
  public:
    using Return = std::function<void()>;

    // `least`: the smallest peak worth a return; 1 returns after any peak.
    explicit HeapReturn(int32_t least, Return give_back = TrimHeap());

    // The count now.
    void OnCount(int32_t count);

    // malloc_trim(0).
    static Return TrimHeap();

  private:
    int32_t least_;
    Return give_back_;
    int32_t peak_ = 0;
};

}  // namespace kiv
