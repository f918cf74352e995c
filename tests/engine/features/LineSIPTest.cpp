// Lines and direct proxies through the engine core: the names the host uses,
// the codes each request refuses with, the registration events under the
// line's name, and the custom data, counts and traversals of both tables. A
// UDP peer on 127.0.0.1 plays the line's provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/features/KivSIPLayerLibEx.h"
#include "engine/features/NerlowServerRoot.h"
#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivThreadUI.h"
#include "tests/engine/features/RecordingEngineEventSink.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::RaisedEvent;
using kiv::test::UdpPeer;
using kiv::test::WaitUntil;
using std::chrono::milliseconds;

constexpr const char* kPassword = "s3cret-line-pw";

class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

// The provider's answer to a REGISTER.
std::string Answer(const std::string& request, int status, const std::string& reason) {
    return "SIP/2.0 " + std::to_string(status) + " " + reason +
           "\r\nVia: " + HeaderOf(request, "Via") + "\r\nFrom: " + HeaderOf(request, "From") +
           "\r\nTo: " + HeaderOf(request, "To") + (status >= 200 ? ";tag=p1" : "") +
           "\r\nCall-ID: " + HeaderOf(request, "Call-ID") +
           "\r\nCSeq: " + HeaderOf(request, "CSeq") +
           "\r\nExpires: 600\r\nContent-Length: 0\r\n\r\n";
}

class LineSIPTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(thread_.Start(32000000));
        thread_.Run([&] { core_ = std::make_unique<CSIPLayerExObject>(); });
    }
    void TearDown() override {
        thread_.Run([&] { core_.reset(); });
    }
    int32_t Start() {
        int32_t ok = 0;
        const int32_t port = kiv::test::FreeUdpPort();
        port_ = static_cast<uint16_t>(port);
        thread_.Run([&] {
            ok = core_->Initialize("", "127.0.0.1", port, "", kiv::test::kEngineRtpPorts, &sink_);
        });
        return ok;
    }
    std::string ProviderProxy() const {
        return "sip:127.0.0.1:" + std::to_string(provider_.Port());
    }
    // On the engine thread.
    int32_t AddLineHere(const std::string& name, const std::string& proxy) {
        return core_->AddLine(name.c_str(), "", "alice", "alice-auth", kPassword, "example.org",
                              proxy.c_str(), "", "8");
    }
    int32_t AddLine(const std::string& name, const std::string& proxy) {
        int32_t ok = 0;
        thread_.Run([&] { ok = AddLineHere(name, proxy); });
        return ok;
    }
    // The result of a request and the engine's last error after it.
    std::pair<int32_t, int32_t> Do(const std::function<int32_t()>& request) {
        std::pair<int32_t, int32_t> out;
        thread_.Run([&] {
            out.first = request();
            out.second = core_->GetKivErrorCode();
        });
        return out;
    }
    std::optional<std::string> NextRegister() {
        for (int i = 0; i < 4; ++i) {
            auto message = provider_.Receive(milliseconds(3000));
            if (!message) return std::nullopt;
            if (message->rfind("REGISTER ", 0) == 0) return message;
        }
        return std::nullopt;
    }
    bool WaitEvent(const std::string& name, size_t count = 1) {
        return WaitUntil([&] { return sink_.Of(name).size() >= count; });
    }

    EngineThread thread_;
    std::unique_ptr<CSIPLayerExObject> core_;
    kiv::test::RecordingEngineEventSink sink_;
    UdpPeer provider_;
    uint16_t port_ = 0;
};

