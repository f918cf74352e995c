// The engine core raises its events into the kiv::EngineEventSink that
// Initialize gave it: here a recorder, with no API facade in the program. A
// phone on 127.0.0.1 registers with digest credentials; the sink hears of the
// request with the user's name and registration id, and answering with that
// id completes the registration.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine/features/SIPLayerExObject.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/Digest.h"
#include "tests/engine/features/RecordingEngineEventSink.h"
#include "tests/support/UdpPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

using kiv::test::HeaderOf;
using kiv::test::RaisedEvent;
using kiv::test::RecordingEngineEventSink;
using kiv::test::Replace;
using kiv::test::StatusOf;
using kiv::test::UdpPeer;
using kiv::test::WaitUntil;
using Args = std::vector<std::string>;

// Runs functions on a thread with the engine thread's reactor and stack.
class EngineThread : public CKivThreadUI {
  public:
    ~EngineThread() override { Stop(); }
    void OnThreadMessage(int32_t, void* first, void*) override {
        (*static_cast<std::function<void()>*>(first))();
    }
    void Run(std::function<void()> fn) { SendMsg(0, &fn, nullptr, true); }
};

// A quoted parameter of a challenge header ("" when absent).
std::string ParamOf(const std::string& header, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(header, m, std::regex(name + "=\"([^\"]*)\""))) return "";
    return m[1];
}

class CoreEventSinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(thread_.Start(32000000));
        ASSERT_NE(phone_.Port(), 0);
        thread_.Run([&] { core_ = std::make_unique<CSIPLayerExObject>(); });
    }
    void TearDown() override {
        thread_.Run([&] { core_.reset(); });
    }

    // Starts the core on a free port with the sink and adds alice.
    void Start(kiv::EngineEventSink* sink) {
        port_ = kiv::test::FreeUdpPort();
        int32_t started = 0;
        int32_t added = 0;
        thread_.Run([&] {
            started =
                core_->Initialize("", "127.0.0.1", port_, "", kiv::test::kEngineRtpPorts, sink);
            added = core_->AddUser("alice", "secret", "");
        });
        ASSERT_EQ(started, 1);
        ASSERT_EQ(added, 1);
    }

    std::string Uri() const { return "sip:127.0.0.1:" + std::to_string(port_); }

    void SendRegister(int cseq, const std::string& authorization) {
        std::string text =
            "REGISTER {uri} SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:{port};branch=z9hG4bK-sink-{cseq}-{port};rport\r\n"
            "Max-Forwards: 70\r\n"
            "From: <sip:alice@127.0.0.1>;tag=f{cseq}\r\n"
            "To: <sip:alice@127.0.0.1>\r\n"
            "Call-ID: sink-{port}@127.0.0.1\r\n"
            "CSeq: {cseq} REGISTER\r\n"
            "Contact: <sip:alice@127.0.0.1:{port}>\r\n"
            "User-Agent: test-phone\r\n"
            "Expires: 3600\r\n";
        if (!authorization.empty()) text += "Authorization: " + authorization + "\r\n";
        text += "Content-Length: 0\r\n\r\n";
        text = Replace(text, "{uri}", Uri());
        text = Replace(text, "{port}", std::to_string(phone_.Port()));
        text = Replace(text, "{cseq}", std::to_string(cseq));
        ASSERT_TRUE(phone_.SendTo(port_, text));
    }

    // The next answer other than 100 Trying.
    std::optional<std::string> FinalAnswer() {
        for (int i = 0; i < 3; ++i) {
            auto answer = phone_.Receive();
            if (!answer || StatusOf(*answer) != 100) return answer;
        }
        return std::nullopt;
    }

    // Registers alice with credentials over the 401's nonce, up to the point
    // where the host is asked: the sink's OnRegisterUser event.
    std::optional<RaisedEvent> RegisterUntilTheHostIsAsked(const RecordingEngineEventSink& sink) {
        SendRegister(1, "");
        const auto challenge = FinalAnswer();
        EXPECT_TRUE(challenge);
        if (!challenge || StatusOf(*challenge) != 401) return std::nullopt;
        const std::string header = HeaderOf(*challenge, "WWW-Authenticate");
        const std::string realm = ParamOf(header, "realm");
        const std::string nonce = ParamOf(header, "nonce");
        kiv::DigestHex response;
        kiv::DigestResponse("alice", "secret", "REGISTER", Uri().c_str(), realm.c_str(),
                            nonce.c_str(), response);
        SendRegister(2, "Digest username=\"alice\", realm=\"" + realm + "\", nonce=\"" + nonce +
                            "\", uri=\"" + Uri() + "\", response=\"" + response +
                            "\", algorithm=MD5");
        if (!WaitUntil([&] { return !sink.Of("OnRegisterUser").empty(); })) return std::nullopt;
        return sink.Of("OnRegisterUser").front();
    }

    EngineThread thread_;
    UdpPeer phone_;
    RecordingEngineEventSink sink_;
    std::unique_ptr<CSIPLayerExObject> core_;
    uint16_t port_ = 0;
};

TEST_F(CoreEventSinkTest, RegisterReachesTheSinkWhoseRegistrationIdCompletesIt) {
    Start(&sink_);
    const auto request = RegisterUntilTheHostIsAsked(sink_);
    ASSERT_TRUE(request);
    ASSERT_EQ(request->args.size(), 6u);
    EXPECT_EQ(request->args[0], "alice");
    EXPECT_EQ(request->args[2], "test-phone");
    EXPECT_EQ(request->args[3], "127.0.0.1");
    EXPECT_EQ(request->args[4], std::to_string(phone_.Port()));
    const std::string reg_id = request->args[5];

    int32_t authorised = 0;
    thread_.Run([&] { authorised = core_->AuthRegister(std::stoi(reg_id)); });
    EXPECT_EQ(authorised, 1);
    const auto answer = FinalAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(StatusOf(*answer), 200);
    ASSERT_TRUE(WaitUntil([&] { return !sink_.Of("OnRegisterUserSuccess").empty(); }));
    EXPECT_EQ(sink_.Of("OnRegisterUserSuccess").front().args,
              (Args{"alice", "127.0.0.1", std::to_string(phone_.Port()), reg_id}));
    EXPECT_EQ(sink_.Of("OnRegisterUser").size(), 1u);
    EXPECT_TRUE(sink_.Of("OnRegisterUserFailed").empty());
}

TEST_F(CoreEventSinkTest, InitializeAgainSendsEventsToTheNewSinkOnly) {
    RecordingEngineEventSink first;
    Start(&first);
    thread_.Run([&] { core_->UnInitialize(); });
    Start(&sink_);
    const auto request = RegisterUntilTheHostIsAsked(sink_);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->args[0], "alice");
    EXPECT_EQ(first.Count(), 0u);
}

}  // namespace
