// The SDP writer and reader of calls: the exact text of offers, the session
// id and version, and what is read from a peer's SDP, as tables of cases.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/ilbc/IlbcCore.h"
#include "engine/sip/PacketBuildSDP.h"
#include "engine/sip/SIPGlobals.h"
#include "engine/sip/SIPMessage.h"
#include "tests/engine/media/TestILbcCore.h"

namespace {

using kiv::SipArena;

std::vector<std::string> Lines(const char* text) {
    std::vector<std::string> lines;
    if (!text) return lines;
    std::string all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(all.substr(start) + "<no CRLF>");
            break;
        }
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

CAudioCodecList Audio(const std::string& digits) {
    CAudioCodecList list;
    list.SetFromDigitString(digits);
    return list;
}

CVideoCodecList Video(const std::string& digits) {
    CVideoCodecList list;
    list.SetFromDigitString(digits);
    return list;
}

// "codec/payload type" of every entry, in order.
std::string Describe(const CAudioCodecList& list) {
    std::ostringstream out;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        int32_t codec = -1;
        int32_t type = -1;
        list.GetAt(i, &codec, &type);
        out << (i ? " " : "") << CAudioCodecList::GetCodecName(codec) << "/" << type;
    }
    return out.str();
}

// A call's SDP side with an arena per operation; the session name and the
// process-wide session counter are put back afterwards.
class PacketBuildSDPTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_name_ = kiv::SessionNameSDP();
        saved_counter_ = CPacketBuildSDP::GetSessionCounter();
        kiv::SetSessionNameSDP("Zentrav");
    }
    void TearDown() override {
        kiv::SetSessionNameSDP(saved_name_.c_str());
        CPacketBuildSDP::SetSessionCounter(saved_counter_);
    }

    struct Offer {
        const char* user = "";
        const char* direction = "sendrecv";
        const char* address = "192.0.2.10";
        int32_t audio_port = 4000;
        int32_t video_port = -1;
        std::string audio = "4";
        std::string video = "";
    };

    // The text of an offer, or "(failed)".
    std::string Write(CPacketBuildSDP& sdp, const Offer& o) {
        auto arena = std::make_unique<SipArena>();
        const char* text = sdp.BuildSDP(o.user, o.direction, o.address, o.address, o.audio_port,
                                        o.video_port, Audio(o.audio), Video(o.video), *arena);
        return text ? text : "(failed)";
    }

    std::string saved_name_;
    uint32_t saved_counter_ = 0;
};

TEST_F(PacketBuildSDPTest, AG729OfferIsWrittenLineByLine) {
    CPacketBuildSDP sdp;
    const std::string text = Write(sdp, Offer{});
    const std::string id = sdp.GetSessionId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Lines(text.c_str()), (std::vector<std::string>{
                                       "v=0",
                                       "o=- " + id + " " + id + " IN IP4 192.0.2.10",
                                       "s=Zentrav",
                                       "c=IN IP4 192.0.2.10",
                                       "t=0 0",
                                       "m=audio 4000 RTP/AVP 18 101",
                                       "a=rtpmap:18 G729/8000",
                                       "a=fmtp:18 annexb=no",
                                       "a=rtpmap:101 telephone-event/8000",
                                       "a=fmtp:101 0-16",
                                       "a=sendrecv",
                                   }));
}

TEST_F(PacketBuildSDPTest, EveryCodecGetsItsRtpmapInListOrder) {
    struct Case {
        std::string audio;
        const char* direction;
        const char* user;
        std::vector<std::string> media;  // from the m= line on
    } cases[] = {
        {"32",
         "sendonly",
         "alice",
         {"m=audio 4000 RTP/AVP 0 8 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
          "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-16", "a=sendonly"}},
        {"04",
         "recvonly",
         "",
         {"m=audio 4000 RTP/AVP 3 18 101", "a=rtpmap:3 GSM/8000", "a=rtpmap:18 G729/8000",
          "a=fmtp:18 annexb=no", "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-16",
          "a=recvonly"}},
        // No direction: no direction line.
        {"2",
         "",
         "",
         {"m=audio 4000 RTP/AVP 8 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:101 telephone-event/8000",
          "a=fmtp:101 0-16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        CPacketBuildSDP sdp;
        Offer offer;
        offer.audio = c.audio;
        offer.direction = c.direction;
        offer.user = c.user;
        const std::vector<std::string> lines = Lines(Write(sdp, offer).c_str());
        ASSERT_EQ(lines.size(), 5 + c.media.size());
        EXPECT_EQ(lines[1].rfind(std::string("o=") + (*c.user ? c.user : "-") + " ", 0), 0u)
            << lines[1];
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), c.media);
    }
}

