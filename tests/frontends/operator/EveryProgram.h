// The three operator programs as the types of a typed test suite, each test
// named after its program:
//   TYPED_TEST_SUITE(SomeTest, kiv::test::EveryProgram, kiv::test::ProgramNames);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaldrinProgram.h"
#include "tests/support/ProjectProgram.h"

namespace kiv::test {

using EveryProgram = ::testing::Types<ProjectProgram, TolvaneProgram, CaldrinProgram>;

class ProgramNames {
  public:
    template <class P>
    static std::string GetName(int) {
        return P::kName;
    }
};

}  // namespace kiv::test
