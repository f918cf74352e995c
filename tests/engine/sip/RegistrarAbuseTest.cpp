// The registrar on the wire against what a stranger or a flood can send:
// a REGISTER from another address with the Call-ID of one that waits for the
// host, retransmissions while the host decides, floods of challenges, a full
// table and nonces that are not good here. Phones are UDP peers on
// 127.0.0.1 (RegistrarWire.h).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sip/RegistrarWire.h"

namespace {

using kiv::test::Credentials;
using kiv::test::HeaderOf;
using kiv::test::NonceOf;
using kiv::test::Register;
using kiv::test::StatusLine;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using std::chrono::milliseconds;

class RegistrarAbuseTest : public kiv::test::RegistrarWire {
  protected:
    // The fresh nonce of a challenge for that REGISTER from that peer.
    std::string ChallengeFor(const Register& r, UdpPeer& from) {
        const auto challenge = Send(r, from);
        if (!challenge || StatusOf(*challenge) != 401) return "";
        return NonceOf(HeaderOf(*challenge, "WWW-Authenticate"));
    }
    // The REGISTER with credentials for alice over a nonce, the next CSeq.
    Register Over(Register r, const std::string& nonce, const std::string& password = "secret") {
        r.cseq += 1;
        r.authorization = Credentials(r.user, password, "127.0.0.1", nonce, Uri());
        return r;
    }
    int32_t Error() {
        return harness.Run([&] { return harness.Sink().GetErrorCode(); });
    }
};

// A stranger that sends a REGISTER with the Call-ID of the phone's while the
// host decides, whichever way, gets an answer of its own; the host's decision
// answers the phone and binds the account where the phone is.
TEST_F(RegistrarAbuseTest, TakeoverWhileTheHostDecidesLeavesTheBindingAtThePhone) {
    const int32_t id = Waiting(Register{}, phone);
    ASSERT_NE(id, -1);
    const Register waiting = last_credentials;

    enum class Way { kNoCredentials, kPhonesCredentials, kOwnNonce };
    struct Case {
        const char* what;
        Way way;
    } cases[] = {
        {"without credentials", Way::kNoCredentials},
        {"with the phone's credentials", Way::kPhonesCredentials},
        {"with credentials over its own nonce", Way::kOwnNonce},
    };
    std::vector<std::unique_ptr<UdpPeer>> strangers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strangers.push_back(std::make_unique<UdpPeer>());
        UdpPeer& stranger = *strangers.back();
        if (c.way == Way::kOwnNonce) {
            // A REGISTER of its own, waiting for the host beside the phone's.
            Register first = waiting;
            first.cseq = 5;
            first.authorization.clear();
            const std::string nonce = ChallengeFor(first, stranger);
            ASSERT_FALSE(nonce.empty());
            stranger.SendTo(harness.Port(), Text(Over(first, nonce, "guess"), stranger));
            ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUser", 2));
            const auto own = harness.Sink().EventsNamed("OnRegisterUser").back();
            EXPECT_EQ(own.args[4], std::to_string(stranger.Port()));
            EXPECT_NE(own.args[5], std::to_string(id));
            continue;
        }
        Register r = waiting;
        if (c.way == Way::kNoCredentials) r.authorization.clear();
        const auto answer = Send(r, stranger);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusOf(*answer), 401);
    }

    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AuthRegister(id); }));
    const auto answer = phone.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    for (auto& stranger : strangers) {
        SCOPED_TRACE(stranger->Port());
        EXPECT_FALSE(stranger->Receive(milliseconds(200)));
        EXPECT_FALSE(IsBound("alice", *stranger));
    }
    EXPECT_TRUE(IsBound("alice", phone));
    const auto success = harness.Sink().EventsNamed("OnRegisterUserSuccess");
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].args[2], std::to_string(phone.Port()));
    EXPECT_EQ(success[0].args[3], std::to_string(id));
}