TEST_F(PacketBuildSDPTest, VideoIsWrittenOnlyWithAPortAndCodecs) {
    struct Case {
        const char* name;
        int32_t video_port;
        std::string video;
        std::vector<std::string> video_lines;
    } cases[] = {
        {"port -1", -1, "2", {}},
        {"no codec", 5002, "9", {}},
        {"VP8", 5002, "2", {"m=video 5002 RTP/AVP 96", "a=rtpmap:96 VP8/90000", "a=sendrecv"}},
        {"the default list, H263 kinds with their sizes",
         5002,
         "",
         {"m=video 5002 RTP/AVP 96 99 115 34", "a=rtpmap:96 VP8/90000", "a=rtpmap:99 H264/90000",
          "a=rtpmap:115 H263-1998/90000", "a=fmtp:115 CIF=1;QCIF=1;SQCIF=1",
          "a=rtpmap:34 H263/90000", "a=fmtp:34 CIF=1;QCIF=1;SQCIF=1", "a=sendrecv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPacketBuildSDP sdp;
        Offer offer;
        offer.audio = "3";
        offer.video_port = c.video_port;
        offer.video = c.video;
        const std::vector<std::string> lines = Lines(Write(sdp, offer).c_str());
        // v o s c t, then four audio lines (m, rtpmap, two telephone-event lines, direction).
        ASSERT_GE(lines.size(), 10u);
        EXPECT_EQ(lines[5], "m=audio 4000 RTP/AVP 0 101");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()), c.video_lines);
    }
}

TEST_F(PacketBuildSDPTest, TheRecordingFormHasTwoLabelledAudioLinesWithoutTelephoneEvents) {
    CPacketBuildSDP sdp;
    auto arena = std::make_unique<SipArena>();
    const char* text =
        sdp.BuildSDPRecording("in", "out", "rec", "sendonly", "192.0.2.10", "192.0.2.11", 4000,
                              4002, -1, Audio("43"), Video(""), *arena);
    ASSERT_NE(text, nullptr);
    const std::string id = sdp.GetSessionId();
    EXPECT_EQ(Lines(text), (std::vector<std::string>{
                               "v=0",
                               "o=rec " + id + " " + id + " IN IP4 192.0.2.11",
                               "s=Zentrav",
                               "c=IN IP4 192.0.2.10",
                               "t=0 0",
                               "m=audio 4000 RTP/AVP 18 0",
                               "a=rtpmap:18 G729/8000",
                               "a=fmtp:18 annexb=no",
                               "a=rtpmap:0 PCMU/8000",
                               "a=sendonly",
                               "a=label:in",
                               "m=audio 4002 RTP/AVP 18 0",
                               "a=rtpmap:18 G729/8000",
                               "a=fmtp:18 annexb=no",
                               "a=rtpmap:0 PCMU/8000",
                               "a=sendonly",
                               "a=label:out",
                           }));
    // An empty label writes no label line.
    CPacketBuildSDP other;
    const char* unlabelled =
        other.BuildSDPRecording("", nullptr, "", "", "192.0.2.10", "192.0.2.10", 4000, 4002, -1,
                                Audio("3"), Video(""), *arena);
    ASSERT_NE(unlabelled, nullptr);
    EXPECT_EQ(std::string(unlabelled).find("label"), std::string::npos);
}

