// The registrar's self-proving nonces: good for the dialog and source they
// were issued to, for their lifetime, and for nothing else.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <regex>
#include <set>
#include <string>

#include "engine/sip/NonceMac.h"

namespace {

using kiv::NonceMac;

constexpr uint32_t kIp = 0x0100007fu;
constexpr uint16_t kPort = 5062;
constexpr int64_t kIssued = 5000000;
constexpr int64_t kLifetime = 60000;

std::string IssueFor(NonceMac& nonces, int64_t now, const char* call_id, uint32_t ip,
                     uint16_t port) {
    char text[NonceMac::kTextSize];
    nonces.Issue(now, call_id, ip, port, text);
    return text;
}

TEST(NonceMacTest, NonceIsHexOfTimeSaltAndMacAndNeverRepeats) {
    NonceMac nonces;
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string nonce = IssueFor(nonces, kIssued, "c1", kIp, kPort);
        EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{64}"))) << nonce;
        EXPECT_EQ(nonce.substr(0, 16), "00000000004c4b40");  // 5,000,000 ms
        EXPECT_TRUE(seen.insert(nonce).second);
    }
}

TEST(NonceMacTest, NonceIsGoodOnlyForItsDialogSourceAndLifetime) {
    NonceMac nonces, other_key;
    const std::string nonce = IssueFor(nonces, kIssued, "c1", kIp, kPort);
    auto altered = [&](size_t at) {
        std::string text = nonce;
        text[at] = text[at] == '0' ? '1' : '0';
        return text;
    };
    struct Case {
        const char* what;
        std::string nonce;
        int64_t now;
        const char* call_id;
        uint32_t ip;
        uint16_t port;
        bool good;
    } cases[] = {
        {"as issued", nonce, kIssued, "c1", kIp, kPort, true},
        {"last millisecond", nonce, kIssued + kLifetime - 1, "c1", kIp, kPort, true},
        {"expired", nonce, kIssued + kLifetime, "c1", kIp, kPort, false},
        {"from the future", nonce, kIssued - 1, "c1", kIp, kPort, false},
        {"another Call-ID", nonce, kIssued, "c2", kIp, kPort, false},
        {"Call-ID in another case", nonce, kIssued, "C1", kIp, kPort, false},
        {"another address", nonce, kIssued, "c1", kIp + 1, kPort, false},
        {"another port", nonce, kIssued, "c1", kIp, kPort + 1, false},
        {"time altered", altered(15), kIssued, "c1", kIp, kPort, false},
        {"salt altered", altered(20), kIssued, "c1", kIp, kPort, false},
        {"MAC altered", altered(63), kIssued, "c1", kIp, kPort, false},
        {"cut short", nonce.substr(0, 63), kIssued, "c1", kIp, kPort, false},
        {"one more character", nonce + "0", kIssued, "c1", kIp, kPort, false},
        {"not hexadecimal", std::string(63, '0') + "g", kIssued, "c1", kIp, kPort, false},
        {"empty", "", kIssued, "c1", kIp, kPort, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t issued = -1;
        EXPECT_EQ(nonces.Check(c.nonce.c_str(), c.now, kLifetime, c.call_id, c.ip, c.port, issued),
                  c.good);
        EXPECT_EQ(issued, c.good ? kIssued : 0);
    }
    int64_t issued = 0;
    EXPECT_FALSE(nonces.Check(nullptr, kIssued, kLifetime, "c1", kIp, kPort, issued));
    // Another key (another start of the server) knows none of these nonces.
    EXPECT_FALSE(other_key.Check(nonce.c_str(), kIssued, kLifetime, "c1", kIp, kPort, issued));
    std::string upper = nonce;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper != nonce) {
        EXPECT_FALSE(nonces.Check(upper.c_str(), kIssued, kLifetime, "c1", kIp, kPort, issued));
    }
}

}  // namespace