// Retransmissions of a REGISTER that waits for the host raise nothing more;
// once decided, a retransmission gets the same answer again, and a new
// REGISTER over the used nonce is challenged afresh.
TEST_F(RegistrarAbuseTest, RetransmissionsOverOneNonceRaiseOneEventAndGetTheSameAnswer) {
    const int32_t id = Waiting(Register{}, phone, "guess");
    ASSERT_NE(id, -1);
    const std::string retransmission = Text(last_credentials, phone);
    // 199 more, in runs of 20, each run followed by a probe whose challenge
    // shows that the run has been handled (the layer reads in order).
    int sent = 1;
    for (int probe = 0; sent < 200; ++probe) {
        for (int i = 0; i < 20 && sent < 200; ++i, ++sent) {
            phone.SendTo(harness.Port(), retransmission);
        }
        Register r;
        r.call_id = "probe-" + std::to_string(probe);
        const auto answer = Send(r, phone);
        ASSERT_TRUE(answer);
        ASSERT_EQ(StatusOf(*answer), 401) << "only the probe is answered";
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);

    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AuthRegister(id); }));
    const auto forbidden = phone.Receive();
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(StatusLine(*forbidden), "SIP/2.0 403 Forbidden (Bad auth)");
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserFailed"));

    phone.SendTo(harness.Port(), retransmission);
    const auto again = phone.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *forbidden);

    Register next = last_credentials;
    next.cseq += 1;
    const auto challenged = Send(next, phone);
    ASSERT_TRUE(challenged);
    EXPECT_EQ(StatusOf(*challenged), 401);
    EXPECT_NE(NonceOf(HeaderOf(*challenged, "WWW-Authenticate")),
              NonceOf(last_credentials.authorization));

    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserFailed"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 0u);
    EXPECT_FALSE(harness.Run([&] { return harness.Sink().AuthRegister(id); }));
    EXPECT_EQ(Error(), 232);
}

// A phone that did not hear the 200 in time sends its REGISTER again, byte
// for byte, after the binding is stored: it gets the very same 200 (same To
// tag), and nothing is done twice: no second event, and the binding is not
// written again (its expiry still counts from the first answer).
TEST_F(RegistrarAbuseTest, RetransmissionOfAnAcceptedRegisterGetsTheSame200AndNothingMore) {
    const int32_t id = Waiting(Register{}, phone);
    ASSERT_NE(id, -1);
    const std::string retransmission = Text(last_credentials, phone);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
    const auto ok = phone.Receive();
    ASSERT_TRUE(ok);
    ASSERT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
    ASSERT_TRUE(harness.Sink().WaitFor("OnRegisterUserSuccess"));
    ASSERT_TRUE(IsBound("alice", phone));

    // Granted 30 s, the binding ends at the sixth 10-s sweep after the
    // answer; the retransmissions come just before it.
    harness.Tick(203, 5);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        phone.SendTo(harness.Port(), retransmission);
        const auto again = phone.Receive();
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *ok);
    }
    EXPECT_FALSE(phone.Receive(milliseconds(200)));
    EXPECT_TRUE(IsBound("alice", phone));
    harness.Tick(203);
    EXPECT_FALSE(IsBound("alice", phone));
    EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    EXPECT_EQ(harness.Sink().Count("OnRegisterUserSuccess"), 1u);
}

