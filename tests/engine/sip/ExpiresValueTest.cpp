// How a REGISTER's expiry reads: the Expires header and a Contact's expires
// parameter alike. A malformed value is 3600, never 0; values cap at 2^32-1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/sip/SIPMessage.h"

namespace {

TEST(ExpiresValueTest, ValuesReadAsTheRulesSay) {
    struct Case {
        const char* text;
        uint32_t seconds;
    } cases[] = {
        {"3600", 3600},
        {"0", 0},
        {"00", 0},
        {" 60 ", 60},
        {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},
        {"99999999999999999999999", 4294967295u},
        {"abc", 3600},
        {"", 3600},
        {"  ", 3600},
        {"0x10", 3600},
        {"-1", 3600},
        {"+5", 3600},
        {"12abc", 3600},
        {"1 2", 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(kiv::ReadExpiresValue(c.text, std::strlen(c.text)), c.seconds);
    }
}

// A REGISTER with the given header lines.
struct Parsed {
    explicit Parsed(const std::string& headers)
        : text(
              "REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\n"
              "From: <sip:a@example.com>;tag=1\r\nTo: <sip:a@example.com>\r\nCall-ID: c1\r\n"
              "CSeq: 1 REGISTER\r\n" +
              headers + "Content-Length: 0\r\n\r\n") {
        ok = message.Parse(text.c_str(), *arena);
    }
    std::string text;
    std::unique_ptr<kiv::SipArena> arena = std::make_unique<kiv::SipArena>();
    CSIPMessage message;
    bool ok = false;
};

TEST(ExpiresValueTest, HeaderAndContactParameterOfARequest) {
    struct Case {
        const char* headers;
        int64_t expires;  // the header; -1 absent
        bool contact_zero;
        int32_t contact_expires;
    } cases[] = {
        {"Expires: 3600\r\n", 3600, false, -1},
        {"Expires: abc\r\n", 3600, false, -1},
        {"Expires: \r\n", 3600, false, -1},
        {"Expires: 0x10\r\n", 3600, false, -1},
        {"Expires: 4294967296\r\n", 4294967295, false, -1},
        {"Expires: 0\r\n", 0, false, -1},
        {"Contact: <sip:a@10.0.0.1>;expires=0\r\n", -1, true, -1},
        {"Contact: <sip:a@10.0.0.1>;expires=00;q=1\r\n", -1, true, -1},
        {"Contact: <sip:a@10.0.0.1>;expires=0x10\r\n", -1, false, 3600},
        {"Contact: <sip:a@10.0.0.1>;expires=abc\r\n", -1, false, 3600},
        {"Contact: <sip:a@10.0.0.1>;expires=\r\n", -1, false, 3600},
        {"Contact: <sip:a@10.0.0.1>;expires=4294967296\r\n", -1, false, INT32_MAX},
        {"Contact: <sip:a@10.0.0.1>;expires=120\r\n", -1, false, 120},
        {"Contact: <sip:a@10.0.0.1>;expires-at=0\r\n", -1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        Parsed p(c.headers);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.message.GetExpires(), c.expires);
        EXPECT_EQ(p.message.IsContactExpiresZero(), c.contact_zero);
        EXPECT_EQ(p.message.GetContactExpires(), c.contact_expires);
    }
}

}  // namespace