TEST_F(PacketBuildSDPTest, TheVersionStartsAtTheSessionIdAndRisesWithEachChange) {
    CPacketBuildSDP sdp;
    EXPECT_EQ(sdp.GetSessionId(), "");
    Offer offer;
    Write(sdp, offer);
    const std::string id = sdp.GetSessionId();
    ASSERT_FALSE(id.empty());
    const uint64_t first = std::stoull(id);
    EXPECT_EQ(sdp.GetVersion(), id);

    struct Step {
        const char* what;
        Offer offer;
        uint64_t version;  // above the session id
    };
    Offer moved = offer;
    moved.audio_port = 4010;
    Offer recoded = moved;
    recoded.audio = "34";
    Offer renamed = recoded;  // the origin user is not part of the comparison
    renamed.user = "bob";
    Offer held = recoded;
    held.direction = "sendonly";
    const Step steps[] = {
        {"the same offer again", offer, 0},    {"another port", moved, 1},
        {"the same again", moved, 1},          {"another codec list", recoded, 2},
        {"another origin user", renamed, 2},   {"another direction", held, 3},
        {"back to the first offer", offer, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<std::string> lines = Lines(Write(sdp, step.offer).c_str());
        ASSERT_GE(lines.size(), 2u);
        const std::string version = std::to_string(first + step.version);
        EXPECT_EQ(sdp.GetSessionId(), id);
        EXPECT_EQ(sdp.GetVersion(), version);
        EXPECT_EQ(lines[1], std::string("o=") + (*step.offer.user ? step.offer.user : "-") + " " +
                                id + " " + version + " IN IP4 192.0.2.10");
    }
}

TEST_F(PacketBuildSDPTest, SessionIdsComeFromTheWrappingProcessCounter) {
    struct Case {
        uint32_t counter;
        uint32_t next;
    } cases[] = {
        {10, 11}, {41, 42}, {429493, 429494}, {429494, 10}, {0, 10}, {8, 10}, {9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        CPacketBuildSDP::SetSessionCounter(c.counter);
        CPacketBuildSDP sdp;
        Write(sdp, Offer{});
        EXPECT_EQ(CPacketBuildSDP::GetSessionCounter(), c.next);
        const std::string prefix = std::to_string(c.next);
        const std::string id = sdp.GetSessionId();
        ASSERT_EQ(id.size(), prefix.size() + 4) << id;
        EXPECT_EQ(id.substr(0, prefix.size()), prefix);
        for (char digit : id.substr(prefix.size())) {
            EXPECT_TRUE(digit >= '0' && digit <= '8') << id;
        }
        // The id is made once per call: the next SDP keeps it, the counter stays.
        Write(sdp, Offer{});
        EXPECT_EQ(sdp.GetSessionId(), id);
        EXPECT_EQ(CPacketBuildSDP::GetSessionCounter(), c.next);
    }
}

TEST_F(PacketBuildSDPTest, TextsThatWouldBreakTheirLineFailTheWrite) {
    struct Case {
        const char* what;
        Offer offer;
    };
    Offer user, address, direction, port, video_port;
    user.user = "a\r\nm=audio 9 RTP/AVP 0";
    address.address = "192.0.2.1\nb=AS:1";
    direction.direction = "sendrecv\r\na=x";
    port.audio_port = 70000;
    video_port.video_port = -5;
    const Case cases[] = {{"origin user", user},
                          {"address", address},
                          {"direction", direction},
                          {"audio port", port},
                          {"video port", video_port}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPacketBuildSDP sdp;
        EXPECT_EQ(Write(sdp, c.offer), "(failed)");
    }
    kiv::SetSessionNameSDP("x\r\ny");
    CPacketBuildSDP sdp;
    EXPECT_EQ(Write(sdp, Offer{}), "(failed)");
}

// ---- reading ----

// An SDP body from its lines.
std::string Body(const std::vector<std::string>& lines) {
    return Join(lines);
}

const std::vector<std::string> kHead = {"v=0", "o=peer 1 1 IN IP4 198.51.100.7", "s=-",
                                        "c=IN IP4 198.51.100.7", "t=0 0"};

std::string PeerSdp(const std::vector<std::string>& media) {
    std::vector<std::string> lines = kHead;
    lines.insert(lines.end(), media.begin(), media.end());
    return Body(lines);
}

struct AudioCase {
    const char* what;
    std::string body;
    std::string codecs;  // Describe() of the list
    int32_t event_type;
};

void CheckAudioCases(const std::vector<AudioCase>& cases) {
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto arena = std::make_unique<SipArena>();
        CPacketBuildSDP sdp;
        auto parse = sdp.ParseSDP(c.body.c_str(), *arena);
        ASSERT_TRUE(parse);
        CAudioCodecList list;
        list.Add(kiv::kCodecGSM, 3);  // replaced by what is read
        EXPECT_EQ(sdp.ReadAudioCodecList(0, list), c.event_type);
        EXPECT_EQ(Describe(list), c.codecs);
    }
}

TEST(PacketBuildSDPReadTest, AudioCodecsAreReadInTheOrderOfTheMediaLine) {
    CheckAudioCases({
        {"static payload types without rtpmap", PeerSdp({"m=audio 5000 RTP/AVP 0 8"}),
         "PCMU/0 PCMA/8", -1},
        {"the m= line decides the order", PeerSdp({"m=audio 5000 RTP/AVP 8 3 0 18"}),
         "PCMA/8 GSM/3 PCMU/0 G729/18", -1},
        {"telephone events after the codecs",
         PeerSdp({"m=audio 5000 RTP/AVP 18 101", "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no",
                  "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-16", "a=sendrecv"}),
         "G729/18", 101},
        {"a static codec under another number keeps its static one",
         PeerSdp({"m=audio 5000 RTP/AVP 96 18", "a=rtpmap:96 G729/8000"}), "G729/18", -1},
        {"names in any case",
         PeerSdp({"m=audio 5000 RTP/AVP 8 96", "a=RTPMAP:8 pcma/8000",
                  "a=rtpmap:96 TELEPHONE-EVENT/8000"}),
         "PCMA/8", 96},
        {"unknown payloads are skipped",
         PeerSdp({"m=audio 5000 RTP/AVP 9 0 97", "a=rtpmap:97 opus/48000/2"}), "PCMU/0", -1},
        {"numbers outside 0..127 and malformed ones are skipped",
         PeerSdp({"m=audio 5000 RTP/AVP 300 -1 x8 08a 4294967296 8",
                  "a=rtpmap:300 telephone-event/8000", "a=rtpmap:4294967296 GSM/8000"}),
         "PCMA/8", -1},
        {"leading text before v= is ignored",
         "garbage\r\nX: y\r\n" + PeerSdp({"m=audio 5000 RTP/AVP 3"}), "GSM/3", -1},
    });
}

// iLBC is read with the rtpmap's number when an iLBC core is installed (the
// media engine installs ours when it opens); in a process without a core the
// codec list refuses it, so an offer of it yields nothing.
TEST(PacketBuildSDPReadTest, ILbcTakesItsPayloadTypeFromTheRtpmap) {
    const std::string offer = PeerSdp({"m=audio 5000 RTP/AVP 97 101", "a=rtpmap:97 iLBC/8000",
                                       "a=fmtp:97 mode=30", "a=rtpmap:101 telephone-event/8000"});
    {
        kiv::test::ScopedILbcCore no_core(nullptr);
        CheckAudioCases({{"no iLBC core: not taken", offer, "", 101}});
    }
    kiv::test::ScopedILbcCore core(&kiv::ilbc::Core());
    CheckAudioCases({{"with our iLBC core", offer, "iLBC/97", 101}});
}

// An offer of iLBC on 97 meets our default list (iLBC on 98): the answer
// carries iLBC on the offer's 97.
TEST_F(PacketBuildSDPTest, AnILbcOfferOn97IsAnsweredOn97) {
    kiv::test::ScopedILbcCore core(&kiv::ilbc::Core());
    const std::string offer =
        PeerSdp({"m=audio 5000 RTP/AVP 97 0 101", "a=rtpmap:97 iLBC/8000", "a=fmtp:97 mode=30",
                 "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000"});
    auto arena = std::make_unique<SipArena>();
    CPacketBuildSDP reader;
    auto parse = reader.ParseSDP(offer.c_str(), *arena);
    ASSERT_TRUE(parse);
    CAudioCodecList theirs;
    ASSERT_EQ(reader.ReadAudioCodecList(0, theirs), 101);
    CAudioCodecList ours;
    ours.SetDefault();
    ours.IntersectWith(theirs);
    EXPECT_EQ(Describe(ours), "iLBC/97 PCMU/0");
    CPacketBuildSDP sdp;
    const char* text =
        sdp.BuildSDP("", "sendrecv", "192.0.2.10", "192.0.2.10", 4000, -1, ours, Video(""), *arena);
    ASSERT_NE(text, nullptr);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[5], "m=audio 4000 RTP/AVP 97 0 101");
    EXPECT_EQ(lines[6], "a=rtpmap:97 iLBC/8000");
}

