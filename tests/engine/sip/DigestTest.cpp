// Digest authentication: the computation against the RFC 2617 worked
// example, and the challenge and credential texts of both roles.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <regex>
#include <string>

#include "engine/sip/Digest.h"
#include "engine/sip/SIPMessage.h"

namespace {

// RFC 2617, section 3.5.
constexpr const char* kUser = "Mufasa";
constexpr const char* kRealm = "testrealm@host.com";
constexpr const char* kPassword = "Circle Of Life";
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
constexpr const char* kUri = "/dir/index.html";

TEST(DigestTest, Rfc2617WorkedExampleComputes) {
    kiv::DigestHex ha1;
    kiv::DigestCalcHA1(kUser, kRealm, kPassword, ha1);
    EXPECT_STREQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    kiv::DigestHex response;
    kiv::DigestCalcResponse(ha1, kNonce, "00000001", "0a4f113b", "auth", "GET", kUri, response);
    EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
    // Without qop the three-part form applies.
    kiv::DigestCalcResponse(ha1, kNonce, nullptr, nullptr, nullptr, "GET", kUri, response);
    EXPECT_STREQ(response, "670fd8c2df070c60b045671b8b24ff02");
    kiv::DigestResponse(kUser, kPassword, "GET", kUri, kRealm, kNonce, response);
    EXPECT_STREQ(response, "670fd8c2df070c60b045671b8b24ff02");
}

TEST(DigestTest, ClientAnswerCountsNoncesInDecimalWithAFreshCnonce) {
    int32_t counter = 1;
    char nc[kiv::kNonceCountSize], cnonce[kiv::kCnonceSize];
    kiv::DigestHex response;
    kiv::DigestResponseQop(kUser, kPassword, "GET", kUri, kRealm, kNonce, counter, "auth", nc,
                           cnonce, response);
    // The counter starts at 1 and rises before use.
    EXPECT_STREQ(nc, "00000002");
    EXPECT_TRUE(std::regex_match(cnonce, std::regex("[0-9a-f]+"))) << cnonce;
    kiv::DigestHex ha1, expected;
    kiv::DigestCalcHA1(kUser, kRealm, kPassword, ha1);
    kiv::DigestCalcResponse(ha1, kNonce, nc, cnonce, "auth", "GET", kUri, expected);
    EXPECT_STREQ(response, expected);

    counter = 9;
    const std::string first_cnonce = cnonce;
    kiv::DigestResponseQop(kUser, kPassword, "GET", kUri, kRealm, kNonce, counter, "auth", nc,
                           cnonce, response);
    EXPECT_STREQ(nc, "00000010");  // decimal digits, not hexadecimal
    EXPECT_NE(first_cnonce, cnonce);

    // Without qop: no cnonce, no count, the counter untouched.
    kiv::DigestResponseQop(kUser, kPassword, "GET", kUri, kRealm, kNonce, counter, "", nc, cnonce,
                           response);
    EXPECT_STREQ(nc, "");
    EXPECT_STREQ(cnonce, "");
    EXPECT_EQ(counter, 10);
    EXPECT_STREQ(response, "670fd8c2df070c60b045671b8b24ff02");
}

TEST(DigestTest, ReceivedResponseMatchesOnlyTheWholeExpectedText) {
    kiv::DigestHex expected;
    kiv::DigestResponse(kUser, kPassword, "GET", kUri, kRealm, kNonce, expected);
    const std::string same(expected);
    std::string last_differs = same;
    last_differs.back() = last_differs.back() == '0' ? '1' : '0';
    std::string upper = same;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string short_by_one = same.substr(0, 31);
    const std::string long_by_one = same + "0";
    const struct {
        const char* received;
        bool matches;
    } cases[] = {
        {same.c_str(), true},
        {last_differs.c_str(), false},
        {short_by_one.c_str(), false},
        {long_by_one.c_str(), false},
        {upper.c_str(), same == upper},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kiv::DigestMatches(expected, c.received), c.matches)
            << (c.received ? c.received : "(null)");
    }
}

TEST(DigestTest, ServerChallengeCarriesRealmAndNonceOnly) {
    kiv::SipArena arena;
    EXPECT_STREQ(kiv::BuildWwwAuthenticate("sip.example", "abc123", arena),
                 "Digest realm=\"sip.example\", nonce=\"abc123\"");
}

