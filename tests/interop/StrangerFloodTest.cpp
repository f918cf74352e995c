// Floods of MESSAGE and SUBSCRIBE requests from a stranger (no registered
// user, no line, no direct proxy the host names), 70,000 of each from the
// wire: each is refused at once, nothing is kept, and a registered user is
// served while the flood goes on. The process's resident size before and
// after is recorded as a property of the test (a figure, not a bound: a
// sanitizer build keeps freed memory aside for a while).
#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

#include "ChatWire.h"
#include "engine/sip/ChatMsgSIP.h"
#include "engine/sip/ChatSubScrbSIP.h"
#include "tests/support/WaitUntil.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kFlood = 70000;

// The resident size of this process in kB (VmRSS), 0 when unknown.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

class StrangerFloodTest : public ChatWire {
  protected:
    size_t Kept() {
        return harness.Run([&] {
            const kiv::SipServiceSet& s = harness.Layer().Services();
            return static_cast<CChatMsgSIP&>(*s.chat_messages).ReceivedCount() +
                   static_cast<CChatSubScrbSIP&>(*s.chat_subscriptions).Count();
        });
    }
};

TEST_F(StrangerFloodTest, StrangersFloodingMessagesAndSubscribesKeepNothing) {
    UdpPeer phone;
    ASSERT_TRUE(RegisterPhone(phone, "bob", "bobpass"));
    harness.Run([&] { harness.Sink().TrustOnlyDirectProxies(); });
    const size_t refused_before = harness.Sink().Count("OnChatMessageTextDirect");
    const long rss_before = ResidentKb();

    std::atomic<bool> done{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        UdpPeer stranger;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFlood; ++i) {
            for (const char* method : {"MESSAGE", "SUBSCRIBE"}) {
                RawRequest r;
                r.method = method;
                r.from_user = "mallory" + std::to_string(i % 1000);
                r.call_id = std::string(method) + "-flood-" + std::to_string(i);
                if (r.method == "SUBSCRIBE") {
                    r.content_type.clear();
                    r.body.clear();
                    r.headers = {"Event: presence", "Expires: 86400"};
                }
                stranger.SendTo(harness.Port(), Text(r, stranger));
            }
            sent.store(i + 1);
            // The stranger's own receive buffer takes the refusals; keep it
            // drained. Paced at the attacker's rate of the report (70,000 in
            // about 13 s), well above what a phone sends.
            if (i % 64 == 0) {
                stranger.Drain();
                std::this_thread::sleep_until(start + std::chrono::microseconds(185) * i);
            }
        }
        done.store(true);
    });

    // While the flood goes on, bob is served: his MESSAGE and SUBSCRIBE reach the host.
    ASSERT_TRUE(WaitUntil([&] { return sent.load() >= kFlood / 4; }, seconds(120)));
    RawRequest text;
    text.call_id = "bob-during-flood";
    Send(phone, text);
    RawRequest watch;
    watch.method = "SUBSCRIBE";
    watch.call_id = "bob-watch-during-flood";
    watch.content_type.clear();
    watch.body.clear();
    watch.headers = {"Event: presence", "Expires: 600"};
    Send(phone, watch);
    EXPECT_TRUE(harness.Sink().WaitFor("OnChatMessageTextUser", 1, seconds(60)));
    EXPECT_TRUE(harness.Sink().WaitFor("OnChatStatusSubscribeUser", 1, seconds(60)));
    flood.join();
    ASSERT_TRUE(done.load());

    // The last of the flood has been handled once a request sent after it is.
    RawRequest after;
    after.call_id = "bob-after-flood";
    Send(phone, after);
    ASSERT_TRUE(harness.Sink().WaitFor("OnChatMessageTextUser", 2, seconds(120)));
    // Only bob's requests are kept; no stranger's ever reached the host.
    EXPECT_EQ(Kept(), 3u);
    EXPECT_EQ(harness.Sink().Count("OnChatMessageTextDirect"), refused_before);
    EXPECT_EQ(harness.Sink().Count("OnChatStatusSubscribeDirect"), 0u);
    const long rss_after = ResidentKb();
    RecordProperty("rss_before_kb", std::to_string(rss_before));
    RecordProperty("rss_after_kb", std::to_string(rss_after));
    std::cout << "resident size " << rss_before << " kB before, " << rss_after << " kB after\n";
}

}  // namespace
}  // namespace kiv::test
