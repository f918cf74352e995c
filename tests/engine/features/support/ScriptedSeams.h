// A clock a test sets by hand and a random source that hands out scripted
// draws and counts how many it was asked for, for the feature modules that
// read kiv::SecondsClock and kiv::RandomSource.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>

#include "engine/features/FeatureSeams.h"

namespace kiv::test {

class ScriptedClock final : public SecondsClock {
  public:
    explicit ScriptedClock(int64_t now = 1'000'000) : now_(now) {}
    int64_t NowSeconds() const override { return now_; }
    void Set(int64_t now) { now_ = now; }
    void Advance(int64_t seconds) { now_ += seconds; }

  private:
    int64_t now_;
};

class ScriptedRandom final : public RandomSource {
  public:
    void Script(std::initializer_list<uint32_t> draws) { draws_.insert(draws_.end(), draws); }
    void Script(uint32_t draw) { draws_.push_back(draw); }
    void Clear() {
        draws_.clear();
        used = 0;
    }
    uint32_t NextRandom() override {
        ++used;
        if (draws_.empty()) {
            ADD_FAILURE() << "a draw nobody scripted";
            return 0;
        }
        const uint32_t next = draws_.front();
        draws_.pop_front();
        return next;
    }
    int32_t used = 0;

  private:
    std::deque<uint32_t> draws_;
};

}  // namespace kiv::test
