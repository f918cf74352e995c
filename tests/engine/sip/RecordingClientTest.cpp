// The recording client's parts alone: the metadata writer (ids kept from the
// INVITE to the closing BYE, escaping of the far end's texts, the host's
// extension block as given) and the recording pairs against a media bridge
// that records what it is asked and can refuse the fork room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sip/RecordCallPoolREC.h"
#include "engine/sip/RecordingMetadata.h"
#include "engine/sip/SIPLayerObject.h"
#include "tests/support/SipLayerHarness.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

CRecordingMetadata Written(const std::string& extension = "") {
    CRecordingMetadata m;
    m.SetParties({"Ann <&> \"x\"", "sip:6158@example.org"}, {"8123", "sip:8123@example.org"});
    m.SetExtension(extension);
    return m;
}

TEST(RecordingMetadataTest, InvitePartIsFramedCompleteAndCarriesTheDefaultBlock) {
    CRecordingMetadata m = Written();
    const std::string part = m.BuildInvitePart();
    EXPECT_EQ(part.rfind("--unique-boundary-1\r\nContent-Type: application/rs-metadata+xml\r\n"
                         "Content-Disposition: recording-session\r\n\r\n<?xml",
                         0),
              0u)
        << part;
    EXPECT_NE(part.find("</recording>\r\n--unique-boundary-1--\r\n"), std::string::npos);
    EXPECT_NE(part.find("<datamode>complete</datamode>"), std::string::npos);
    EXPECT_EQ(Count(part, "<participant "), 2u);
    EXPECT_EQ(Count(part, "<stream "), 2u);
    EXPECT_EQ(Count(part, "<mode>separate</mode>"), 2u);
    EXPECT_NE(part.find(kiv::kCallingPartyNamespace), std::string::npos);
    EXPECT_NE(part.find("<apkt:callingParty>true</apkt:callingParty>"), std::string::npos);
    EXPECT_NE(part.find("<apkt:callingParty>false</apkt:callingParty>"), std::string::npos);
    EXPECT_NE(m.Label(0), m.Label(1));
    EXPECT_NE(m.StreamId(0), m.StreamId(1));
    EXPECT_NE(m.ParticipantId(0), m.ParticipantId(1));
}

TEST(RecordingMetadataTest, FarEndTextsAreEscapedAndTheHostsBlockIsWrittenAsGiven) {
    const std::string block = "<extensiondata xmlns:x=\"urn:x\"><x:t>a&amp;b</x:t></extensiondata>";
    CRecordingMetadata m = Written(block);
    const std::string part = m.BuildInvitePart();
    EXPECT_NE(part.find("<name>Ann &lt;&amp;&gt; &quot;x&quot;</name>"), std::string::npos) << part;
    EXPECT_EQ(part.find("Ann <&>"), std::string::npos);
    EXPECT_EQ(Count(part, block), 2u);
    EXPECT_EQ(part.find("callingParty"), std::string::npos);
}

TEST(RecordingMetadataTest, ClosingMetadataIsPartialWithTheSameIds) {
    CRecordingMetadata m = Written();
    m.BuildInvitePart();
    const std::string session = m.SessionId();
    const std::string streams[2] = {m.StreamId(0), m.StreamId(1)};
    const std::string closing = m.BuildClosing();
    EXPECT_EQ(closing.rfind("<?xml", 0), 0u) << "no part framing";
    EXPECT_EQ(closing.find("unique-boundary"), std::string::npos);
    EXPECT_NE(closing.find("<datamode>partial</datamode>"), std::string::npos);
    EXPECT_NE(closing.find("<session id=\"" + session + "\"><disassociate-time>"),
              std::string::npos);
    EXPECT_EQ(closing.find("extensiondata"), std::string::npos);
    for (const std::string& id : streams) {
        SCOPED_TRACE(id);
        EXPECT_NE(closing.find("<stream id=\"" + id + "\""), std::string::npos);
        EXPECT_NE(closing.find("<send>" + id + "</send>"), std::string::npos);
    }
    EXPECT_EQ(m.SessionId(), session);
}

TEST(RecordingMetadataTest, EveryRecordingGetsNewIds) {
    CRecordingMetadata a = Written();
    CRecordingMetadata b = Written();
    a.BuildInvitePart();
    b.BuildInvitePart();
    EXPECT_NE(a.SessionId(), b.SessionId());
    EXPECT_EQ(a.SessionId().substr(a.SessionId().size() - 2), "==");
    a.Reset();
    EXPECT_TRUE(a.SessionId().empty());
}

// ---- the pairs ----

struct FakeBridge : kiv::SipMediaBridge {
    int32_t Start(int32_t, const char*, int32_t) override { return 0; }
    void Stop() override {}
    void ReleaseCallMedia(int32_t) override {}
    void SuspendMediaChecks(int32_t) override {}
    void ResumeMediaChecks(int32_t) override {}
    int32_t GetErrorCode() const override { return 250; }
    int32_t OpenRoom() override { return refuse_room ? -1 : next_room++; }
    void CloseRoom(int32_t room) override { closed_rooms.push_back(room); }
    bool AddCallToRoom(int32_t, int32_t, int32_t voice_type) override { return voice_type == 100; }
    bool LinkRecordingLeg(bool link, int32_t recorded, int32_t leg) override {
        links.push_back((link ? "+" : "-") + std::to_string(recorded) + ":" + std::to_string(leg));
        return true;
    }
    bool refuse_room = false;
    int32_t next_room = 70;
    std::vector<int32_t> closed_rooms;
    std::vector<std::string> links;
};

