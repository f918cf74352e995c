// The request and response builders: what each message carries.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/sip/CustomHeader.h"
#include "engine/sip/SIP.h"
#include "engine/sip/SIPBuilders.h"
#include "engine/sip/SIPGlobals.h"
#include "engine/sip/SIPResponseText.h"

namespace {

using kiv::SipArena;

const char* kInvite =
    "INVITE sip:bob@10.0.0.2 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bKinv1;rport\r\n"
    "Via: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bKup\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=a1\r\n"
    "To: <sip:bob@example.com>\r\n"
    "Call-ID: call-1@10.0.0.1\r\n"
    "CSeq: 17 INVITE\r\n"
    "Contact: <sip:alice@10.0.0.1:5070>\r\n"
    "Record-Route: <sip:p1.example.com;lr>\r\n"
    "Record-Route: <sip:p2.example.com;lr>\r\n"
    "Content-Length: 0\r\n\r\n";

// A header line of a message text, or "" when absent.
std::string Header(const std::string& text, const std::string& name) {
    size_t pos = 0;
    while ((pos = text.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (text.compare(pos, name.size() + 1, name + ":") == 0) {
            const size_t end = text.find("\r\n", pos);
            std::string value = text.substr(pos + name.size() + 1, end - pos - name.size() - 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            return value;
        }
    }
    return "";
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

struct Fixture {
    std::unique_ptr<SipArena> arena = std::make_unique<SipArena>();
    CSIPMessage request;
    CSIP dialog;
    Fixture() {
        EXPECT_TRUE(request.Parse(kInvite, *arena));
        dialog.SetLocalAddress("10.0.0.2", 5060);
        EXPECT_TRUE(dialog.InitFromRequest(request, *arena));
    }
};

TEST(SIPBuilderTest, ProvisionalAndFinalResponsesTagTheToAsTheyShould) {
    struct Case {
        int32_t status;
        const char* reason;
        bool tagged;
        bool early_media;
    } cases[] = {{100, "Trying", false, false},
                 {180, "Ringing", true, false},
                 {183, "Session Progress", true, true},
                 {486, "Busy Here", true, false}};
    for (const Case& c : cases) {
        Fixture f;
        const char* text = nullptr;
        kiv::ResponseTarget target;
        ASSERT_TRUE(f.dialog.BuildResponse(f.request, c.status, c.reason, nullptr, nullptr,
                                           "198.51.100.7", 40000, *f.arena, text, target));
        const std::string t = text;
        EXPECT_EQ(FirstLine(t), "SIP/2.0 " + std::to_string(c.status) + " " + c.reason);
        EXPECT_EQ(Header(t, "To").find(";tag=") != std::string::npos, c.tagged) << c.status;
        EXPECT_EQ(Header(t, "P-Early-Media") == "sendrecv", c.early_media) << c.status;
        EXPECT_EQ(Header(t, "Via"),
                  "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bKinv1;rport=40000;received=198.51.100.7");
        EXPECT_EQ(Count(t, "\r\nVia:"), 2u);
        EXPECT_EQ(Count(t, "\r\nRecord-Route:"), 2u);
        EXPECT_EQ(Header(t, "User-Agent"), "KivServerSDK/5.6");
        EXPECT_EQ(Header(t, "CSeq"), "17 INVITE");
        // rport asked for: back to the source address and port.
        EXPECT_EQ(target.ip, inet_addr("198.51.100.7"));
        EXPECT_EQ(target.port, 40000);
    }
}

TEST(SIPBuilderTest, The487AfterACancelAnswersTheInvite) {
    Fixture f;
    const std::string cancel_text =
        "CANCEL sip:bob@10.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bKinv1\r\n"
        "From: \"Alice\" <sip:alice@example.com>;tag=a1\r\nTo: <sip:bob@example.com>\r\n"
        "Call-ID: call-1@10.0.0.1\r\nCSeq: 17 CANCEL\r\n\r\n";
    CSIPMessage cancel;
    ASSERT_TRUE(cancel.Parse(cancel_text.c_str(), *f.arena));
    const char* text = nullptr;
    kiv::ResponseTarget target;
    ASSERT_TRUE(f.dialog.BuildResponse(cancel, 487, "Request Terminated", nullptr, nullptr,
                                       "10.0.0.1", 5070, *f.arena, text, target));
    EXPECT_EQ(Header(text, "CSeq"), "17 INVITE");
    EXPECT_EQ(target.port, 5070);  // no rport: the Via's port
}

TEST(SIPBuilderTest, AckReusesTheInviteBranchOnlyForNonSuccess) {
    for (int status : {486, 200}) {
        Fixture f;
        f.dialog.SetLocalAddress("10.0.0.2", 5060);
        const std::string resp =
            "SIP/2.0 " + std::to_string(status) +
            " X\r\nVia: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKmine\r\n"
            "From: <sip:bob@example.com>;tag=b\r\nTo: <sip:alice@example.com>;tag=t9\r\n"
            "Call-ID: call-1@10.0.0.1\r\nCSeq: 55 INVITE\r\n\r\n";
        CSIPMessage response;
        ASSERT_TRUE(response.Parse(resp.c_str(), *f.arena));
        const int32_t cseq = f.dialog.LocalCSeq();
        const char* text = nullptr;
        kiv::SipHop hop;
        ASSERT_TRUE(f.dialog.BuildAck(response, "z9hG4bKmine", *f.arena, text, hop));
        const std::string via = Header(text, "Via");
        EXPECT_EQ(via.find("branch=z9hG4bKmine") != std::string::npos, status != 200) << via;
        EXPECT_EQ(Header(text, "CSeq"), "55 ACK");
        EXPECT_EQ(f.dialog.LocalCSeq(), cseq);
        EXPECT_EQ(Header(text, "To"), "<sip:alice@example.com>;tag=t9");
        // Loose routes: the first Record-Route (as received, for a UAS) is the hop.
        EXPECT_STREQ(hop.host, "p1.example.com");
    }
}

TEST(SIPBuilderTest, CancelCarriesTheInviteCSeqAndBranchAndAnUntaggedTo) {
    auto arena = std::make_unique<SipArena>();
    CSIP dialog;
    dialog.SetLocalAddress("10.0.0.2", 5060);
    const char* text = nullptr;
    kiv::SipHop hop;
    const char* branch = nullptr;
    ASSERT_TRUE(dialog.BuildInvite("<sip:10.0.0.3:5080>", "<sip:alice@example.com>",
                                   "<sip:bob@10.0.0.3:5080>", "v=0\r\n", nullptr, nullptr, *arena,
                                   text, hop, branch));
    EXPECT_STREQ(hop.host, "10.0.0.3");
    EXPECT_EQ(hop.port, 5080);
    const int32_t invite_cseq = dialog.InviteCSeq();
    dialog.SetRemoteParty("<sip:bob@10.0.0.3>;tag=remote");
    ASSERT_TRUE(dialog.BuildCancel(branch, *arena, text, hop));
    EXPECT_EQ(Header(text, "CSeq"), std::to_string(invite_cseq) + " CANCEL");
    EXPECT_NE(Header(text, "Via").find(branch), std::string::npos);
    EXPECT_EQ(Header(text, "To"), "<sip:bob@10.0.0.3>");
    EXPECT_EQ(Header(text, "Contact"), "");
}

TEST(SIPBuilderTest, FirstInviteTagsTheLocalPartyAndCarriesSdp) {
    auto arena = std::make_unique<SipArena>();
    CSIP dialog("fixed-call-id");
    dialog.SetLocalAddress("10.0.0.2", 5060);
    const char* text = nullptr;
    kiv::SipHop hop;
    const char* branch = nullptr;
    ASSERT_TRUE(dialog.BuildInvite("<sip:10.0.0.3>", "\"Desk\" <sip:100@example.com>",
                                   "\"Bob\" <sip:bob@10.0.0.3:5090;transport=udp>", "v=0\r\n",
                                   nullptr, nullptr, *arena, text, hop, branch));
    const std::string t = text;
    EXPECT_EQ(FirstLine(t), "INVITE sip:bob@10.0.0.3:5090;transport=udp SIP/2.0");
    EXPECT_NE(Header(t, "From").find(";tag="), std::string::npos);
    EXPECT_EQ(Header(t, "Call-ID"), "fixed-call-id");
    EXPECT_EQ(Header(t, "Contact"), "<sip:100@10.0.0.2:5060>");
    EXPECT_EQ(Header(t, "Content-Type"), "application/sdp");
    EXPECT_EQ(Header(t, "Max-Forwards"), "70");
    EXPECT_EQ(
        Header(t, "Allow"),
        "ACK, INFO, BYE, CANCEL, INVITE, NOTIFY, OPTIONS, REFER, REGISTER, MESSAGE, SUBSCRIBE");
    EXPECT_EQ(dialog.RemoteParty(), "\"Bob\" <sip:bob@10.0.0.3;transport=udp>");
}

TEST(SIPBuilderTest, StrictRouteTakesTheRequestUriAndAppendsThePeersContact) {
    auto arena = std::make_unique<SipArena>();
    CSIPMessage request;
    ASSERT_TRUE(request.Parse(
        "INVITE sip:bob@10.0.0.2 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\n"
        "From: <sip:alice@e>;tag=a\r\nTo: <sip:bob@e>\r\nCall-ID: s1\r\nCSeq: 1 INVITE\r\n"
        "Contact: <sip:alice@10.0.0.1:5070>\r\nRecord-Route: <sip:strict.example.com>\r\n\r\n",
        *arena));
    CSIP dialog;
    dialog.SetLocalAddress("10.0.0.2", 5060);
    ASSERT_TRUE(dialog.InitFromRequest(request, *arena));
    ASSERT_EQ(dialog.RouteSet().size(), 2u);
    EXPECT_EQ(dialog.RouteSet().back(), "<sip:alice@10.0.0.1:5070>");
    const char* text = nullptr;
    kiv::SipHop hop;
    ASSERT_TRUE(dialog.BuildBye(nullptr, nullptr, *arena, text, hop));
    EXPECT_EQ(FirstLine(text), "BYE sip:strict.example.com SIP/2.0");
    EXPECT_EQ(Count(text, "\r\nRoute:"), 2u);
    EXPECT_STREQ(hop.host, "strict.example.com");
}

TEST(SIPBuilderTest, ReferWithReplacesEscapesTheDialogAndClosesTheBracket) {
    Fixture f;
    const char* text = nullptr;
    kiv::SipHop hop;
    ASSERT_TRUE(f.dialog.BuildRefer("<sip:carol@example.com>", "abc@h;to-tag=1;from-tag=2", nullptr,
                                    nullptr, *f.arena, text, hop));
    EXPECT_EQ(Header(text, "Refer-To"),
              "<sip:carol@example.com?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2>");
    EXPECT_EQ(Header(text, "Referred-By"), "<sip:bob@example.com>");
}

TEST(SIPBuilderTest, MessageWaitingNotifyBody) {
    auto arena = std::make_unique<SipArena>();
    const char* text = nullptr;
    const char* call_id = nullptr;
    ASSERT_TRUE(kiv::BuildNotifyMessageSummary("example.com", "100", 2, 5, true, "10.0.0.2", 5060,
                                               *arena, text, call_id));
    const std::string t = text;
    EXPECT_NE(t.find("\r\n\r\nMessages-Waiting: yes\r\nvoice-message: 2/5\r\n"), std::string::npos);
    EXPECT_EQ(FirstLine(t), "NOTIFY sip:100@example.com SIP/2.0");
    EXPECT_EQ(Header(t, "Event"), "message-summary");
    EXPECT_EQ(Header(t, "Subscription-state"), "terminated");
    EXPECT_EQ(Header(t, "Call-ID"), call_id);
}

TEST(SIPBuilderTest, StandaloneResponseKeepsTheToAndListsAllowOn405) {
    Fixture f;
    for (int status : {200, 405}) {
        const char* text = nullptr;
        ASSERT_TRUE(kiv::BuildStandaloneResponse(f.request, status, "X", "10.0.0.1", 5070,
                                                 "10.0.0.2", 5060, *f.arena, text));
        EXPECT_EQ(Header(text, "To"), "<sip:bob@example.com>");
        EXPECT_EQ(Header(text, "Contact"), "<sip:bob@10.0.0.2:5060>");
        EXPECT_EQ(!Header(text, "Allow").empty(), status == 405);
    }
}

TEST(SIPBuilderTest, RegistrationResponseGrantsExpiryInExpiresAndContact) {
    auto arena = std::make_unique<SipArena>();
    CSIPMessage reg;
    ASSERT_TRUE(
        reg.Parse("REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5070;"
                  "branch=z9hG4bK1\r\nFrom: <sip:100@example.com>;tag=f\r\nTo: "
                  "<sip:100@example.com>\r\nCall-ID: r1\r\nCSeq: 3 REGISTER\r\n\r\n",
                  *arena));
    const char* text = nullptr;
    kiv::ResponseTarget target;
    ASSERT_TRUE(kiv::BuildRegistrationResponse(reg, 200, "OK", nullptr, "totag", 60, "10.0.0.1",
                                               5070, "10.0.0.2", 5060, *arena, text, target));
    EXPECT_EQ(Header(text, "Expires"), "60");
    EXPECT_EQ(Header(text, "Contact"), "<sip:100@10.0.0.2:5060>;expires=60");
    EXPECT_EQ(Header(text, "To"), "<sip:100@example.com>;tag=totag");
}

TEST(SIPBuilderTest, RegistrationResponseCarriesTheRequestsFromAndTo) {
    struct Case {
        const char* from;
        const char* to;
        int32_t status;
        bool tag_added;
    } cases[] = {
        {"<sip:100@example.com>;tag=f", "<sip:100@example.com>", 401, true},
        {"<sip:100@example.com>;tag=f", "<sip:100@example.com>", 100, false},
        {"\"Desk 100\" <sip:100@example.com;user=phone>;tag=f;x=1",
         "Desk <sip:100@example.com:5062;transport=udp>;y=2", 200, true},
        {"sip:100@example.com;tag=f", "sip:100@example.com", 403, true},
        {"<sip:100@example.com>;tag=f", "<sip:100@example.com>;tag=old", 200, false},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        CSIPMessage reg;
        const std::string request =
            std::string(
                "REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5070;"
                "branch=z9hG4bK1\r\nFrom: ") +
            c.from + "\r\nTo: " + c.to + "\r\nCall-ID: r1\r\nCSeq: 3 REGISTER\r\n\r\n";
        ASSERT_TRUE(reg.Parse(request.c_str(), *arena)) << c.to;
        const char* text = nullptr;
        kiv::ResponseTarget target;
        ASSERT_TRUE(kiv::BuildRegistrationResponse(reg, c.status, "X", nullptr, "totag", 60,
                                                   "10.0.0.1", 5070, "10.0.0.2", 5060, *arena, text,
                                                   target))
            << c.to;
        // What the request's getters read, the To tagged when the answer tags it.
        EXPECT_EQ(Header(text, "From"), reg.GetFrom()) << c.from;
        EXPECT_EQ(Header(text, "To"), std::string(reg.GetTo()) + (c.tag_added ? ";tag=totag" : ""))
            << c.to;
        CSIPMessage response;
        ASSERT_TRUE(response.Parse(text, *arena)) << text;
        EXPECT_STREQ(response.GetToTag(), c.tag_added ? "totag" : reg.GetToTag()) << c.to;
    }
}

TEST(SIPBuilderTest, EmptyUserAgentNameIsWrittenEmpty) {
    kiv::SetUserAgentText(nullptr);
    Fixture f;
    const char* text = nullptr;
    const bool ok = kiv::BuildStandaloneResponse(f.request, 200, "OK", "10.0.0.1", 5070, "10.0.0.2",
                                                 5060, *f.arena, text);
    kiv::SetUserAgentText("KivServerSDK/5.6");
    ASSERT_TRUE(ok);
    EXPECT_NE(std::string(text).find("\r\nUser-Agent:"), std::string::npos);
    EXPECT_EQ(Header(text, "User-Agent"), "");
}

// The answers outside dialogs are written directly where the request
// allows; they are byte for byte what the message library writes, for
// plain requests and for the unusual ones the direct writer leaves to it.
TEST(SIPBuilderTest, DirectAnswersAreWhatTheLibraryWrites) {
    struct Request {
        const char* name;
        const char* via;
        const char* from;
        const char* to;
        const char* call_id;
        bool direct;  // the direct writer takes it
    };
    const Request requests[] = {
        {"plain", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-1;rport", "<sip:100@example.com>;tag=f",
         "<sip:100@example.com>", "r1@10.0.0.1", true},
        {"two vias, no rport",
         "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-2\r\nVia: SIP/2.0/TCP "
         "10.0.0.9;branch=z9hG4bKup;received=1.2.3.4",
         "<sip:100@example.com>;tag=f", "<sip:100@example.com>", "r2", true},
        {"no port, no branch", "SIP/2.0/UDP host.example.com", "<sip:100@example.com>;tag=f",
         "<sip:100@example.com>", "r3", true},
        {"display names and parameters", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-4;rport",
         "\"Desk 100\" <sip:100@example.com;user=phone>;tag=f;x=1",
         "Desk <sip:100@example.com:5062;transport=udp;lr>;y=2", "r4@h", true},
        {"bare URIs", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-5", "sip:100@example.com;tag=f",
         "sip:100@example.com", "r5", true},
        {"tagged To", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-6", "<sip:100@example.com>;tag=f",
         "<sip:100@example.com>;tag=old", "r6", true},
        {"phone number and sips", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-7",
         "<sips:+4930123@example.com>;tag=f", "<sips:+4930123@example.com>", "r7", true},
        {"no user", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-8", "<sip:example.com>;tag=f",
         "<sip:10.0.0.2>", "r8", true},
        {"escaped user", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-9",
         "<sip:a%20b@example.com>;tag=f", "<sip:a%20b@example.com>", "r9", false},
        {"password and URI header", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-10",
         "<sip:100:secret@example.com>;tag=f", "<sip:100@example.com?subject=x>", "r10", false},
        {"IPv6 Via", "SIP/2.0/UDP [2001:db8::1]:5070;branch=z9hG4bK-11",
         "<sip:100@example.com>;tag=f", "<sip:100@example.com>", "r11", false},
        {"quoted parameter", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-12",
         "<sip:100@example.com>;tag=f;note=\"a b\"", "<sip:100@example.com>", "r12", false},
        {"tel URI", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-13", "<tel:+4930123>;tag=f",
         "<tel:+4930123>", "r13", false},
        {"To port out of range", "SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bK-14",
         "<sip:100@example.com>;tag=f", "<sip:100@example.com:70000>", "r14", false},
    };
    struct Answer {
        const char* name;
        bool registration;
        int32_t status;
        const char* reason;
        const char* challenge;
        int32_t expires;
    };
    const Answer answers[] = {
        {"standalone 200", false, 200, "OK", nullptr, -1},
        {"standalone 404", false, 404, "Not Found", nullptr, -1},
        {"standalone 405", false, 405, "Method Not Allowed", nullptr, -1},
        {"challenge", true, 401, "Unauthorized", "Digest realm=\"r\", nonce=\"n1\"", -1},
        {"granted", true, 200, "OK", nullptr, 3600},
        {"granted without expiry", true, 200, "OK", nullptr, -1},
        {"refused", true, 403, "Forbidden (Bad auth)", nullptr, -1},
        {"trying", true, 100, "Trying", nullptr, -1},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        auto arena = std::make_unique<SipArena>();
        const std::string text = std::string("REGISTER sip:example.com SIP/2.0\r\nVia: ") + r.via +
                                 "\r\nFrom: " + r.from + "\r\nTo: " + r.to +
                                 "\r\nCall-ID: " + r.call_id +
                                 "\r\nCSeq: 3 REGISTER\r\nContent-Length: 0\r\n\r\n";
        CSIPMessage request;
        ASSERT_TRUE(request.Parse(text.c_str(), *arena));
        for (const Answer& a : answers) {
            SCOPED_TRACE(a.name);
            const char* built = nullptr;
            const char* library = nullptr;
            bool ok = false, library_ok = false;
            kiv::ResponseTarget target, library_target;
            if (a.registration) {
                ok = kiv::BuildRegistrationResponse(request, a.status, a.reason, a.challenge,
                                                    "totag", a.expires, "10.0.0.1", 5070,
                                                    "10.0.0.2", 5060, *arena, built, target);
                library_ok = kiv::BuildRegistrationResponseByLibrary(
                    request, a.status, a.reason, a.challenge, "totag", a.expires, "10.0.0.1", 5070,
                    "10.0.0.2", 5060, *arena, library, library_target);
                EXPECT_EQ(target.ip, library_target.ip);
                EXPECT_EQ(target.port, library_target.port);
            } else {
                ok = kiv::BuildStandaloneResponse(request, a.status, a.reason, "10.0.0.1", 5070,
                                                  "10.0.0.2", 5060, *arena, built);
                library_ok =
                    kiv::BuildStandaloneResponseByLibrary(request, a.status, a.reason, "10.0.0.1",
                                                          5070, "10.0.0.2", 5060, *arena, library);
            }
            ASSERT_EQ(ok, library_ok);
            if (ok) {
                EXPECT_STREQ(built, library);
            }
            // Which way it went: directly for the plain requests.
            kiv::DirectResponse direct;
            direct.status = 200;
            direct.reason = "OK";
            direct.received = "10.0.0.1";
            direct.rport = 5070;
            direct.contact = true;
            direct.contact_host = "10.0.0.2";
            direct.contact_port = 5060;
            const char* written = nullptr;
            EXPECT_EQ(kiv::WriteResponseDirect(request, direct, *arena, written), r.direct);
        }
    }
}

// The server's name as the host set it is written as the library writes it,
// blanks at its ends trimmed, whichever way the answer is built.
TEST(SIPBuilderTest, UserAgentNamesAreWrittenAsTheLibraryWritesThem) {
    const char* names[] = {"Kiv Server 1.0", " padded ", "trailing ", "\tlead",
                           "tab\tin",        "a:b",      "\"quoted\""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        kiv::SetUserAgentText(name);
        Fixture f;
        const char* direct = nullptr;
        const char* library = nullptr;
        const bool ok = kiv::BuildStandaloneResponse(f.request, 200, "OK", "10.0.0.1", 5070,
                                                     "10.0.0.2", 5060, *f.arena, direct);
        const bool library_ok = kiv::BuildStandaloneResponseByLibrary(
            f.request, 200, "OK", "10.0.0.1", 5070, "10.0.0.2", 5060, *f.arena, library);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(library_ok);
        EXPECT_STREQ(direct, library);
    }
    kiv::SetUserAgentText("KivServerSDK/5.6");
}

// Each custom-header kind appears on the messages of its kind and only there.
TEST(CustomHeaderTest, EachKindAppearsOnlyOnItsMessages) {
    const char* kinds[] = {"INVITE", "REFER", "CANCEL", "BYE", "200", "RESP", "NOTIFY"};
    for (uint32_t kind = 0; kind < CCustomHeader::kKinds; ++kind) {
        auto arena = std::make_unique<SipArena>();
        CSIP dialog("c1");
        dialog.SetLocalAddress("10.0.0.2", 5060);
        const std::string name = std::string("X-Kind-") + std::to_string(kind);
        dialog.Add(kind, name.c_str(), "v");
        CCustomHeader notifier;
        notifier.Add(kind, name.c_str(), "v");

        std::map<std::string, std::string> out;
        const char* text = nullptr;
        kiv::SipHop hop;
        const char* branch = nullptr;
        ASSERT_TRUE(dialog.BuildInvite("<sip:10.0.0.3>", "<sip:a@e>", "<sip:b@10.0.0.3>", "v=0\r\n",
                                       nullptr, nullptr, *arena, text, hop, branch));
        out["INVITE"] = text;
        dialog.SetRemoteParty("<sip:b@10.0.0.3>;tag=r");
        ASSERT_TRUE(dialog.BuildRefer("<sip:c@e>", nullptr, nullptr, nullptr, *arena, text, hop));
        out["REFER"] = text;
        ASSERT_TRUE(dialog.BuildCancel(branch, *arena, text, hop));
        out["CANCEL"] = text;
        ASSERT_TRUE(dialog.BuildBye(nullptr, nullptr, *arena, text, hop));
        out["BYE"] = text;
        CSIPMessage incoming;
        ASSERT_TRUE(incoming.Parse(kInvite, *arena));
        kiv::ResponseTarget target;
        ASSERT_TRUE(
            dialog.Build200(incoming, "v=0\r\n", nullptr, "10.0.0.1", 5070, *arena, text, target));
        out["200"] = text;
        ASSERT_TRUE(dialog.BuildInviteResponse(incoming, 180, "Ringing", nullptr, nullptr, nullptr,
                                               "10.0.0.1", 5070, *arena, text, target));
        out["RESP"] = text;
        ASSERT_TRUE(dialog.BuildResponse(incoming, 486, "Busy", nullptr, nullptr, "10.0.0.1", 5070,
                                         *arena, text, target));
        out["PLAIN"] = text;
        ASSERT_TRUE(dialog.BuildReInvite("v=0\r\n", nullptr, nullptr, nullptr, *arena, text, hop));
        out["REINVITE"] = text;
        ASSERT_TRUE(dialog.BuildNotifyReferStatus(1, 200, "OK", *arena, text, hop));
        out["REFERNOTIFY"] = text;
        ASSERT_TRUE(dialog.BuildAck(incoming, branch, *arena, text, hop));
        out["ACK"] = text;
        const char* cseq = nullptr;
        ASSERT_TRUE(kiv::BuildTrackedNotify(notifier, "n1", "body", "<sip:a@e>;tag=1", "<sip:b@e>",
                                            "sip:b@10.0.0.3", "dialog", "active", "text/plain",
                                            "10.0.0.2", 5060, *arena, text, cseq));
        out["NOTIFY"] = text;
        for (const auto& [what, message] : out) {
            const bool want = what == kinds[kind];
            EXPECT_EQ(Header(message, name), want ? "v" : "") << "kind " << kind << " on " << what;
        }
    }
}

TEST(CustomHeaderTest, DuplicatesKeepOrderAndRemoveTakesTheFirstMatchIgnoringCase) {
    CCustomHeader store;
    store.Add(3, "X-A", "1");
    store.Add(3, "X-A", "2");
    std::vector<std::string> names, values;
    ASSERT_TRUE(store.Export(3, names, values));
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
    store.Remove(3, "x-a");
    ASSERT_TRUE(store.Export(3, names, values));
    EXPECT_EQ(values, (std::vector<std::string>{"2"}));
    EXPECT_FALSE(store.Add(7, "X", "y"));
    EXPECT_FALSE(store.Add(static_cast<uint32_t>(-1), "X", "y"));
    store.Remove(5, "X-None");  // a kind that never had a header: nothing happens
    EXPECT_FALSE(store.Export(5, names, values));
}

TEST(CustomHeaderTest, ACallKeepsTheHeadersCopiedIntoItEvenWhenTheLayerChangesItsList) {
    auto arena = std::make_unique<SipArena>();
    CCustomHeader layer;
    CSIP call("c2");
    call.SetLocalAddress("10.0.0.2", 5060);
    call.SetRemoteTarget("<sip:b@10.0.0.3>", *arena);
    call.SetLocalParty("<sip:a@e>;tag=l");
    call.SetRemoteParty("<sip:b@10.0.0.3>;tag=r");
    layer.Add(CCustomHeader::kBye, "X-Bye", "first");
    CopyCustomHeadersToCall(layer, call, CCustomHeader::kBye);
    layer.RemoveAll(CCustomHeader::kBye);
    layer.Add(CCustomHeader::kBye, "X-Bye", "second");
    const char* text = nullptr;
    kiv::SipHop hop;
    ASSERT_TRUE(call.BuildBye(nullptr, nullptr, *arena, text, hop));
    EXPECT_EQ(Header(text, "X-Bye"), "first");
}

}  // namespace