TEST(PacketBuildSDPReadTest, ATelephoneEventRtpmapEndsTheRtpmapScan) {
    kiv::test::ScopedTestILbcCore core;  // so that iLBC could be taken at all
    CheckAudioCases({
        {"rtpmaps after the telephone events are not read",
         PeerSdp({"m=audio 5000 RTP/AVP 97 0 101", "a=rtpmap:101 telephone-event/8000",
                  "a=rtpmap:97 iLBC/8000", "a=rtpmap:0 PCMU/8000"}),
         "PCMU/0", 101},
        {"the same rtpmaps before them are",
         PeerSdp({"m=audio 5000 RTP/AVP 97 0 101", "a=rtpmap:97 iLBC/8000", "a=rtpmap:0 PCMU/8000",
                  "a=rtpmap:101 telephone-event/8000"}),
         "iLBC/97 PCMU/0", 101},
    });
}

// A peer may offer telephone events at several rates, each on its own
// payload type; the events this side sends are 8000-Hz ones, so the payload
// type read is the 8000-Hz one wherever it stands, and rtpmaps of events at
// other rates neither give it nor end the scan.
TEST(PacketBuildSDPReadTest, TheTelephoneEventPayloadTypeIsTheOneAt8000Hz) {
    kiv::test::ScopedTestILbcCore core;
    CheckAudioCases({
        {"48000, 16000 and 8000 Hz, the 8000-Hz one last",
         PeerSdp({"m=audio 5000 RTP/AVP 96 0 8 101 99 100", "a=rtpmap:96 opus/48000/2",
                  "a=rtpmap:101 telephone-event/48000", "a=rtpmap:99 telephone-event/16000",
                  "a=rtpmap:100 telephone-event/8000", "a=fmtp:100 0-16"}),
         "PCMU/0 PCMA/8", 100},
        {"codecs named after events at another rate are still read",
         PeerSdp({"m=audio 5000 RTP/AVP 97 101 102", "a=rtpmap:101 telephone-event/48000",
                  "a=rtpmap:97 iLBC/8000", "a=rtpmap:102 telephone-event/8000"}),
         "iLBC/97", 102},
        {"events at other rates only",
         PeerSdp({"m=audio 5000 RTP/AVP 0 101 99", "a=rtpmap:101 telephone-event/48000",
                  "a=rtpmap:99 telephone-event/16000"}),
         "PCMU/0", -1},
        {"a channel count after the rate",
         PeerSdp({"m=audio 5000 RTP/AVP 8 110", "a=rtpmap:110 telephone-event/8000/1"}), "PCMA/8",
         110},
        {"a rate that only begins with 8000",
         PeerSdp({"m=audio 5000 RTP/AVP 8 110", "a=rtpmap:110 telephone-event/80000"}), "PCMA/8",
         -1},
    });
}

