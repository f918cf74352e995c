// The toolkit's address, URI, Via, tag and Contact routines as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "engine/sip/SIPAddress.h"
#include "engine/sip/SIPIdentifiers.h"
#include "engine/sip/SIPMessage.h"
#include "engine/sip/SIPText.h"
#include "engine/sip/SIPVia.h"
#include "engine/sip/SdpBody.h"

namespace {

using kiv::SipArena;

std::string S(const char* s) {
    return s ? s : "(null)";
}

TEST(SIPToolkitTest, NormalizeAddress) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"alice@example.com", "<sip:alice@example.com>"},
        {"sip:alice@example.com", "<sip:alice@example.com>"},
        {"Sip:alice@example.com", "<Sip:alice@example.com>"},
        {"SIPS:alice@example.com", "<SIPS:alice@example.com>"},
        {"\"Alice\" <sip:alice@example.com>;tag=1", "\"Alice\" <sip:alice@example.com>;tag=1"},
        {"Alice <SIP:alice@example.com>", "Alice <SIP:alice@example.com>"},
        {"10.0.0.1:5070", "<sip:10.0.0.1:5070>"},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        EXPECT_EQ(S(kiv::NormalizeAddress(c.in, *arena)), c.out) << c.in;
    }
}

TEST(SIPToolkitTest, ParseAddress) {
    struct Case {
        const char* in;
        bool ok;
        const char* host;
        int32_t port;
        const char* user;
        const char* display;
        const char* maddr;
        const char* transport;
    } cases[] = {
        {"\"Alice Smith\" <sip:alice@example.com:5070;transport=UDP;maddr=10.1.1.1>;tag=9", true,
         "example.com", 5070, "alice", "Alice Smith", "10.1.1.1", "UDP"},
        {"sip:bob@192.0.2.4", true, "192.0.2.4", 5060, "bob", nullptr, nullptr, nullptr},
        {"<sip:bob@192.0.2.4:0>", true, "192.0.2.4", 5060, "bob", nullptr, nullptr, nullptr},
        {"carol@host.example", true, "host.example", 5060, "carol", nullptr, nullptr, nullptr},
        {"<sip:dave;phone-context=x@host>", true, "host", 5060, "dave", nullptr, nullptr, nullptr},
        {"<sip:host.only>", true, "host.only", 5060, nullptr, nullptr, nullptr, nullptr},
        {"<sip:x@h;TRANSPORT=tcp;MADDR=1.2.3.4>", true, "h", 5060, "x", nullptr, "1.2.3.4", "tcp"},
        {"<sip:x@h:99999>", false, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
        {"<sip:x@h:abc>", false, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
        {"\"Alice <sip:a@b>", false, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
        {"", false, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        kiv::AddressParts parts;
        EXPECT_EQ(kiv::ParseAddress(c.in, *arena, parts), c.ok) << c.in;
        EXPECT_EQ(S(parts.host), S(c.host)) << c.in;
        EXPECT_EQ(parts.port, c.port) << c.in;
        EXPECT_EQ(S(parts.user), S(c.user)) << c.in;
        EXPECT_EQ(S(parts.display), S(c.display)) << c.in;
        EXPECT_EQ(S(parts.maddr), S(c.maddr)) << c.in;
        EXPECT_EQ(S(parts.transport), S(c.transport)) << c.in;
    }
}

TEST(SIPToolkitTest, BuildNameAddrForms) {
    auto arena = std::make_unique<SipArena>();
    const char* names[] = {"lr", "transport"};
    const char* values[] = {nullptr, "udp"};
    struct Case {
        const char* host;
        int32_t port;
        const char* user;
        const char* display;
        bool params;
        const char* out;
    } cases[] = {
        {"10.0.0.1", 5070, "alice", "Alice", false, "\"Alice\" <sip:alice@10.0.0.1:5070>"},
        {"10.0.0.1", 0, "alice", nullptr, false, "<sip:alice@10.0.0.1>"},
        {"10.0.0.1", 0, "", "", false, "<sip:10.0.0.1>"},
        {"proxy", 5060, nullptr, nullptr, true, "<sip:proxy:5060;lr;transport=udp>"},
        // A host written with its port: the host and the port, no brackets.
        {"127.0.0.2:5080", 0, "6159", nullptr, false, "<sip:6159@127.0.0.2:5080>"},
        {"provider.test:5080", 0, "u", "U", false, "\"U\" <sip:u@provider.test:5080>"},
        {"provider.test:5080", 5070, "u", nullptr, false, "<sip:u@provider.test:5070>"},
        // Not a port: left as it was given.
        {"provider.test:x", 0, "u", nullptr, false, "<sip:u@[provider.test:x]>"},
        {"::1", 0, "u", nullptr, false, "<sip:u@[::1]>"},
    };
    for (const Case& c : cases) {
        kiv::UriParams params{names, values, c.params ? 2 : 0};
        EXPECT_EQ(S(kiv::BuildNameAddr(c.host, c.port, c.user, c.display, params, *arena)), c.out);
    }
    EXPECT_EQ(S(kiv::BuildNameAddrRoute("h", 0, "u", nullptr, "1.2.3.4", "udp", *arena)),
              "<sip:u@h;maddr=1.2.3.4;transport=udp>");
}

// A display name is written as one quoted string and a user part
// percent-escaped, so no name ends the header line; reading the address
// back gives the name as it was, without its control characters.
TEST(SIPToolkitTest, NamesAreQuotedAndEscapedAndReadBack) {
    auto arena = std::make_unique<SipArena>();
    struct Case {
        const char* display;
        const char* user;
        const char* out;
        const char* read_display;
        const char* read_user;
    } cases[] = {
        {"Bob \"The\" Boss", "bob", "\"Bob \\\"The\\\" Boss\" <sip:bob@h>", "Bob \"The\" Boss",
         "bob"},
        {"back\\slash", "b", "\"back\\\\slash\" <sip:b@h>", "back\\slash", "b"},
        {"a\r\nX-Injected: 1", "c", "\"aX-Injected: 1\" <sip:c@h>", "aX-Injected: 1", "c"},
        {"tab\there\x7f", "d", "\"tabhere\" <sip:d@h>", "tabhere", "d"},
        {"Eve", "a b>\r\nX: y", "\"Eve\" <sip:a%20b%3E%0D%0AX%3A%20y@h>", "Eve", "a b>\r\nX: y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const char* written = kiv::BuildNameAddrPlain("h", 0, c.user, c.display, *arena);
        EXPECT_EQ(S(written), c.out);
        kiv::AddressParts parts;
        ASSERT_TRUE(kiv::ParseAddress(written, *arena, parts));
        EXPECT_EQ(S(parts.display), c.read_display);
        std::string user = S(parts.user);
        kiv::PercentUnescape(user.data());
        EXPECT_EQ(user.c_str(), std::string(c.read_user));
        EXPECT_EQ(S(kiv::RebuildAddress(written, *arena)), c.out);
    }
}

TEST(SIPToolkitTest, BareUriAndRebuildAddress) {
    struct Case {
        const char* in;
        const char* bare;
        const char* rebuilt;
    } cases[] = {
        {"\"Bob\" <sip:bob@example.com:5060;transport=udp>", "sip:bob@example.com;transport=udp",
         "\"Bob\" <sip:bob@example.com;transport=udp>"},
        {"<sip:bob@10.0.0.2:5070;lr>;tag=x", "sip:bob@10.0.0.2:5070;lr", "<sip:bob@10.0.0.2>"},
        {"sip:carol@h", "sip:carol@h", "<sip:carol@h>"},
        {"Sips:dave@h:5061", "sip:dave@h:5061", "<sip:dave@h>"},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        EXPECT_EQ(S(kiv::BareUri(c.in, *arena)), c.bare) << c.in;
        EXPECT_EQ(S(kiv::RebuildAddress(c.in, *arena)), c.rebuilt) << c.in;
    }
}

TEST(SIPToolkitTest, ForceSipScheme) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"sip:a@b", "sip:a@b"},       {"SIP:a@b", "SIP:a@b"}, {"sips:a@b", "sip:a@b"},
        {"a@b.c", "sip:a@b.c"},       {"abcd", "abcd"},       {"<sip:a@b>", "<sip:a@b>"},
        {"tel:+123", "sip:tel:+123"},
    };
    auto arena = std::make_unique<SipArena>();
    for (const Case& c : cases) EXPECT_EQ(S(kiv::ForceSipScheme(c.in, *arena)), c.out) << c.in;
}

TEST(SIPToolkitTest, AddTag) {
    auto arena = std::make_unique<SipArena>();
    bool added = true;
    EXPECT_EQ(S(kiv::AddTag("<sip:a@b>;tag=1", "2", *arena, added)), "<sip:a@b>;tag=1");
    EXPECT_FALSE(added);
    EXPECT_EQ(S(kiv::AddTag("<sip:a@b>", "2", *arena, added)), "<sip:a@b>;tag=2");
    EXPECT_TRUE(added);
    const char* tag = nullptr;
    const char* tagged = kiv::AddNewTag("<sip:a@b>", tag, *arena, added);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(S(tagged), std::string("<sip:a@b>;tag=") + tag);
}

TEST(SIPToolkitTest, ViaRoutines) {
    struct Case {
        const char* via;
        bool ok;
        const char* host;
        int32_t port;
        const char* branch;
        bool rport;
    } cases[] = {
        {"SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1", true, "10.0.0.1", 5060, "z9hG4bK1", false},
        {"SIP/2.0/UDP 10.0.0.1:0;branch=z9hG4bK1", true, "10.0.0.1", 5060, "z9hG4bK1", false},
        {"SIP/2.0/UDP host.example:5070;rport;BRANCH=b2", true, "host.example", 5070, "b2", true},
        {"SIP/2.0/UDP [::1]:5080;branch=b3", true, "::1", 5080, "b3", false},
        {"SIP/2.0/UDP 10.0.0.1:70000;branch=x", false, nullptr, 0, nullptr, false},
        {"garbage", false, nullptr, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        kiv::ViaParts parts;
        EXPECT_EQ(kiv::ParseVia(c.via, *arena, parts), c.ok) << c.via;
        // Read from a parsed message, the top Via gives the same parts.
        CSIPMessage m;
        const std::string text = std::string("OPTIONS sip:b@h SIP/2.0\r\nVia: ") + c.via +
                                 "\r\nFrom: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\n"
                                 "Call-ID: via-1\r\nCSeq: 1 OPTIONS\r\n\r\n";
        kiv::ViaParts top;
        if (m.Parse(text.c_str(), *arena)) {
            EXPECT_EQ(m.GetTopVia(top), c.ok) << c.via;
        }
        if (!c.ok) continue;
        EXPECT_EQ(S(parts.host), c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(S(parts.branch), c.branch);
        EXPECT_EQ(parts.rport, c.rport);
        EXPECT_EQ(S(top.host), c.host) << c.via;
        EXPECT_EQ(top.port, c.port) << c.via;
        EXPECT_EQ(S(top.branch), c.branch) << c.via;
        EXPECT_EQ(top.rport, c.rport) << c.via;
    }
    auto arena = std::make_unique<SipArena>();
    EXPECT_EQ(S(kiv::BuildVia("10.0.0.1", 5060, "z9hG4bKa", nullptr, -1, *arena)),
              "SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKa;rport");
    EXPECT_EQ(S(kiv::BuildVia("h", 5070, "b", "198.51.100.7", 5071, *arena)),
              "SIP/2.0/UDP h:5070;branch=b;rport=5071;received=198.51.100.7");
    EXPECT_EQ(S(kiv::BuildVia("::1", 5060, "b", nullptr, -1, *arena)),
              "SIP/2.0/UDP [::1]:5060;branch=b;rport");
    EXPECT_EQ(S(kiv::BuildVia("h", 5070, nullptr, nullptr, 7, *arena)),
              "SIP/2.0/UDP h:5070;branch;rport=7");
}

TEST(SIPToolkitTest, ResponsesGoToTheSourceAddress) {
    struct Case {
        int32_t via_port;
        bool rport;
        uint16_t want_port;
    } cases[] = {
        {5060, false, 5060},  // Via without port: its default, at the source address
        {5090, false, 5090},
        {5090, true, 40000},  // rport: the source port
    };
    for (const Case& c : cases) {
        kiv::ViaParts via;
        via.host = "203.0.113.5";  // a foreign host named in the message is never used
        via.port = c.via_port;
        via.rport = c.rport;
        const kiv::ResponseTarget t = kiv::ResponseTargetFor(via, 0x07643398u, 40000);
        EXPECT_EQ(t.ip, 0x07643398u);
        EXPECT_EQ(t.port, c.want_port);
    }
}

TEST(SIPToolkitTest, ParseCSeq) {
    auto arena = std::make_unique<SipArena>();
    struct Case {
        const char* in;
        const char* number;
        const char* method;
    } cases[] = {{"101 INVITE", "101", "INVITE"},
                 {"  7   BYE", "7", "BYE"},
                 {"42", "42", nullptr},
                 {"", nullptr, nullptr}};
    for (const Case& c : cases) {
        const char* n = nullptr;
        const char* m = nullptr;
        kiv::ParseCSeq(c.in, *arena, n, m);
        EXPECT_EQ(S(n), S(c.number)) << c.in;
        EXPECT_EQ(S(m), S(c.method)) << c.in;
    }
}

// A parsed request with the given Contact header (or none).
struct ContactCase {
    const char* contact;
    bool expires_zero;
    int32_t expires;
};

TEST(SIPToolkitTest, ContactExpires) {
    ContactCase cases[] = {
        {"<sip:a@10.0.0.1>;expires=0", true, -1},
        {"<sip:a@10.0.0.1>; Expires = 0", true, -1},
        {"<sip:a@10.0.0.1>;expires=3600", false, 3600},
        {"<sip:a@10.0.0.1>;expires=60;q=0.5", false, 60},
        {"<sip:a@10.0.0.1>", false, -1},
        {nullptr, false, -1},
    };
    for (const ContactCase& c : cases) {
        std::string text =
            "REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\n"
            "From: <sip:a@example.com>;tag=1\r\nTo: <sip:a@example.com>\r\nCall-ID: c1\r\n"
            "CSeq: 1 REGISTER\r\n";
        if (c.contact) text += std::string("Contact: ") + c.contact + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        auto arena = std::make_unique<SipArena>();
        CSIPMessage m;
        ASSERT_TRUE(m.Parse(text.c_str(), *arena));
        EXPECT_EQ(m.IsContactExpiresZero(), c.expires_zero) << S(c.contact);
        EXPECT_EQ(m.GetContactExpires(), c.expires) << S(c.contact);
    }
}

// The users of To and From and the Contact's expiry are read from the parsed
// addresses where they are plain, from the addresses' texts otherwise: the
// same either way.
TEST(SIPToolkitTest, AddressPartsReadTheSameFromPartsAsFromText) {
    struct Case {
        const char* address;      // used as From, To and Contact
        const char* user;         // null: none
        int32_t contact_expires;  // GetContactExpires
        bool contact_zero;
    } cases[] = {
        {"<sip:alice@10.0.0.1>;expires=0", "alice", -1, true},
        {"\"Alice\" <sip:alice@10.0.0.1:5070;transport=udp>;EXPIRES=120", "alice", 120, false},
        {"<sip:alice@10.0.0.1;expires=30>;expires=0", "alice", 30, false},
        {"<sip:+4930@10.0.0.1;user=phone>", "+4930", -1, false},
        {"sip:bob@example.com;expires=7", "bob", 7, false},
        {"<sip:example.com>;expires", nullptr, 3600, false},
        {"<sip:a;b@example.com>;expires=1", "a", 1, false},
        {"<sip:a%3Bx@example.com>;expires=2", "a", 2, false},
        {"<sip:alice@example.com:99999>;expires=0", nullptr, -1, true},
        {"<tel:+4930>;expires=0", nullptr, -1, true},
        {"\"x;expires=5\" <sip:alice@example.com>", "alice", 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string text =
            std::string(
                "REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1"
                "\r\nFrom: ") +
            c.address + ";tag=1\r\nTo: " + c.address + "\r\nCall-ID: c1\r\nCSeq: 1 REGISTER\r\n" +
            "Contact: " + c.address + "\r\nContent-Length: 0\r\n\r\n";
        auto arena = std::make_unique<SipArena>();
        CSIPMessage m;
        ASSERT_TRUE(m.Parse(text.c_str(), *arena));
        kiv::AddressParts to_parts, from_parts;
        kiv::ParseAddressUser(m.GetTo(), *arena, to_parts);
        kiv::ParseAddressUser(m.GetFrom(), *arena, from_parts);
        EXPECT_EQ(S(m.GetToUser()), S(to_parts.user));
        EXPECT_EQ(S(m.GetFromUser()), S(from_parts.user));
        EXPECT_EQ(S(m.GetToUser()), S(c.user));
        EXPECT_EQ(m.GetContactExpires(), c.contact_expires);
        EXPECT_EQ(m.IsContactExpiresZero(), c.contact_zero);
        const char* host = nullptr;
        const char* text_host = nullptr;
        int32_t port = -1, text_port = -1;
        EXPECT_EQ(m.GetToHost(host, port),
                  kiv::ParseAddressHost(m.GetTo(), *arena, text_host, text_port));
        EXPECT_EQ(S(host), S(text_host));
        EXPECT_EQ(port, text_port);
    }
}

TEST(SIPToolkitTest, StarContactReadsAsStar) {
    auto arena = std::make_unique<SipArena>();
    CSIPMessage m;
    ASSERT_TRUE(
        m.Parse("REGISTER sip:e SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: "
                "<sip:a@e>;tag=1\r\nTo: <sip:a@e>\r\nCall-ID: x\r\nCSeq: 2 REGISTER\r\n"
                "Contact: *\r\nExpires: 0\r\n\r\n",
                *arena));
    EXPECT_STREQ(m.GetContact(), "*");
    EXPECT_EQ(m.GetExpires(), 0);
}

TEST(SIPToolkitTest, ReferToReplaces) {
    auto arena = std::make_unique<SipArena>();
    kiv::ReferToParts parts;
    ASSERT_TRUE(kiv::ParseReferToReplaces(
        "<sip:carol@example.com?Replaces=abc%40host%3BTo-Tag%3DT1%3Bfrom-tag%3DF2>", *arena,
        parts));
    EXPECT_EQ(S(parts.user), "carol");
    EXPECT_EQ(S(parts.call_id), "abc@host");
    EXPECT_EQ(S(parts.to_tag), "T1");
    EXPECT_EQ(S(parts.from_tag), "F2");
    ASSERT_TRUE(kiv::ParseReferToReplaces("<sip:dave@example.com>", *arena, parts));
    EXPECT_EQ(S(parts.user), "dave");
    EXPECT_EQ(parts.call_id, nullptr);
    EXPECT_FALSE(kiv::ParseReferToReplaces("not an address", *arena, parts));
}

TEST(SIPToolkitTest, MethodsAreComparedExactlyAndResponsesByTheirCSeq) {
    struct Case {
        const char* start;
        const char* cseq_method;
        bool request;
        bool invite;
        bool response_to_invite;
    } cases[] = {
        {"INVITE sip:b@h SIP/2.0", "INVITE", true, true, false},
        {"invite sip:b@h SIP/2.0", "invite", true, false, false},
        {"SIP/2.0 200 OK", "INVITE", false, false, true},
        {"SIP/2.0 200 OK", "BYE", false, false, false},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(c.start) +
            "\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
            "To: <sip:b@h>\r\nCall-ID: x\r\nCSeq: 1 " +
            c.cseq_method + "\r\n\r\n";
        auto arena = std::make_unique<SipArena>();
        CSIPMessage m;
        ASSERT_TRUE(m.Parse(text.c_str(), *arena)) << c.start;
        EXPECT_EQ(m.IsRequest(), c.request) << c.start;
        EXPECT_EQ(m.IsINVITE(), c.invite) << c.start;
        EXPECT_EQ(m.IsResponseTo("INVITE"), c.response_to_invite) << c.start;
    }
}

TEST(SIPToolkitTest, MessagesWithoutCallIdOrSyntaxAreRejected) {
    const char* texts[] = {
        "",
        "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\nCSeq: 1 OPTIONS\r\n\r\n",
        "hello world",
        "\x01\x02\x03",
    };
    for (const char* t : texts) {
        auto arena = std::make_unique<SipArena>();
        CSIPMessage m;
        EXPECT_FALSE(m.Parse(t, *arena)) << t;
    }
}

TEST(SIPToolkitTest, CompactHeaderFormsAreRead) {
    auto arena = std::make_unique<SipArena>();
    CSIPMessage m;
    ASSERT_TRUE(
        m.Parse("OPTIONS sip:b@h SIP/2.0\r\nv: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK7\r\n"
                "f: <sip:a@h>;tag=1\r\nt: <sip:b@h>\r\ni: compact-1\r\nm: <sip:a@10.0.0.1>\r\n"
                "CSeq: 1 OPTIONS\r\nl: 0\r\n\r\n",
                *arena));
    EXPECT_STREQ(m.GetCallId(), "compact-1");
    EXPECT_EQ(S(m.GetFromUser()), "a");
    EXPECT_EQ(S(m.GetToUser()), "b");
    EXPECT_EQ(S(m.GetContact()), "<sip:a@10.0.0.1>");
    kiv::ViaParts via;
    ASSERT_TRUE(kiv::ParseVia(m.GetTopVia(), *arena, via));
    EXPECT_EQ(S(via.host), "10.0.0.1");
    EXPECT_EQ(via.port, 5060);
}

TEST(SIPToolkitTest, CheckAccept) {
    struct Case {
        const char* headers;
        bool ok;
        const char* error;
    } cases[] = {
        {"", true, nullptr},
        {"Accept: application/sdp\r\n", true, nullptr},
        {"Accept: text/plain\r\nAccept: Application/SDP\r\n", true, nullptr},
        {"Accept: text/plain\r\n", false,
         "Cannot proceed with media types in the Accept header field"},
        {"Accept-Encoding: gzip\r\n", false,
         "Cannot proceed with encoding types in the Accept-Encoding header field"},
        {"Accept-Encoding: gzip, identity\r\n", true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(
                "INVITE sip:b@h SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
                "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: x\r\n"
                "CSeq: 1 INVITE\r\n") +
            c.headers + "\r\n";
        auto arena = std::make_unique<SipArena>();
        CSIPMessage m;
        ASSERT_TRUE(m.Parse(text.c_str(), *arena)) << c.headers;
        const char* error = nullptr;
        EXPECT_EQ(m.CheckAccept(error), c.ok) << c.headers;
        EXPECT_EQ(S(error), S(c.error)) << c.headers;
    }
}

TEST(SIPToolkitTest, IdentifiersKeepTheirFormsAndDoNotRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        char call_id[kiv::kCallIdSize], tag[kiv::kTagSize], branch[kiv::kBranchSize], id[64];
        kiv::MakeCallId(call_id, sizeof call_id);
        kiv::MakeTag(tag, sizeof tag);
        kiv::MakeBranch(branch, sizeof branch);
        kiv::MakeRandomId(id, sizeof id);
        EXPECT_TRUE(std::regex_match(call_id, std::regex("[0-9a-f]+@[0-9a-f]+"))) << call_id;
        EXPECT_TRUE(std::regex_match(tag, std::regex("-?[0-9]+[0-9a-f]+"))) << tag;
        EXPECT_TRUE(std::regex_match(branch, std::regex("z9hG4bK-?[0-9]+[0-9a-f]+"))) << branch;
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]+"))) << id;
        EXPECT_TRUE(seen.insert(call_id).second);
        EXPECT_TRUE(seen.insert(tag).second);
        EXPECT_TRUE(seen.insert(branch).second);
    }
}

}  // namespace

namespace {

TEST(SIPToolkitTest, SdpConnectionAddress) {
    struct Case {
        const char* sdp;
        const char* address;
    } cases[] = {
        {"v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.1\r\nt=0 0\r\n"
         "m=audio 4000 RTP/AVP 0\r\nc=IN IP4 10.0.0.2\r\n",
         "10.0.0.1"},
        {"v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\nc=IN IP4 "
         "10.0.0.2\r\n",
         "10.0.0.2"},
        {"v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n", nullptr},
    };
    for (const Case& c : cases) {
        auto arena = std::make_unique<SipArena>();
        sdp_message_t* sdp = kiv::ParseSdp(c.sdp, *arena);
        ASSERT_NE(sdp, nullptr) << c.sdp;
        EXPECT_EQ(S(kiv::SdpConnectionAddress(sdp)), S(c.address));
    }
    auto arena = std::make_unique<SipArena>();
    EXPECT_EQ(kiv::ParseSdp("not an sdp", *arena), nullptr);
    EXPECT_EQ(kiv::SdpConnectionAddress(nullptr), nullptr);
}

}  // namespace

namespace {

TEST(SIPTextTest, Helpers) {
    EXPECT_EQ(kiv::TextLength(nullptr), 0u);
    EXPECT_EQ(kiv::TextLength("abc"), 3u);
    std::string s = "keep";
    kiv::CopyText(s, nullptr);
    EXPECT_EQ(s, "keep");
    kiv::AppendText(s, "er");
    kiv::AppendText(s, nullptr);
    EXPECT_EQ(s, "keeper");
    EXPECT_TRUE(kiv::EqualText(nullptr, ""));
    EXPECT_FALSE(kiv::EqualText("Alice", "alice"));
    EXPECT_TRUE(kiv::EqualNoCase("Alice", "aLICE"));
    std::string lower = "MiXeD";
    kiv::ToLowerInPlace(lower);
    EXPECT_EQ(lower, "mixed");
    EXPECT_TRUE(kiv::ContainsText("a;lr>", ";lr"));
    EXPECT_FALSE(kiv::ContainsText(nullptr, "x"));

    struct Trim {
        const char* in;
        kiv::TrimSide side;
        const char* out;
    } trims[] = {{"\"\"name\"\"", kiv::TrimSide::kBoth, "name"},
                 {"\"\"name\"\"", kiv::TrimSide::kStart, "name\"\""},
                 {"\"\"name\"\"", kiv::TrimSide::kEnd, "\"\"name"},
                 {"\"\"", kiv::TrimSide::kBoth, ""}};
    for (const Trim& t : trims) {
        std::string text = t.in;
        kiv::TrimToken(text, "\"", t.side);
        EXPECT_EQ(text, t.out) << t.in;
    }
    std::string spaced = " a b  c ";
    kiv::RemoveChar(spaced, ' ');
    EXPECT_EQ(spaced, "abc");
    EXPECT_EQ(kiv::FindText("tag=1;tag=2", "tag=", 0), 0);
    EXPECT_EQ(kiv::FindText("tag=1;tag=2", "tag=", 1), 6);
    EXPECT_EQ(kiv::FindText("tag=1", "x", 0), -1);
    EXPECT_EQ(kiv::FindText("tag=1", "t", 9), -1);
    // A null text reads as empty: an empty part is found at its start.
    EXPECT_EQ(kiv::FindText(nullptr, "", 0), 0);
    EXPECT_EQ(kiv::FindText(nullptr, "x", 0), -1);
    auto arena = std::make_unique<SipArena>();
    EXPECT_EQ(S(kiv::JoinInArena(*arena, "a", nullptr, "c")), "ac");
}

}  // namespace
