// How late a media thread runs its ticks: a histogram of the time between a
// tick's deadline and the moment the thread starts its steps, written by
// that thread alone and readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace kiv {

class TickLateness {
  public:
    // 0.1 ms per bucket up to 100 ms; the last bucket holds everything later.
    static constexpr int32_t kBuckets = 1001;
    static constexpr int64_t kBucketNs = 100000;

    void Record(int64_t late_ns) {
        int64_t bucket = late_ns <= 0 ? 0 : late_ns / kBucketNs;
        if (bucket >= kBuckets) bucket = kBuckets - 1;
        buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        int64_t max = max_ns_.load(std::memory_order_relaxed);
        if (late_ns > max) max_ns_.store(late_ns, std::memory_order_relaxed);
    }

    // The lateness in ms below which the fraction q (0..1) of the ticks ran.
    double PercentileMs(double q) const {
        const uint64_t total = Count();
        if (total == 0) return 0.0;
        const auto wanted = static_cast<uint64_t>(q * static_cast<double>(total));
        uint64_t seen = 0;
        for (int32_t i = 0; i < kBuckets; ++i) {
            seen += buckets_[i].load(std::memory_order_relaxed);
            if (seen > wanted || seen == total) return (i + 1) * (kBucketNs / 1e6);
        }
        return kBuckets * (kBucketNs / 1e6);
    }

    uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
    double MaxMs() const {
        return static_cast<double>(max_ns_.load(std::memory_order_relaxed)) / 1e6;
    }

    void Reset() {
        for (auto& b : buckets_) b.store(0, std::memory_order_relaxed);
        count_.store(0, std::memory_order_relaxed);
        max_ns_.store(0, std::memory_order_relaxed);
    }

  private:
    std::atomic<uint64_t> buckets_[kBuckets] = {};
    std::atomic<uint64_t> count_{0};
    std::atomic<int64_t> max_ns_{0};
};

}  // namespace kiv