struct FakeContext : kiv::SipServiceContext {
    void SendToAddress(const char*, uint32_t, uint16_t) override {}
    void SendToHost(const char*, const char*, int32_t) override {}
    const std::string& GetDomainRealm() const override { return realm; }
    uint32_t ResolveHost(const char*) override { return 0; }
    bool ChooseLocalAddress(uint32_t, kiv::SipLocalAddress&) override { return false; }
    const CUserObject* FindUser(const char*) override { return nullptr; }
    bool LineProxy(int32_t, std::string&) override { return false; }
    kiv::SipMediaBridge* MediaBridge() override { return &bridge; }
    std::string realm = "example.org";
    FakeBridge bridge;
};

class RecordingPairsTest : public ::testing::Test {
  protected:
    FakeContext context_;
    std::vector<int32_t> closed_;
    CRecordCallPoolREC pairs_{context_, [this](int32_t leg) { closed_.push_back(leg); }};
};

TEST_F(RecordingPairsTest, PairingForksAndConnectingAgainEndsTheOldLeg) {
    ASSERT_EQ(pairs_.Pair(1, 10), 0);
    EXPECT_EQ(pairs_.RecordedCallOf(10), 1);
    EXPECT_EQ(pairs_.LegOf(1), 10);
    ASSERT_EQ(pairs_.Pair(1, 11), 0);
    EXPECT_EQ(closed_, std::vector<int32_t>{10});
    EXPECT_EQ(pairs_.RecordedCallOf(10), -1);
    EXPECT_EQ(pairs_.RecordedCallOf(11), 1);
    EXPECT_EQ(context_.bridge.links, (std::vector<std::string>{"+1:10", "-1:10", "+1:11"}));
    EXPECT_EQ(context_.bridge.closed_rooms, std::vector<int32_t>{70});
}

TEST_F(RecordingPairsTest, NoForkRoomPairsNothing) {
    context_.bridge.refuse_room = true;
    EXPECT_EQ(pairs_.Pair(1, 10), 250);
    EXPECT_EQ(pairs_.GetCount(), 0);
    EXPECT_EQ(pairs_.RecordedCallOf(10), -1);
    EXPECT_TRUE(context_.bridge.links.empty());
}

TEST_F(RecordingPairsTest, HowAPairEnds) {
    struct Case {
        const char* what;
        void (*end)(CRecordCallPoolREC&);
        bool pair_left;
        std::vector<int32_t> closed;
    };
    const Case cases[] = {
        {"the host closes the recorded call",
         [](CRecordCallPoolREC& p) { p.OnCallClosed(1); },
         false,
         {10}},
        {"the host closes the leg", [](CRecordCallPoolREC& p) { p.OnCallClosed(10); }, false, {10}},
        {"the leg fails", [](CRecordCallPoolREC& p) { p.Dissolve(10); }, false, {10}},
        {"the leg object goes", [](CRecordCallPoolREC& p) { p.OnCallRemoved(10); }, false, {10}},
        {"the server hangs up", [](CRecordCallPoolREC& p) { p.OnLegHungup(10); }, true, {10}},
        {"another call closes", [](CRecordCallPoolREC& p) { p.OnCallClosed(2); }, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closed_.clear();
        pairs_.Clear();
        ASSERT_EQ(pairs_.Pair(1, 10), 0);
        c.end(pairs_);
        EXPECT_EQ(pairs_.RecordedCallOf(10) == 1, c.pair_left);
        EXPECT_EQ(closed_, c.closed);
    }
}

}  // namespace

namespace {

// The layer's recording operations on a call it does not know: 222, and no
// leg is dialled.
TEST(RecordingLayerTest, UnknownRecordedCallIsRefusedWith222) {
    kiv::test::SipLayerHarness harness;
    ASSERT_TRUE(harness.Start());
    harness.Run([&] {
        kiv::test::ScriptedSipSink& lib = harness.Sink();
        struct Case {
            const char* what;
            bool (*call)(kiv::test::ScriptedSipSink&);
        };
        const Case cases[] = {
            {"user",
             [](kiv::test::ScriptedSipSink& l) {
                 return l.ConnectToServerRECUser(4242, "rec", "", "1", "2", "", 30);
             }},
            {"line",
             [](kiv::test::ScriptedSipSink& l) {
                 return l.ConnectToServerRECLine(4242, 1, "", "1", "2", "", 30);
             }},
            {"address",
             [](kiv::test::ScriptedSipSink& l) {
                 return l.ConnectToServerRECURI(4242, "sip:a@127.0.0.1", "sip:b@127.0.0.1",
                                                "127.0.0.1:5060", "", "", "", 30);
             }},
            {"extension data",
             [](kiv::test::ScriptedSipSink& l) { return l.SetExtDataREC(4242, "<x/>"); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            lib.GetLayerObject()->SetErrorCode(0);
            EXPECT_FALSE(c.call(lib));
            EXPECT_EQ(lib.GetErrorCode(), 222);
        }
        EXPECT_EQ(lib.GetCallCount(), 0);
    });
}

}  // namespace
