// CCpuUsage: the processor usage of the program itself, for the General pages.
//
// Each sample reads the wall-clock time and the program's kernel and user
// times; GetUsage reports the share of the machine the program used since the
// previous sample (the first time: since the sampler was made), in whole per
// cent:
//
//   ((kernel now - kernel last) + (user now - user last))
//       / (wall now - wall last) / processor count * 100, truncated
//
// computed in double precision. Wall time comes from the monotonic clock and
// the process times from /proc/self/stat, so a change of the system clock
// does not disturb the figure. A sample whose wall time did not advance, or
// whose times went backwards, reports 0; the figure is at most 100. The
// readers can be replaced in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class CCpuUsage {
  public:
    // One sample, in nanoseconds.
    struct Times {
        uint64_t wall_ns = 0;
        uint64_t kernel_ns = 0;
        uint64_t user_ns = 0;
    };
    using Sampler = std::function<std::optional<Times>()>;

    // The program's own times now, from the monotonic clock and
    // /proc/self/stat; nothing when the file cannot be read.
    static Sampler ProcSampler();
    // The processors the system has online.
    static int32_t OnlineProcessors();

    // Takes the first sample now.
    explicit CCpuUsage(Sampler sampler = ProcSampler(), int32_t processors = OnlineProcessors());

    // The usage since the previous sample; 0 when no sample can be taken.
    int32_t GetUsage();

    // The usage of two samples by the formula above.
    static int32_t Usage(const Times& last, const Times& now, int32_t processors);

  private:
    Sampler sampler_;
    int32_t processors_;
    std::optional<Times> last_;
};