TEST_F(LineSIPTest, AddLineBeforeInitializeFailsWith212AndLeavesNoTrace) {
    const auto [ok, code] = Do([&] {
        return core_->AddLine("Main", "", "alice", "a", "p", "example.org", "sip:127.0.0.1", "",
                              "");
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(code, 212);
    int32_t count = -1;
    thread_.Run([&] { count = core_->GetLineCount(); });
    EXPECT_EQ(count, 0);
}

TEST_F(LineSIPTest, RequestsOnLinesAndDirectProxiesRefuseWithTheirCodes) {
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(AddLine("Main", ProviderProxy()), 1);
    ASSERT_EQ(AddLine("Garbled", "sip:provider@198.51.100.4:port"), 1);
    ASSERT_EQ(AddLine("Nowhere", "sip:nobody.invalid:5060"), 1);
    thread_.Run([&] {
        ASSERT_EQ(core_->AddDirectProxySIP("Trunk", "login", "pw", "trunk.example", "127.0.0.9",
                                           5060, ""),
                  1);
    });
    // A proxy name is looked up off the engine thread, from the moment the
    // line is added: a registration asked before the answer waits for it and
    // fails with the line's event; once the failure is known (a loaded
    // machine may get there first), and while it is remembered, the request
    // refuses at once.
    const auto [first, first_code] = Do([&] { return core_->RegisterLine("Nowhere", 60); });
    if (first == 1) {
        ASSERT_TRUE(WaitEvent("OnLineRegisterFailed"));
        EXPECT_EQ(sink_.Of("OnLineRegisterFailed")[0].args,
                  (std::vector<std::string>{"Nowhere", "503", "Host name lookup failed"}));
    } else {
        EXPECT_EQ(first, 0);
        EXPECT_EQ(first_code, 243);
    }
    struct Case {
        const char* name;
        std::function<int32_t()> request;
        int32_t code;
    } cases[] = {
        {"a line name present in other letter case",
         [&] { return AddLineHere("MAIN", ProviderProxy()); }, 252},
        {"an empty line name", [&] { return AddLineHere("", ProviderProxy()); }, 252},
        {"register an unknown name", [&] { return core_->RegisterLine("nobody", 60); }, 253},
        {"un-register an unknown name", [&] { return core_->UnRegisterLine("nobody"); }, 253},
        {"a proxy that does not parse", [&] { return core_->RegisterLine("garbled", 60); }, 241},
        {"a proxy host that does not resolve", [&] { return core_->RegisterLine("Nowhere", 60); },
         243},
        {"un-register a line never registered", [&] { return core_->UnRegisterLine("Main"); }, 242},
        {"data of an unknown line", [&] { return core_->SetLineData("nobody", 1); }, 253},
        {"a proxy without a name",
         [&] { return core_->AddDirectProxySIP("", "", "", "r", "127.0.0.8", 5060, ""); }, 252},
        {"a proxy without an address",
         [&] { return core_->AddDirectProxySIP("Other", "", "", "r", "", 5060, ""); }, 252},
        {"a proxy name present in other letter case",
         [&] { return core_->AddDirectProxySIP("TRUNK", "", "", "r", "127.0.0.8", 5060, ""); },
         252},
        {"a proxy address present under a new name",
         [&] { return core_->AddDirectProxySIP("Other", "", "", "r", "127.0.0.9", 5060, ""); },
         252},
        {"data of an unknown proxy", [&] { return core_->SetDirectProxyData("nobody", 1); }, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ok, code] = Do(c.request);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(code, c.code);
    }
    // Nothing went to the provider, and the refused entries left nothing behind.
    EXPECT_FALSE(provider_.Receive(milliseconds(200)));
    thread_.Run([&] {
        EXPECT_EQ(core_->GetLineCount(), 3);
        EXPECT_EQ(core_->GetDirectProxyCount(), 1);
    });
}

// The whole round through the core: the events name the line as the host
// spelled it, none carries the line's password, and a line removed under
// another spelling reports nothing more.
TEST_F(LineSIPTest, RegistrationEventsReachTheHostUnderTheLinesName) {
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(AddLine("Main", ProviderProxy()), 1);
    EXPECT_EQ(Do([&] { return core_->RegisterLine("main", 600); }).first, 1);
    const auto reg = NextRegister();
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->find(kPassword), std::string::npos);
    provider_.SendTo(port_, Answer(*reg, 100, "Trying"));
    ASSERT_TRUE(WaitEvent("OnLineRegisterTrying"));
    provider_.SendTo(port_, Answer(*reg, 200, "OK"));
    ASSERT_TRUE(WaitEvent("OnLineRegisterSuccess"));
    EXPECT_EQ(sink_.Of("OnLineRegisterTrying")[0].args, std::vector<std::string>{"Main"});
    EXPECT_EQ(sink_.Of("OnLineRegisterSuccess")[0].args, std::vector<std::string>{"Main"});

    EXPECT_EQ(Do([&] { return core_->UnRegisterLine("MAIN"); }).first, 1);
    const auto unreg = NextRegister();
    ASSERT_TRUE(unreg);
    EXPECT_EQ(HeaderOf(*unreg, "Expires"), "0");
    provider_.SendTo(port_, Answer(*unreg, 200, "OK"));
    ASSERT_TRUE(WaitEvent("OnLineUnRegisterSuccess"));
    EXPECT_EQ(sink_.Of("OnLineUnRegisterSuccess")[0].args, std::vector<std::string>{"Main"});

    // Registered again, then removed: the late answers reach nobody.
    EXPECT_EQ(Do([&] { return core_->RegisterLine("Main", 600); }).first, 1);
    const auto again = NextRegister();
    ASSERT_TRUE(again);
    EXPECT_NE(HeaderOf(*again, "Call-ID"), HeaderOf(*reg, "Call-ID"));
    thread_.Run([&] { core_->RemoveLine("mAIN"); });
    provider_.SendTo(port_, Answer(*again, 100, "Trying"));
    provider_.SendTo(port_, Answer(*again, 200, "OK"));
    // A request the core answers after the two answers were taken in.
    int32_t count = -1;
    ASSERT_TRUE(WaitUntil([&] {
        thread_.Run([&] { count = core_->GetLineCount(); });
        return count == 0;
    }));
    EXPECT_FALSE(WaitUntil(
        [&] {
            return sink_.Of("OnLineRegisterTrying").size() > 1 ||
                   sink_.Of("OnLineRegisterSuccess").size() > 1;
        },
        milliseconds(300)));
    for (const char* name : {"OnLineRegisterTrying", "OnLineRegisterSuccess",
                             "OnLineUnRegisterSuccess", "OnLineRegisterFailed"}) {
        for (const RaisedEvent& e : sink_.Of(name)) {
            for (const std::string& arg : e.args) EXPECT_EQ(arg.find(kPassword), std::string::npos);
        }
    }
}

TEST_F(LineSIPTest, CustomDataCountsAndTraversalsOfLinesAndDirectProxies) {
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(AddLine("Main", ProviderProxy()), 1);
    ASSERT_EQ(AddLine("Backup", ProviderProxy()), 1);
    thread_.Run([&] {
        ASSERT_EQ(core_->AddDirectProxySIP("Left", "l", "pw", "r", "127.0.0.9", 5060, ""), 1);
        ASSERT_EQ(core_->AddDirectProxySIP("Right", "l", "pw", "r", "127.0.0.9", 5070, ""), 1);
        int64_t value = -1;
        EXPECT_EQ(core_->GetLineData("main", value), 1);
        EXPECT_EQ(value, 0);  // nothing stored yet
        EXPECT_EQ(core_->SetLineData("MAIN", int64_t{1} << 40), 1);
        EXPECT_EQ(core_->GetLineData("Main", value), 1);
        EXPECT_EQ(value, int64_t{1} << 40);
        EXPECT_EQ(core_->SetDirectProxyData("right", -7), 1);
        EXPECT_EQ(core_->GetDirectProxyData("RIGHT", value), 1);
        EXPECT_EQ(value, -7);
        EXPECT_EQ(core_->GetLineCount(), 2);
        EXPECT_EQ(core_->GetDirectProxyCount(), 2);

        kiv::NameList names;
        EXPECT_EQ(core_->TrvsLineStart(names), 1);
        std::vector<std::string> lines;
        while (!names.IsEmpty()) lines.push_back(names.RemoveHead());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{"Backup", "Main"}));
        kiv::NameList proxy_names;
        EXPECT_EQ(core_->TrvsDirectProxyStart(proxy_names), 1);
        std::vector<std::string> proxies;
        while (!proxy_names.IsEmpty()) proxies.push_back(proxy_names.RemoveHead());
        std::sort(proxies.begin(), proxies.end());
        EXPECT_EQ(proxies, (std::vector<std::string>{"Left", "Right"}));

        core_->RemoveLine("BACKUP");
        core_->RemoveDirectProxySIP("lEFT");
        core_->RemoveLine("nobody");  // nothing
        EXPECT_EQ(core_->GetLineCount(), 1);
        EXPECT_EQ(core_->GetDirectProxyCount(), 1);
        EXPECT_EQ(core_->GetLineData("Backup", value), 0);
        EXPECT_EQ(core_->GetKivErrorCode(), 253);
        EXPECT_EQ(value, 0);
        // The name is free again.
        EXPECT_EQ(core_->AddDirectProxySIP("Left", "l", "pw", "r", "127.0.0.9", 5060, ""), 1);
    });
}

