// The route table: names without regard to case, one route per name and kind,
// the dial plan of a login, lookups that leave the outputs alone when there is
// no route.
#include <gtest/gtest.h>

#include "frontends/full/KivCallSessionRoute.h"

namespace {

struct LineOut {
    int32_t type = 77;
    QString to = "untouched";
    bool rejected = true;
    QString room = "untouched";
    QString queue = "untouched";
    QString ring = "untouched";
    bool operator==(const LineOut&) const = default;
};

LineOut LookUpLine(const TKivCallSessionRoute& table, const QString& name, bool* found) {
    LineOut out;
    *found =
        table.GetLineRouteInfo(name, out.type, out.to, out.rejected, out.room, out.queue, out.ring);
    return out;
}

TEST(RouteTableTest, LineRoutesIgnoreLetterCaseAndHoldTheLastValues) {
    TKivCallSessionRoute table;
    table.AddLineRoute("Line1", 3001, "6158", false, "", "", "");
    table.AddLineRoute("LINE1", 3003, "Proxy", true, "Room", "Queue", "Ring");
    EXPECT_EQ(table.LineRouteCount(), 1u);
    bool found = false;
    const LineOut out = LookUpLine(table, "line1", &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(out, (LineOut{3003, "Proxy", true, "Room", "Queue", "Ring"}));

    table.RemoveLineRoute("lInE1");
    EXPECT_EQ(table.LineRouteCount(), 0u);
}

TEST(RouteTableTest, LookingUpAMissingRouteLeavesEveryOutputAsTheCallerSetIt) {
    TKivCallSessionRoute table;
    table.AddLineRoute("Other", 3001, "6158", false, "", "", "");
    table.AddDirectProxyRoute("OtherProxy", 3001, "6158", true, "", "", "");
    bool found = true;
    EXPECT_EQ(LookUpLine(table, "Line1", &found), LineOut{});
    EXPECT_FALSE(found);

    LineOut proxy;
    EXPECT_FALSE(table.GetProxyRouteInfo("Proxy", proxy.type, proxy.to, proxy.rejected, proxy.room,
                                         proxy.queue, proxy.ring));
    EXPECT_EQ(proxy, LineOut{});

    QString prefix = "p", to = "t", dial = "d";
    int32_t type = 77;
    EXPECT_FALSE(table.GetUserRouteDetails("6158", prefix, to, type, dial));
    EXPECT_EQ(prefix + to + dial, "ptd");
    EXPECT_EQ(type, 77);
}

TEST(RouteTableTest, TheDialPlanOfALoginDecidesWhereANumberGoes) {
    struct Case {
        const char* what;
        QString user_prefix, dial_prefix;
        int32_t to_type;
        QString to_name;
        bool has_route;
        QString dialled;
        QString dial_no;
        int32_t type;
        QString name;
    };
    const Case cases[] = {
        {"prefix matches", "9", "00", 3002, "L1", true, "9123", "00123", 3002, "L1"},
        {"prefix differs", "9", "00", 3002, "L1", true, "8123", "8123", 3001, "8123"},
        {"empty prefix matches all", "", "0", 3002, "L1", true, "123", "0123", 3002, "L1"},
        {"prefix is case-sensitive", "a", "0", 3003, "P", true, "A12", "A12", 3001, "A12"},
        {"empty target is no route", "9", "0", 3002, "", true, "9123", "9123", 3001, "9123"},
        {"target type -1 is no route", "9", "0", -1, "L1", true, "9123", "9123", 3001, "9123"},
        {"no route at all", "", "", 0, "", false, "6159", "6159", 3001, "6159"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKivCallSessionRoute table;
        if (c.has_route)
            table.AddUserRoute("Ann", c.user_prefix, c.dial_prefix, c.to_type, c.to_name);
        QString dial_no, name;
        int32_t type = 0;
        EXPECT_TRUE(table.GetUserRouteInfo("ANN", c.dialled, dial_no, type, name));
        EXPECT_EQ(dial_no, c.dial_no);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(name, c.name);
    }
}

TEST(RouteTableTest, EachKindHasItsOwnRoutesAndResetDeletesThemAll) {
    TKivCallSessionRoute table;
    table.AddUserRoute("Same", "9", "0", 3002, "L1");
    table.AddLineRoute("Same", 3001, "6158", false, "", "", "");
    table.AddDirectProxyRoute("Same", 3001, "6159", true, "", "", "");
    ASSERT_NE(table.FindDirectProxyRoute("SAME"), nullptr);
    EXPECT_TRUE(table.FindDirectProxyRoute("SAME")->m_bRejected);
    EXPECT_FALSE(table.FindLineRoute("SAME")->m_bRejected);
    table.RemoveUserRoute("same");
    EXPECT_EQ(table.FindUserRoute("Same"), nullptr);
    EXPECT_NE(table.FindLineRoute("Same"), nullptr);
    table.ResetOBJ();
    EXPECT_EQ(table.LineRouteCount() + table.DirectProxyRouteCount() + table.UserRouteCount(), 0u);
}

}  // namespace