TEST(PacketBuildSDPReadTest, PortsDirectionAndAddressOfTheChosenMediaLine) {
    const std::string body = Body({
        "v=0",
        "o=peer 1 1 IN IP4 198.51.100.7",
        "s=-",
        "t=0 0",
        "a=sendonly",  // session level: not a medium's direction
        "m=AUDIO 5000 RTP/AVP 0",
        "c=IN IP4 198.51.100.20",
        "a=SendOnly",
        "m=video 5002 RTP/AVP 96",
        "a=rtpmap:96 VP8/90000",
        "a=recvonly",
        "m=audio 5004 RTP/AVP 8",
        "a=inactive",
        "a=sendrecv",
        "m=audio 99999 RTP/AVP 3",
    });
    auto arena = std::make_unique<SipArena>();
    CPacketBuildSDP sdp;
    auto parse = sdp.ParseSDP(body.c_str(), *arena);
    ASSERT_TRUE(parse);
    EXPECT_EQ(sdp.GetConnectionAddress(), "198.51.100.20");  // no session-level c=
    struct Case {
        int32_t count;
        int32_t audio_port;
        const char* direction;
    } cases[] = {
        {0, 5000, "sendonly"}, {1, 5004, "inactive"}, {2, -1, ""}, {3, -1, ""}, {-1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(sdp.GetAudioPort(c.count), c.audio_port);
        EXPECT_EQ(sdp.GetAudioDirection(c.count), c.direction);
    }
    EXPECT_TRUE(sdp.IsAudioSendOnly());
    EXPECT_EQ(sdp.GetVideoPort(0), 5002);
    EXPECT_EQ(sdp.GetVideoPort(1), -1);
    // The second audio m-line has its own codecs; a third one none at all.
    CAudioCodecList list;
    EXPECT_EQ(sdp.ReadAudioCodecList(1, list), -1);
    EXPECT_EQ(Describe(list), "PCMA/8");
    list.Add(kiv::kCodecGSM, 3);
    EXPECT_EQ(sdp.ReadAudioCodecList(3, list), -1);
    EXPECT_EQ(Describe(list), "PCMA/8 GSM/3");  // untouched
}

TEST(PacketBuildSDPReadTest, VideoCodecsWithTheirPictureSizes) {
    const std::string body = PeerSdp({
        "m=audio 5000 RTP/AVP 0",
        "m=video 5002 RTP/AVP 115 34 99",
        "a=rtpmap:115 H263-1998/90000",
        "a=fmtp:115 CIF=1; QCIF=1",
        "a=rtpmap:34 H263/90000",
        "a=fmtp:1150 SQCIF=1",  // holds "115" but is not its fmtp
        "a=rtpmap:99 H264/90000",
    });
    auto arena = std::make_unique<SipArena>();
    CPacketBuildSDP sdp;
    auto parse = sdp.ParseSDP(body.c_str(), *arena);
    ASSERT_TRUE(parse);
    CVideoCodecList list;
    list.SetFromDigitString("2");  // replaced
    sdp.ReadVideoCodecList(list);
    EXPECT_EQ(list.ToDigitString(), "103");
    int32_t type = -1;
    EXPECT_TRUE(list.GetPayloadType(1, &type));
    EXPECT_EQ(type, 115);
    EXPECT_EQ(list.GetFmtp(1), "115 CIF=1;QCIF=1");
    EXPECT_EQ(list.GetFmtp(0), "");
    EXPECT_EQ(list.GetFmtp(3), "");

    // Without a video m-line the list stays as it was.
    const std::string audio_only = PeerSdp({"m=audio 5000 RTP/AVP 0"});
    auto parse2 = sdp.ParseSDP(audio_only.c_str(), *arena);
    ASSERT_TRUE(parse2);
    sdp.ReadVideoCodecList(list);
    EXPECT_EQ(list.ToDigitString(), "103");
}

TEST(PacketBuildSDPReadTest, TextsThatAreNotSdpDoNotParse) {
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"null", nullptr},
        {"empty", ""},
        {"no v= at all", "hello\r\nworld\r\n"},
        {"v= but nothing of an SDP", "xxv=\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto arena = std::make_unique<SipArena>();
        CPacketBuildSDP sdp;
        auto parse = sdp.ParseSDP(c.text, *arena);
        EXPECT_FALSE(parse);
        EXPECT_EQ(sdp.GetAudioPort(0), -1);
        EXPECT_EQ(sdp.GetConnectionAddress(), "");
    }
}