// A call to a direct proxy: From and To on the proxy's realm, sent to its
// ip:port; removed under another spelling while the call runs, the proxy's
// login still answers the call's challenge.
TEST_F(LineSIPTest, DialToADirectProxyGoesToItsAddressAndAnswersItsChallenge) {
    ASSERT_EQ(Start(), 1);
    thread_.Run([&] {
        ASSERT_EQ(core_->AddDirectProxySIP("Trunk", "trunk-login", kPassword, "trunk.example",
                                           "127.0.0.1", provider_.Port(), "8"),
                  1);
    });
    struct Case {
        const char* name;
        const char* caller_name;
        const char* from;  // without the tag
    } cases[] = {
        {"the caller's name", "Desk", "\"Desk\" <sip:100@trunk.example>"},
        {"no caller name: the caller id shows", "", "\"100\" <sip:100@trunk.example>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        thread_.Run([&] {
            id = core_->Router()->DialCallToDirect("TRUNK", c.caller_name, "100", "", "", "5551234",
                                                   30);
        });
        ASSERT_NE(id, -1);
        std::optional<std::string> invite;
        for (int i = 0; i < 4 && !invite; ++i) {
            auto m = provider_.Receive(milliseconds(3000));
            ASSERT_TRUE(m);
            if (m->rfind("INVITE ", 0) == 0) invite = m;
        }
        ASSERT_TRUE(invite);
        const std::string from = HeaderOf(*invite, "From");
        EXPECT_EQ(from.substr(0, from.find(";tag=")), c.from);
        EXPECT_EQ(HeaderOf(*invite, "To"), "\"5551234\" <sip:5551234@trunk.example>");
        EXPECT_EQ(invite->find(kPassword), std::string::npos);
        thread_.Run([&] {
            int32_t peer_type = 0;
            std::string peer;
            EXPECT_EQ(core_->Router()->GetCallPeer(id, peer_type, peer), 1);
            EXPECT_EQ(peer_type, 3003);
            EXPECT_EQ(peer, "Trunk");
            EXPECT_EQ(core_->Router()->Calls().GetCallCodecs(id), "8");
        });
        if (std::string(c.caller_name).empty()) {
            // Gone from the table; the call in progress goes on.
            thread_.Run([&] { core_->RemoveDirectProxySIP("tRUNK"); });
        }
        provider_.SendTo(port_, "SIP/2.0 401 Unauthorized\r\nVia: " + HeaderOf(*invite, "Via") +
                                    "\r\nFrom: " + HeaderOf(*invite, "From") +
                                    "\r\nTo: " + HeaderOf(*invite, "To") +
                                    ";tag=t1\r\nCall-ID: " + HeaderOf(*invite, "Call-ID") +
                                    "\r\nCSeq: " + HeaderOf(*invite, "CSeq") +
                                    "\r\nWWW-Authenticate: Digest realm=\"trunk.example\", "
                                    "nonce=\"tn\"\r\nContent-Length: 0\r\n\r\n");
        std::optional<std::string> again;
        for (int i = 0; i < 4 && !again; ++i) {
            auto m = provider_.Receive(milliseconds(3000));
            ASSERT_TRUE(m);
            if (m->rfind("INVITE ", 0) == 0) again = m;
        }
        ASSERT_TRUE(again);
        EXPECT_NE(HeaderOf(*again, "Authorization").find("username=\"trunk-login\""),
                  std::string::npos);
        EXPECT_EQ(again->find(kPassword), std::string::npos);
        thread_.Run([&] { core_->Router()->CloseCall(id); });
        while (provider_.Receive(milliseconds(200))) {
        }
    }
    int32_t refused = 0;
    int32_t code = 0;
    thread_.Run([&] {
        refused = core_->Router()->DialCallToDirect("Trunk", "", "1", "", "", "2", 30);
        code = core_->Router()->GetLastError();
    });
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(code, 253);
}

