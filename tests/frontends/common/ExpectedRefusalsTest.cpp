// The refusals a program expects: each expectation takes out one matching
// report (method and code both), no more, and the number waiting is bounded.
#include <gtest/gtest.h>

#include "frontends/common/ExpectedRefusals.h"

namespace kiv {
namespace {

const QString kRelay = QStringLiteral("CallSessionSendStatusResponse");

TEST(ExpectedRefusalsTest, EachExpectationTakesOutOneReportOfItsMethodAndCode) {
    ExpectedRefusals refusals;
    refusals.Expect(kRelay, 245);
    refusals.Expect(kRelay, 245);
    EXPECT_FALSE(refusals.Take(kRelay, 253));
    EXPECT_FALSE(refusals.Take("RejectCallSession", 245));
    EXPECT_TRUE(refusals.Take(kRelay, 245));
    EXPECT_TRUE(refusals.Take(kRelay, 245));
    EXPECT_FALSE(refusals.Take(kRelay, 245));
    EXPECT_EQ(refusals.Waiting(), 0);
}

TEST(ExpectedRefusalsTest, BeyondItsBoundAnExpectationIsNotKeptAndItsReportStaysAnError) {
    ExpectedRefusals refusals;
    for (int i = 0; i < ExpectedRefusals::kMaxExpected + 10; ++i) refusals.Expect(kRelay, 245);
    EXPECT_EQ(refusals.Waiting(), ExpectedRefusals::kMaxExpected);
    int taken = 0;
    while (refusals.Take(kRelay, 245)) ++taken;
    EXPECT_EQ(taken, ExpectedRefusals::kMaxExpected);
}

}  // namespace
}  // namespace kiv