// A refresh or removal from the bound phone whose 200 was lost is sent
// again, byte for byte (same CSeq and top Via branch): the copy gets the very
// same 200 and is not applied again. A removal's copy is not challenged and
// raises no second event; a refresh's copy does not restart the expiry. The
// phone's next request (new CSeq, new branch) is handled as new, and so is a
// copy that comes after the phone has stopped retransmitting.
TEST_F(RegistrarAbuseTest, CopyOfARefreshOrRemovalGetsTheSame200AndIsNotAppliedAgain) {
    UseTestClock();
    struct Case {
        const char* what;
        std::string expires;
        std::string contact_suffix;
        bool removal;
    } cases[] = {
        {"refresh", "3600", "", false},
        {"removal by Expires", "0", "", true},
        {"removal by the Contact", "", ";expires=0", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UdpPeer bound;
        Register first;
        first.call_id = "copy-" + std::to_string(++n) + "@127.0.0.1";
        const int32_t id = Waiting(first, bound);
        ASSERT_NE(id, -1);
        ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
        ASSERT_TRUE(bound.Receive());
        ASSERT_TRUE(IsBound("alice", bound));
        harness.Sink().ClearEvents();

        Register request;
        request.call_id = first.call_id;
        request.cseq = 3;
        request.expires = c.expires;
        request.contact_suffix = c.contact_suffix;
        const auto ok = Send(request, bound);
        ASSERT_TRUE(ok);
        ASSERT_EQ(StatusLine(*ok), "SIP/2.0 200 OK");
        EXPECT_EQ(HeaderOf(*ok, "Expires"), c.removal ? "0" : "30");

        // Granted 30 s, a binding ends at the sixth 10-s sweep after its
        // last refresh; the copy comes after three of them.
        harness.Tick(203, 3);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const auto again = Send(request, bound);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *ok);
        }
        EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), c.removal ? 1u : 0u);
        EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);
        harness.Tick(203, 3);
        EXPECT_FALSE(IsBound("alice", bound));
        EXPECT_EQ(harness.Sink().Count("OnUnRegisterUser"), 1u);

        if (!c.removal) {
            // Bound again a while later; the next refresh is a request of its own.
            clock_ms += 1000;
            const int32_t again_id = Waiting(first, bound);
            ASSERT_NE(again_id, -1);
            ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(again_id); }));
            ASSERT_TRUE(bound.Receive());
        }
        Register next = request;
        next.cseq = 9;
        const auto fresh = Send(next, bound);
        ASSERT_TRUE(fresh);
        if (c.removal) {
            // The binding is gone: a new removal in that dialog is challenged.
            EXPECT_EQ(StatusOf(*fresh), 401);
            clock_ms += CUserRegPool::kRetransmitMs;
            const auto late = Send(request, bound);
            ASSERT_TRUE(late);
            EXPECT_EQ(StatusOf(*late), 401);
        } else {
            EXPECT_EQ(StatusLine(*fresh), "SIP/2.0 200 OK");
            EXPECT_NE(HeaderOf(*fresh, "To"), HeaderOf(*ok, "To"));
            EXPECT_TRUE(IsBound("alice", bound));
        }
    }
}

// While a REGISTER of the dialog waits, the phone's next one over a new
// nonce is told to come back later, and one over the waiting one's nonce is
// challenged; the host still answers the first.
TEST_F(RegistrarAbuseTest, OneRegisterOfADialogFromASourceWaitsAtATime) {
    const int32_t id = Waiting(Register{}, phone);
    ASSERT_NE(id, -1);
    const Register waiting = last_credentials;

    Register again;
    again.cseq = 3;
    const std::string nonce = ChallengeFor(again, phone);
    ASSERT_FALSE(nonce.empty());
    const auto busy = Send(Over(again, nonce), phone);
    ASSERT_TRUE(busy);
    EXPECT_EQ(StatusLine(*busy), "SIP/2.0 500 Server Internal Error");
    EXPECT_EQ(HeaderOf(*busy, "Retry-After"), "5");

    Register taken = waiting;
    taken.cseq = 9;
    const auto challenged = Send(taken, phone);
    ASSERT_TRUE(challenged);
    EXPECT_EQ(StatusOf(*challenged), 401);

    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 1u);
    ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(id); }));
    const auto answer = phone.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderOf(*answer, "CSeq"), "2 REGISTER");
}

