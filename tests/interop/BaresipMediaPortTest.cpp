// The baresip phone the tests share binds its calls' media on a block of
// ports drawn and reserved as other test peers' media ports are, never on a
// port of baresip's own wide range: another program on the machine may still
// send RTP to such a port, and a second stream silences the phone's call.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/BaresipPhone.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::BaresipPhone;

// The audio port an SDP offer in a SIP message gives; -1 when it has none.
int OfferedAudioPort(const std::string& message) {
    const size_t at = message.find("\nm=audio ");
    if (at == std::string::npos) return -1;
    return std::stoi(message.substr(at + 9));
}

TEST(BaresipMediaPortTest, ACallOffersAPortOfThePhonesReservedBlock) {
    ASSERT_FALSE(kiv::test::FindProgram("baresip").empty())
        << "baresip comes with tools/install-deps";
    const std::string dir = kiv::test::MakeTempDir("kiv-baresip-media");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(kiv::test::MakeTone(dir + "/tone.wav", 1000));
    // The server the phone registers with and calls: it only listens.
    kiv::test::UdpPeer server;
    BaresipPhone phone;
    ASSERT_TRUE(
        phone.Start(dir + "/phone", "6158", "secret", server.Port(), dir + "/tone.wav", false));
    ASSERT_NE(phone.media, 0);
    ASSERT_TRUE(phone.Command("/dial sip:6159@127.0.0.1:" + std::to_string(server.Port())));
    int offered = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (offered == -1 && std::chrono::steady_clock::now() < until) {
        const std::optional<std::string> message = server.Receive(std::chrono::seconds(1));
        if (message && message->rfind("INVITE ", 0) == 0) offered = OfferedAudioPort(*message);
    }
    phone.process.Kill();
    ASSERT_NE(offered, -1) << phone.process.Output();
    // RTP on the block's even port, RTCP on the next.
    EXPECT_GE(offered, phone.media);
    EXPECT_LE(offered, phone.media + 2);
    EXPECT_EQ(offered % 2, 0);
}

}  // namespace
