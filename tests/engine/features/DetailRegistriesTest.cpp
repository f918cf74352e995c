// The router's name tables: users, lines, direct proxies, calls, calls per user.
#include <gtest/gtest.h>

#include <vector>

#include "engine/features/DetailRegistries.h"

namespace {

using namespace kiv;

std::vector<std::string> Drain(NameList& names) {
    std::vector<std::string> out;
    while (!names.IsEmpty()) out.push_back(names.RemoveHead());
    return out;
}

TEST(UserDetailsTableTest, NamesMatchWithoutCaseAndKeepTheirSpelling) {
    UserDetailsTable users;
    EXPECT_TRUE(users.AddUserDetails("Bob", "pw", "32"));
    EXPECT_FALSE(users.AddUserDetails("bob", "other", ""));
    EXPECT_FALSE(users.AddUserDetails("BOB", "other", ""));
    EXPECT_EQ(users.GetCount(), 1);
    EXPECT_EQ(users.GetUserPassword("bOB"), "pw");
    ASSERT_NE(users.Find("BOB"), nullptr);
    EXPECT_EQ(users.Find("BOB")->name, "Bob");
    EXPECT_EQ(users.Find("bob")->codec_list, "32");
    NameList names;
    users.ListDetailNames(names);
    EXPECT_EQ(Drain(names), std::vector<std::string>{"Bob"});
    users.RemoveUserDetails("BoB");
    EXPECT_FALSE(users.IsUserConfigured("Bob"));
    EXPECT_EQ(users.GetUserPassword("Bob"), "");
    users.RemoveUserDetails("nobody");  // absent: nothing happens
}

TEST(UserDetailsTableTest, RegisteredFlagStampsTheTimeOfTheChange) {
    UserDetailsTable users;
    EXPECT_FALSE(users.SetUserRegistered("alice", 1));
    ASSERT_TRUE(users.AddUserDetails("Alice", "pw", ""));
    EXPECT_EQ(users.IsUserRegistered("alice"), 0);
    EXPECT_EQ(users.GetUserRegisterTime("alice"), 0);
    const int64_t before = time(nullptr);
    EXPECT_TRUE(users.SetUserRegistered("ALICE", 1));
    EXPECT_EQ(users.IsUserRegistered("alice"), 1);
    EXPECT_GE(users.GetUserRegisterTime("alice"), before);
    EXPECT_TRUE(users.SetUserRegistered("alice", 0));
    EXPECT_EQ(users.IsUserRegistered("alice"), 0);
}

TEST(UserDetailsTableTest, CustomDataIsZeroUntilSetAndFailsForUnknownNames) {
    UserDetailsTable users;
    int64_t value = 7;
    EXPECT_FALSE(users.GetUserCustomData("x", value));
    EXPECT_FALSE(users.SetUserCustomData("x", 1));
    ASSERT_TRUE(users.AddUserDetails("X", "", ""));
    EXPECT_TRUE(users.GetUserCustomData("x", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(users.SetUserCustomData("x", -5));
    EXPECT_TRUE(users.GetUserCustomData("X", value));
    EXPECT_EQ(value, -5);
}

TEST(LineDetailsTableTest, IdsStartAt232AndAreNotReused) {
    LineDetailsTable lines;
    EXPECT_EQ(lines.AddLineDetails("L1", "", "u", "a", "p", "r", "px", "ob", "3"), 232);
    EXPECT_EQ(lines.AddLineDetails("l1", "", "", "", "", "", "", "", ""), -1);
    EXPECT_EQ(lines.AddLineDetails("", "", "", "", "", "", "", "", ""), -1);
    lines.RemoveLineDetails("L1");
    EXPECT_EQ(lines.GetLineName(232), "");
    EXPECT_EQ(lines.GetLineId("l1"), -1);
    EXPECT_EQ(lines.AddLineDetails("L2", "", "", "", "", "", "", "", ""), 233);
    EXPECT_EQ(lines.GetLineName(233), "L2");
    EXPECT_EQ(lines.GetLineId("l2"), 233);
    EXPECT_EQ(lines.GetCount(), 1);
    std::string user, display;
    EXPECT_FALSE(lines.GetLineUser("L1", user, display));
}

TEST(DirectProxyDetailsTableTest, NameAndAddressAreBothUnique) {
    DirectProxyDetailsTable proxies;
    EXPECT_TRUE(proxies.AddDirectProxyDetails("P1", "l", "p", "r", "", "10.0.0.1", 5060));
    // Same address, other name; same name, other address; empty name or IP.
    EXPECT_FALSE(proxies.AddDirectProxyDetails("P2", "", "", "", "", "10.0.0.1", 5060));
    EXPECT_FALSE(proxies.AddDirectProxyDetails("p1", "", "", "", "", "10.0.0.2", 5060));
    EXPECT_FALSE(proxies.AddDirectProxyDetails("", "", "", "", "", "10.0.0.3", 5060));
    EXPECT_FALSE(proxies.AddDirectProxyDetails("P4", "", "", "", "", "", 5060));
    // Same IP, other port: another proxy.
    EXPECT_TRUE(proxies.AddDirectProxyDetails("P2", "", "", "", "", "10.0.0.1", 5061));
    // The catch-all address is stored like any other.
    EXPECT_TRUE(proxies.AddDirectProxyDetails("Any", "", "", "", "", "255.255.255.255", 0));
    ASSERT_NE(proxies.GetDirectProxyByAddress("255.255.255.255", 0), nullptr);
    EXPECT_EQ(proxies.GetDirectProxyByAddress("10.0.0.1", 5061)->name, "P2");
    EXPECT_EQ(proxies.GetCount(), 3);
    proxies.RemoveDirectProxyDetails("p2");
    EXPECT_EQ(proxies.GetDirectProxyByAddress("10.0.0.1", 5061), nullptr);
    EXPECT_EQ(MakeAddressKey("ABC.Example", 7), "abc.example:7");
}

TEST(CallDetailsTableTest, PutReplacesSixFieldsAndKeepsTheRest) {
    CallDetailsTable calls;
    calls.PutCallDetails(-1, "n", "i", "d", "p", "c", 1);
    EXPECT_EQ(calls.GetCount(), 0);
    calls.PutCallDetails(5, "n", "i", "d", "p", "c", 1);
    calls.SetCallConnected(5, 1);
    EXPECT_TRUE(calls.SetCallPeer(5, 3001, "bob"));
    calls.Find(5)->dial_tone_enabled = 1;
    calls.PutCallDetails(5, "n2", "i2", "d2", "p2", "c2", 0);
    const CNerlowCallDetails* record = calls.Find(5);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->caller_name, "n2");
    EXPECT_EQ(record->call_codec_list, "c2");
    EXPECT_EQ(record->peer_codec_list, "p2");
    EXPECT_EQ(record->incoming, 0);
    EXPECT_EQ(record->connected, 1);
    EXPECT_EQ(record->dial_tone_enabled, 1);
    EXPECT_EQ(record->peer_name, "bob");
    EXPECT_EQ(record->dial_tone_wave, -1);
    calls.RemoveCallDetails(5);
    EXPECT_EQ(calls.IsCallConnected(5), 0);
    EXPECT_EQ(calls.GetCallCodecs(5), "");
}

TEST(UserCallTableTest, CountsCallsPerUserExactlyAsNamed) {
    UserCallTable table;
    table.AddUserCall(1, "bob");
    table.AddUserCall(2, "bob");
    table.AddUserCall(3, "Bob");
    table.AddUserCall(2, "bob");  // a call is counted once
    EXPECT_EQ(table.GetUserCallCount("bob"), 2);
    EXPECT_EQ(table.GetUserCallCount("Bob"), 1);
    table.RemoveUserCall(1);
    EXPECT_EQ(table.GetUserCallCount("bob"), 1);
    table.RemoveUserCall(2);
    EXPECT_EQ(table.GetUserCallCount("bob"), 0);
    table.RemoveUserCall(99);  // unknown: nothing
    EXPECT_EQ(table.GetUserCallCount("Bob"), 1);
}

}  // namespace