// Single REGISTERs, big ones, leave no records: each is answered from what
// it carries alone. A real phone registers afterwards.
TEST_F(RegistrarAbuseTest, FloodOfSingleRegistersLeavesNoRecords) {
    struct Case {
        const char* what;
        size_t call_id_size;
        size_t padding;  // bytes of an extra header
        int status;
    } cases[] = {
        {"15 KB Call-IDs", 15 * 1024, 0, 400},
        {"15 KB of other headers", 40, 15 * 1024, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int answered = 0;
        for (int n = 0; n < 3000; ++n) {
            Register r;
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "flood-%d-", n);
            r.call_id = prefix + std::string(c.call_id_size - std::string(prefix).size(), 'c');
            if (c.padding) r.extra = "X-Padding: " + std::string(c.padding, 'p') + "\r\n";
            const auto answer = Send(r, phone);
            if (answer && StatusOf(*answer) == c.status) ++answered;
        }
        EXPECT_EQ(answered, 3000);
        EXPECT_EQ(RecordCount(), 0);
        EXPECT_EQ(KeptBytes(), 0u);
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);

    HostAnswers("auth");
    UdpPeer real_phone;
    const auto answer = SendWithCredentials(Register{}, real_phone);
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
    EXPECT_TRUE(IsBound("alice", real_phone));
}

// A record keeps at most 256 bytes of Call-ID: one byte more is refused at
// once, with nothing kept.
TEST_F(RegistrarAbuseTest, CallIdLongerThanTheCapGets400WithNothingKept) {
    HostAnswers("auth");
    struct Case {
        size_t size;
        const char* status_line;  // of the answer to the credentials
    } cases[] = {
        {256, "SIP/2.0 200 OK"},
        {257, "SIP/2.0 400 Bad Request (Call-ID too long)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Register r;
        r.call_id = std::to_string(c.size) + std::string(c.size - 3, 'x');
        const auto first = Send(r, phone);
        ASSERT_TRUE(first);
        if (c.size > 256) {
            EXPECT_EQ(StatusLine(*first), c.status_line);
            EXPECT_EQ(HeaderOf(*first, "Call-ID"), r.call_id);
            EXPECT_EQ(RecordCount(), 1) << "the earlier registration's record only";
            continue;
        }
        const auto answer = Send(Answering(r, *first), phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), c.status_line);
        EXPECT_EQ(RecordCount(), 1);
    }
}

// Waiting REGISTERs fill the table: a newcomer is told to come back later
// and nobody waiting is dropped; once they are answered, their records make
// room.
TEST_F(RegistrarAbuseTest, FullTableAnswers503AndDropsNobodyWaiting) {
    struct Case {
        const char* what;
        bool by_records;  // else by bytes
    } cases[] = {{"bound in records", true}, {"bound in bytes", false}};
    UseTestClock();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Past the keeping of every answer: the sweep empties the table.
        clock_ms += 10 * CUserRegPool::kNonceLifetimeMs;
        harness.Tick(202);
        ASSERT_EQ(RecordCount(), 0);
        UdpPeer first, second, newcomer;
        Register a, b;
        a.call_id = "full-a-" + std::to_string(++n);
        b.call_id = "full-b-" + std::to_string(n);
        const int32_t id_a = Waiting(a, first);
        const int32_t id_b = Waiting(b, second);
        ASSERT_NE(id_a, -1);
        ASSERT_NE(id_b, -1);
        // The table holds what is in it now, and nothing more.
        harness.Run([&] {
            CUserRegPool& records = Records();
            if (c.by_records) {
                records.SetBounds(records.GetCount(), CUserRegPool::kMaxKeptBytes);
            } else {
                records.SetBounds(CUserRegPool::kMaxRecords, records.GetKeptBytes());
            }
        });
        const int32_t count = RecordCount();

        Register r;
        r.call_id = "full-newcomer-" + std::to_string(n);
        const std::string nonce = ChallengeFor(r, newcomer);
        ASSERT_FALSE(nonce.empty()) << "a challenge needs no room";
        const auto refused = Send(Over(r, nonce), newcomer);
        ASSERT_TRUE(refused);
        EXPECT_EQ(StatusLine(*refused), "SIP/2.0 503 Service Unavailable");
        EXPECT_EQ(HeaderOf(*refused, "Retry-After"), "60");
        EXPECT_EQ(RecordCount(), count);

        const std::pair<int32_t, UdpPeer*> waiting[] = {{id_a, &first}, {id_b, &second}};
        for (const auto& w : waiting) {
            ASSERT_TRUE(harness.Run([&] { return harness.Sink().AcceptRegister(w.first); }));
            const auto answer = w.second->Receive();
            ASSERT_TRUE(answer);
            EXPECT_EQ(StatusLine(*answer), "SIP/2.0 200 OK");
        }
        // Answered records make room for the newcomer.
        const size_t before = harness.Sink().Count("OnRegisterUser");
        const int32_t id = Waiting(r, newcomer);
        ASSERT_NE(id, -1);
        EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), before + 1);
        EXPECT_TRUE(harness.Run([&] { return harness.Sink().RejectRegister(id, 480, "Later"); }));
        harness.Run(
            [&] { Records().SetBounds(CUserRegPool::kMaxRecords, CUserRegPool::kMaxKeptBytes); });
        newcomer.Drain();
    }
}

