// Floods of MESSAGE and SUBSCRIBE requests from a stranger (no registered
// user, no line, no direct proxy the host names), 70,000 of each from the
// wire: each is refused at once, nothing is kept, and a registered user is
// served while the flood goes on. The process's resident size before and
// after is recorded as a property of the test (a figure, not a bound: a
// sanitizer build keeps freed memory aside for a while).
#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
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
    // Sends the request as a phone's UDP transaction does: again after 0.5,
    // 1 and 2 s, then every 4 s, until done holds (the host has it) or 32 s
    // have passed. A flood fills the server's socket and queue, and what
    // arrives while they are full is dropped: a phone makes up for that by
    // sending again. The copies are the same request, so the server takes it
    // once. The caller then waits for the host as long as it needs.
    void SendUntil(UdpPeer& from, const RawRequest& r, const std::function<bool()>& done) {
        const std::string text = Text(r, from);
        const auto give_up = std::chrono::steady_clock::now() + seconds(32);
        milliseconds interval(500);
        for (;;) {
            ASSERT_TRUE(from.SendTo(harness.Port(), text));
            const auto now = std::chrono::steady_clock::now();
            if (now >= give_up) return;
            const auto wait =
                std::min(interval,
                         std::chrono::duration_cast<milliseconds>(give_up - now + milliseconds(1)));
            if (WaitUntil(done, wait)) return;
            interval = std::min(interval * 2, milliseconds(4000));
        }
    }
    bool Raised(const std::string& name, size_t count) {
        return harness.Sink().Count(name) >= count;
    }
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
    SendUntil(phone, text, [&] { return Raised("OnChatMessageTextUser", 1); });
    RawRequest watch;
    watch.method = "SUBSCRIBE";
    watch.call_id = "bob-watch-during-flood";
    watch.content_type.clear();
    watch.body.clear();
    watch.headers = {"Event: presence", "Expires: 600"};
    SendUntil(phone, watch, [&] { return Raised("OnChatStatusSubscribeUser", 1); });
    EXPECT_TRUE(harness.Sink().WaitFor("OnChatMessageTextUser", 1, seconds(60)));
    EXPECT_TRUE(harness.Sink().WaitFor("OnChatStatusSubscribeUser", 1, seconds(60)));
    flood.join();
    ASSERT_TRUE(done.load());

    // The last of the flood has been handled once a request sent after it is.
    RawRequest after;
    after.call_id = "bob-after-flood";
    SendUntil(phone, after, [&] { return Raised("OnChatMessageTextUser", 2); });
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