TEST(DigestTest, CredentialsAreWrittenInOrderWithQopAndNcBare) {
    struct Case {
        const char* name;
        const char* realm;
        const char* cnonce;
        const char* nc;
        const char* opaque;
        const char* qop;
        const char* expected;
    } cases[] = {
        {"full", "r", "c1", "00000002", "op", "auth",
         "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"sip:x\", response=\"resp\", "
         "algorithm=MD5, cnonce=\"c1\", opaque=\"op\", qop=auth, nc=00000002"},
        {"without qop", "r", "", "", "", "",
         "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"sip:x\", response=\"resp\", "
         "algorithm=MD5"},
        {"empty realm and opaque left out", "", "c1", "00000001", "", "auth",
         "Digest username=\"u\", nonce=\"n\", uri=\"sip:x\", response=\"resp\", algorithm=MD5, "
         "cnonce=\"c1\", qop=auth, nc=00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiv::SipArena arena;
        EXPECT_STREQ(kiv::BuildAuthorization("u", c.realm, "n", "sip:x", c.cnonce, c.nc, c.opaque,
                                             c.qop, "resp", arena),
                     c.expected);
        EXPECT_STREQ(kiv::BuildProxyAuthorization("u", c.realm, "n", "sip:x", c.cnonce, c.nc,
                                                  c.opaque, c.qop, "resp", arena),
                     c.expected);
    }
}

TEST(DigestTest, ProxyCredentialsKeepQopAndNcBareInTheMessage) {
    kiv::SipArena arena;
    CSIPMessage message;
    ASSERT_TRUE(
        message.Parse("INVITE sip:b@x SIP/2.0\r\nVia: SIP/2.0/UDP 1.2.3.4;branch=z9hG4bK1\r\n"
                      "From: <sip:a@x>;tag=1\r\nTo: <sip:b@x>\r\nCall-ID: c1\r\nCSeq: 2 INVITE\r\n"
                      "Content-Length: 0\r\n\r\n",
                      arena));
    const char* credentials = kiv::BuildProxyAuthorization("u", "r", "n", "sip:b@x", "c1",
                                                           "00000001", "", "auth", "resp", arena);
    ASSERT_TRUE(message.AddProxyAuthorization(credentials));
    const char* text = nullptr;
    ASSERT_TRUE(message.ToText(text));
    EXPECT_NE(std::strstr(text,
                          "Proxy-Authorization: Digest username=\"u\", realm=\"r\", "
                          "nonce=\"n\", uri=\"sip:b@x\", response=\"resp\", algorithm=MD5, "
                          "cnonce=\"c1\", qop=auth, nc=00000001\r\n"),
              nullptr)
        << text;
}

TEST(DigestTest, ChallengesAreReadWithAnyQopAnsweredAsAuth) {
    struct Case {
        const char* header;
        const char* qop;  // null: none
        const char* opaque;
    } cases[] = {
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth,auth-int\", "
         "opaque=\"o\"",
         "auth", "o"},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth-int\"", "auth", nullptr},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n1\"", nullptr, nullptr},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"", "auth", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        kiv::SipArena arena;
        CSIPMessage response;
        const std::string text =
            std::string(
                "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 1.2.3.4;branch=z9hG4bK1\r\n"
                "From: <sip:a@x>;tag=1\r\nTo: <sip:a@x>;tag=2\r\nCall-ID: c1\r\n"
                "CSeq: 1 REGISTER\r\n") +
            c.header + "\r\nContent-Length: 0\r\n\r\n";
        ASSERT_TRUE(response.Parse(text.c_str(), arena));
        kiv::DigestChallenge challenge;
        const bool proxy = std::strncmp(c.header, "Proxy", 5) == 0;
        ASSERT_TRUE(proxy ? response.GetProxyAuthenticate(challenge)
                          : response.GetWwwAuthenticate(challenge));
        EXPECT_STREQ(challenge.realm, "r");
        EXPECT_STREQ(challenge.nonce, "n1");
        EXPECT_STREQ(challenge.qop, c.qop);
        EXPECT_STREQ(challenge.opaque, c.opaque);
    }
}

TEST(DigestTest, CredentialsAreReadUnquoted) {
    kiv::SipArena arena;
    CSIPMessage request;
    ASSERT_TRUE(request.Parse(
        "REGISTER sip:x SIP/2.0\r\nVia: SIP/2.0/UDP 1.2.3.4;branch=z9hG4bK1\r\n"
        "From: <sip:a@x>;tag=1\r\nTo: <sip:a@x>\r\nCall-ID: c1\r\nCSeq: 1 REGISTER\r\n"
        "Authorization: Digest username=\"a\", realm=\"x\", nonce=\"n1\", uri=\"sip:x\", "
        "response=\"0123\"\r\nContent-Length: 0\r\n\r\n",
        arena));
    EXPECT_TRUE(request.HasAuthorization());
    kiv::DigestCredentials credentials;
    ASSERT_TRUE(request.GetAuthorization(credentials));
    EXPECT_STREQ(credentials.user, "a");
    EXPECT_STREQ(credentials.realm, "x");
    EXPECT_STREQ(credentials.nonce, "n1");
    EXPECT_STREQ(credentials.uri, "sip:x");
    EXPECT_STREQ(credentials.response, "0123");
}

TEST(DigestTest, NonceDataCountsItselfAndMarksOnce) {
    int32_t live = 0;
    {
        CNonceData a(&live), b(&live);
        EXPECT_EQ(live, 2);
        EXPECT_STRNE(a.Nonce(), b.Nonce());
        EXPECT_FALSE(a.Mark());
        EXPECT_TRUE(a.Mark());
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