// Credentials over a nonce that is not good for this REGISTER are never the
// host's business: each gets a fresh challenge.
TEST_F(RegistrarAbuseTest, NonceNotGoodHereGetsAFresh401AndNoEvent) {
    UseTestClock();
    const int64_t start = clock_ms.load();
    const int64_t lifetime = CUserRegPool::kNonceLifetimeMs;
    UdpPeer other;
    struct Case {
        const char* what;
        std::function<std::string(const Register&)> nonce;
        int64_t later_ms;  // the clock when the credentials arrive, after the challenge
    };
    const std::vector<Case> cases = {
        {"issued to another source", [&](const Register& r) { return ChallengeFor(r, other); }, 0},
        {"issued to another Call-ID",
         [&](Register r) {
             r.call_id += "-other";
             return ChallengeFor(r, phone);
         },
         0},
        {"forged", [&](const Register&) { return std::string(64, '7'); }, 0},
        {"altered in its time",
         [&](const Register& r) {
             std::string nonce = ChallengeFor(r, phone);
             nonce[15] = nonce[15] == '0' ? '1' : '0';
             return nonce;
         },
         0},
        {"altered in its MAC",
         [&](const Register& r) {
             std::string nonce = ChallengeFor(r, phone);
             nonce[63] = nonce[63] == '0' ? '1' : '0';
             return nonce;
         },
         0},
        {"written in capitals",
         [&](const Register& r) {
             std::string nonce = ChallengeFor(r, phone);
             for (char& ch : nonce) ch = static_cast<char>(std::toupper(ch));
             return nonce;
         },
         0},
        {"as old as its lifetime", [&](const Register& r) { return ChallengeFor(r, phone); },
         lifetime},
        {"from the future", [&](const Register& r) { return ChallengeFor(r, phone); }, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock_ms = start;
        Register r;
        r.call_id = "nonce-" + std::to_string(++n);
        const std::string nonce = c.nonce(r);
        ASSERT_FALSE(nonce.empty());
        clock_ms = start + c.later_ms;
        const auto answer = Send(Over(r, nonce), phone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(StatusLine(*answer), "SIP/2.0 401 Unauthorized");
        const std::string fresh = NonceOf(HeaderOf(*answer, "WWW-Authenticate"));
        EXPECT_EQ(fresh.size(), 64u);
        EXPECT_NE(fresh, nonce);
    }
    EXPECT_EQ(harness.Sink().Count("OnRegisterUser"), 0u);
    EXPECT_EQ(RecordCount(), 0);

    // The last millisecond of its lifetime, the nonce is good.
    clock_ms = start;
    Register r;
    r.call_id = "nonce-in-time";
    const std::string nonce = ChallengeFor(r, phone);
    clock_ms = start + lifetime - 1;
    phone.SendTo(harness.Port(), Text(Over(r, nonce), phone));
    EXPECT_TRUE(harness.Sink().WaitFor("OnRegisterUser"));
}

}  // namespace