TEST(PacketBuildSDPReadTest, AParseIsReadOnlyWhileItLives) {
    auto arena = std::make_unique<SipArena>();
    CPacketBuildSDP sdp;
    const std::string first = PeerSdp({"m=audio 5000 RTP/AVP 0"});
    const std::string second = PeerSdp({"m=audio 6000 RTP/AVP 8"});
    {
        auto parse = sdp.ParseSDP(first.c_str(), *arena);
        ASSERT_TRUE(parse);
        EXPECT_EQ(sdp.GetAudioPort(0), 5000);
        EXPECT_EQ(arena->BoundUsers(), 1);
        {
            // A later parse replaces it; letting go of the earlier one keeps the later.
            auto replaced = std::move(parse);
            auto later = sdp.ParseSDP(second.c_str(), *arena);
            ASSERT_TRUE(later);
            EXPECT_EQ(arena->BoundUsers(), 1);
            { auto gone = std::move(replaced); }
            EXPECT_EQ(sdp.GetAudioPort(0), 6000);
        }
        EXPECT_EQ(sdp.GetAudioPort(0), -1);
    }
    EXPECT_EQ(arena->BoundUsers(), 0);
}

TEST_F(PacketBuildSDPTest, WhatIsWrittenReadsBack) {
    CPacketBuildSDP writer;
    Offer offer;
    offer.audio = "043";
    offer.direction = "recvonly";
    offer.video_port = 5002;
    offer.video = "";
    const std::string text = Write(writer, offer);
    auto arena = std::make_unique<SipArena>();
    CPacketBuildSDP reader;
    auto parse = reader.ParseSDP(text.c_str(), *arena);
    ASSERT_TRUE(parse);
    CAudioCodecList audio;
    EXPECT_EQ(reader.ReadAudioCodecList(0, audio), 101);
    EXPECT_EQ(Describe(audio), "GSM/3 G729/18 PCMU/0");
    EXPECT_EQ(reader.GetAudioPort(0), 4000);
    EXPECT_EQ(reader.GetVideoPort(0), 5002);
    EXPECT_EQ(reader.GetAudioDirection(0), "recvonly");
    EXPECT_EQ(reader.GetConnectionAddress(), "192.0.2.10");
    CVideoCodecList video;
    reader.ReadVideoCodecList(video);
    EXPECT_EQ(video.ToDigitString(), "2310");
    EXPECT_EQ(video.GetFmtp(0), "34 CIF=1;QCIF=1;SQCIF=1");
}

