// kiv::FreedMemoryReturn: hands memory freed after a peak of calls back to
// the system.
//
// The C library's allocator keeps what the program frees for its own reuse:
// after a peak of calls (the engine's sessions and buffers, the events and
// log lines of each call) the program would stay tens of megabytes above
// where it started although it uses none of it. The General pages tell this
// object the engine's call count at every statistics refresh; once the count
// has fallen to half of the highest count since the last return (or to zero),
// the free memory is given back (malloc_trim). The return can be replaced in
// tests.
#pragma once

#include <cstdint>
#include <functional>

namespace kiv {

class FreedMemoryReturn {
  public:
    using Return = std::function<void()>;

    explicit FreedMemoryReturn(Return give_back = TrimHeap());

    // The call count now.
    void OnCallCount(int32_t calls);

    // malloc_trim(0).
    static Return TrimHeap();

  private:
    Return give_back_;
    int32_t peak_ = 0;
};

}  // namespace kiv