TEST_F(LineSIPTest, DialThroughALineGoesToItsProxyWithTheDialledNumber) {
    ASSERT_EQ(Start(), 1);
    ASSERT_EQ(AddLine("Main", ProviderProxy()), 1);
    int32_t id = -1;
    thread_.Run(
        [&] { id = core_->Router()->DialCallToLine("main", "Desk", "", "", "", "5551234", 30); });
    ASSERT_NE(id, -1);
    std::optional<std::string> invite;
    for (int i = 0; i < 4 && !invite; ++i) {
        auto m = provider_.Receive(milliseconds(3000));
        ASSERT_TRUE(m);
        if (m->rfind("INVITE ", 0) == 0) invite = m;
    }
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->substr(0, invite->find("\r\n")), "INVITE sip:5551234@example.org SIP/2.0");
    thread_.Run([&] {
        int32_t peer_type = 0;
        std::string peer;
        EXPECT_EQ(core_->Router()->GetCallPeer(id, peer_type, peer), 1);
        EXPECT_EQ(peer_type, 3002);
        EXPECT_EQ(peer, "Main");
        EXPECT_EQ(core_->Router()->Calls().GetCallCodecs(id), "8");
        core_->Router()->CloseCall(id);
        EXPECT_EQ(core_->Router()->DialCallToLine("nobody", "", "", "", "", "1", 30), -1);
        EXPECT_EQ(core_->Router()->GetLastError(), 253);
    });
}

}  // namespace