// ---- the message toolkit's reading of a body ----

TEST(SIPMessageAudioCodecsTest, TheFirstBodyIsReadAsSdp) {
    const std::string head =
        "INVITE sip:a@192.0.2.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 198.51.100.7;branch=z9hG4bK1\r\n"
        "From: <sip:b@h>;tag=1\r\nTo: <sip:a@h>\r\nCall-ID: sdp-1\r\nCSeq: 1 INVITE\r\n";
    const std::string sdp = PeerSdp({"m=audio 5000 RTP/AVP 8 0", "m=audio 5002 RTP/AVP 18"});
    struct Case {
        const char* what;
        std::string message;
        int32_t index;
        bool ok;
        std::string codecs;
    } cases[] = {
        {"the first audio medium",
         head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
             "\r\n\r\n" + sdp,
         0, true, "PCMA/8 PCMU/0"},
        {"the second one",
         head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
             "\r\n\r\n" + sdp,
         1, true, "G729/18"},
        {"a medium that is not there leaves the list",
         head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
             "\r\n\r\n" + sdp,
         2, true, "GSM/3"},
        {"no body", head + "Content-Length: 0\r\n\r\n", 0, false, "GSM/3"},
        {"a body that is not SDP", head + "Content-Length: 5\r\n\r\nhello", 0, false, "GSM/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto arena = std::make_unique<SipArena>();
        CSIPMessage message;
        ASSERT_TRUE(message.Parse(c.message.c_str(), *arena));
        CAudioCodecList list;
        list.Add(kiv::kCodecGSM, 3);
        EXPECT_EQ(message.GetAudioCodecs(c.index, list), c.ok);
        EXPECT_EQ(Describe(list), c.codecs);
    }
}

}  // namespace
