// The dial plan of a login: which numbers go to the route's target with the
// user prefix replaced by the dial prefix, and which are taken as logins.
#include <gtest/gtest.h>

#include <optional>

#include "frontends/common/DialPlan.h"

namespace {

using kiv::DialDecision;
using kiv::UserDialPlan;

TEST(DialPlanTest, NumbersAreRoutedByTheLoginsPlan) {
    struct Case {
        const char* what;
        std::optional<UserDialPlan> route;
        QString dialled;
        DialDecision expected;
    };
    const UserDialPlan to_line{"9", "00", kiv::kPeerLine, "L1"};
    const UserDialPlan all_numbers{"", "0", kiv::kPeerDirectProxy, "Provider"};
    const Case cases[] = {
        {"prefix matches", to_line, "9123", {"00123", kiv::kPeerLine, "L1"}},
        {"prefix differs", to_line, "8123", {"8123", kiv::kPeerUser, "8123"}},
        {"only the prefix", to_line, "9", {"00", kiv::kPeerLine, "L1"}},
        {"shorter than the prefix",
         UserDialPlan{"99", "0", kiv::kPeerLine, "L1"},
         "9",
         {"9", kiv::kPeerUser, "9"}},
        {"empty prefix matches all",
         all_numbers,
         "4711",
         {"04711", kiv::kPeerDirectProxy, "Provider"}},
        {"empty number, empty prefix", all_numbers, "", {"0", kiv::kPeerDirectProxy, "Provider"}},
        {"no route", std::nullopt, "9123", {"9123", kiv::kPeerUser, "9123"}},
        {"target type -1",
         UserDialPlan{"9", "00", kiv::kPeerNone, "L1"},
         "9123",
         {"9123", kiv::kPeerUser, "9123"}},
        {"empty target name",
         UserDialPlan{"9", "00", kiv::kPeerLine, ""},
         "9123",
         {"9123", kiv::kPeerUser, "9123"}},
        {"letter case counts",
         UserDialPlan{"a", "", kiv::kPeerLine, "L1"},
         "A1",
         {"A1", kiv::kPeerUser, "A1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialDecision got = kiv::GetUserRouteInfo(c.route ? &*c.route : nullptr, c.dialled);
        EXPECT_EQ(got.dial_no, c.expected.dial_no);
        EXPECT_EQ(got.to_peer_type, c.expected.to_peer_type);
        EXPECT_EQ(got.to_peer_name, c.expected.to_peer_name);
    }
}

}  // namespace
