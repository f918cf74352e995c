#include <gtest/gtest.h>
#include <osipparser2/osip_port.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPAddress.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"
#include "engine/sip/SIPMessage.h"
#include "engine/sip/ScratchArena.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_TEST_ASAN 1
#endif
#ifdef KIV_TEST_ASAN
// Part of the sanitizer runtime of both compilers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#else
#include <malloc.h>
#endif

namespace {

using kiv::ArenaBuffer;
using kiv::ScratchArena;

const char* kInvite =
    "INVITE sip:bob@192.0.2.4 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKnashds8;rport\r\n"
    "Via: SIP/2.0/UDP 192.0.2.9:5070;branch=z9hG4bKother\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@example.com>\r\n"
    "From: Alice <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@192.0.2.1>\r\n"
    "Record-Route: <sip:proxy.example.com;lr>\r\n"
    "Accept: application/sdp\r\n"
    "User-Agent: test\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 142\r\n"
    "\r\n"
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 192.0.2.1\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.1\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n";

TEST(ScratchArenaTest, BlocksAreZeroedAndFollowedByAZeroByte) {
    ArenaBuffer<1024> arena;
    char* a = static_cast<char*>(arena.Alloc(10));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(a[i], 0) << i;
    std::memset(a, 'x', 10);
    char* b = static_cast<char*>(arena.Alloc(5));
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b, a + 10);
    EXPECT_EQ(std::strlen(a), 10u);  // the zero byte behind the block ends the text
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(b[i], 0);
}

TEST(ScratchArenaTest, AllocationThatDoesNotFitFailsAndLeavesTheArenaUsable) {
    ArenaBuffer<256> arena;
    EXPECT_EQ(arena.Alloc(1000), nullptr);
    EXPECT_TRUE(arena.Exhausted());
    EXPECT_NE(arena.Alloc(16), nullptr);
    EXPECT_EQ(arena.Alloc(0xffffffffu), nullptr);
}

TEST(ScratchArenaTest, CopyReservesAtLeastWhatItCopies) {
    ArenaBuffer<256> arena;
    const char source[] = "0123456789abcdef";
    // A reserve below the copied length used to let the copy run over the
    // next block; the block is sized to the larger of the two.
    char* copy = arena.Copy(source, 16, 4);
    ASSERT_NE(copy, nullptr);
    char* next = static_cast<char*>(arena.Alloc(8));
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next, copy + 17);
    EXPECT_EQ(std::string(copy), "0123456789abcdef");
    // A reserve above the length leaves the rest zero.
    char* wide = arena.Copy("ab", 2, 10);
    ASSERT_NE(wide, nullptr);
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(wide[i], 0);
    // Bounded by the arena: a copy that does not fit is refused.
    EXPECT_EQ(arena.Copy(source, 16, 1000), nullptr);
}

TEST(ScratchArenaTest, ReallocKeepsContentAndGrowsTheNewestBlockInPlace) {
    ArenaBuffer<512> arena;
    char* a = static_cast<char*>(arena.Alloc(4));
    std::memcpy(a, "abcd", 4);
    char* grown = static_cast<char*>(arena.Realloc(a, 40));
    EXPECT_EQ(grown, a);
    EXPECT_EQ(std::string(grown), "abcd");
    char* other = static_cast<char*>(arena.Alloc(4));
    ASSERT_NE(other, nullptr);
    char* moved = static_cast<char*>(arena.Realloc(a, 80));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(std::string(moved, 4), "abcd");
    EXPECT_EQ(moved[79], 0);
}

TEST(ScratchArenaTest, NestedArenasEachKeepTheirOwnMessages) {
    kiv::SipArena outer;
    CSIPMessage request;
    ASSERT_TRUE(request.Parse(kInvite, outer));
    const uint32_t outer_used = outer.Used();
    {
        kiv::SipArena inner;
        CSIPMessage response;
        ASSERT_TRUE(response.Init(inner));
        ASSERT_TRUE(response.CopyVias(request, "198.51.100.7", 5070));
        // Reading the outer message from inside the inner scope allocates in
        // the outer arena; building the response only in the inner one.
        EXPECT_NE(request.GetTo(), nullptr);
        EXPECT_GT(inner.Used(), 0u);
    }
    EXPECT_GT(outer.Used(), outer_used);
    EXPECT_STREQ(request.GetCallId(), "a84b4c76e66710@pc33.example.com");
}

TEST(ScratchArenaTest, ParseThatExceedsASmallArenaFailsCleanly) {
    for (uint32_t size : {64u, 512u, 2048u}) {
        auto arena = std::make_unique<ArenaBuffer<4096>>();
        // Only the first size bytes are offered: a smaller arena over the same storage.
        char* storage = static_cast<char*>(arena->Alloc(size));
        ASSERT_NE(storage, nullptr);
        ScratchArena small(storage, size);
        CSIPMessage message;
        EXPECT_FALSE(message.Parse(kInvite, small)) << size;
        EXPECT_TRUE(small.Exhausted()) << size;
        EXPECT_LE(small.Used(), size);
    }
}

TEST(ScratchArenaTest, BuildThatExceedsASmallArenaFailsCleanly) {
    char storage[600];
    ScratchArena small(storage, sizeof storage);
    CSIPMessage message;
    bool ok = message.Init(small);
    for (int i = 0; ok && i < 50; ++i)
        ok = message.SetHeader("X-Filler", "a value that takes room");
    const char* text = nullptr;
    if (ok) ok = message.ToText(text);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(small.Exhausted());
}

// Running out at any point of a parse or build fails that operation and
// nothing else: every capacity from tiny to ample, under the sanitizers.
TEST(ScratchArenaTest, RunningOutAnywhereFailsTheOperationWithoutHarm) {
    auto storage = std::make_unique<char[]>(24000);
    int parsed = 0, built = 0;
    for (uint32_t size = 64; size <= 24000; size += 61) {
        ScratchArena arena(storage.get(), size);
        CSIPMessage request;
        if (!request.Parse(kInvite, arena)) {
            EXPECT_TRUE(arena.Exhausted()) << size;
            continue;
        }
        ++parsed;
        CSIPMessage response;
        const char* text = nullptr;
        bool ok = response.Init(arena) && response.SetReasonPhrase("OK");
        if (ok) response.SetStatusCode(200);
        ok = ok && response.CopyVias(request, "198.51.100.7", 5070) &&
             response.SetTo(request.GetTo()) && response.SetFrom(request.GetFrom()) &&
             response.SetCallId(request.GetCallId()) && response.SetCSeq(request.GetCSeq()) &&
             response.ToText(text);
        if (ok) {
            ++built;
            EXPECT_FALSE(arena.Exhausted());
            EXPECT_NE(text, nullptr);
        } else {
            EXPECT_TRUE(arena.Exhausted() || !text) << size;
        }
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(built, 0);
}

// The costliest shapes of a datagram at the size limit: thousands of URI
// parameters, headers, Vias, list items. Each either fits its arena or runs
// out, and then everything after fails without asking the library for more.
TEST(ScratchArenaTest, CostliestDatagramShapesFitOrFailCleanly) {
    const std::string head =
        "OPTIONS sip:a@h SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\r\n"
        "From: <sip:a@h>;tag=1\r\nTo: <sip:b@h>\r\nCall-ID: c\r\nCSeq: 1 OPTIONS\r\n";
    auto repeat = [](const char* unit) {
        std::string s;
        while (s.size() < 15600) s += unit;
        return s;
    };
    const std::string shapes[] = {
        head + "Contact: <sip:a@h" + repeat(";x") + ">\r\n\r\n",
        head + "Contact: <sip:a@h" + repeat(";x=y") + ">\r\n\r\n",
        head + "Contact: <sip:a@h>" + repeat(";x") + "\r\n\r\n",
        head + repeat("X:y\r\n") + "\r\n",
        head + repeat("v:SIP/2.0/UDP h;x\r\n") + "\r\n",
        head + "Allow: " + repeat("A,") + "A\r\n\r\n",
        head + "Accept: " + repeat("a/b,") + "a/b\r\n\r\n",
        head + "Record-Route: " + repeat("<sip:h;lr>,") + "<sip:h>\r\n\r\n",
    };
    for (const std::string& text : shapes) {
        ASSERT_LT(text.size(), 16000u);
        auto arena = std::make_unique<kiv::SipArena>();
        CSIPMessage m;
        const bool parsed = m.Parse(text.c_str(), *arena);
        if (parsed) {
            const char* contact = m.GetContact();
            kiv::AddressParts parts;
            kiv::ParseAddressParams(contact, *arena, parts);
            kiv::BareUri(contact, *arena);
            std::vector<std::string> routes;
            m.GetRecordRouteList(routes);
            const char* out = nullptr;
            const bool built = m.ToText(out);
            EXPECT_EQ(built, !arena->Exhausted());
        }
        // Nothing more is asked of the library once the arena is used up.
        if (arena->Exhausted()) {
            CSIPMessage again;
            EXPECT_FALSE(again.Parse(text.c_str(), *arena));
            EXPECT_FALSE(again.Init(*arena));
        }
    }
}

TEST(ScratchArenaTest, TheLibrarysReserveIsBounded) {
    ArenaBuffer<256> arena;
    EXPECT_EQ(arena.Alloc(512), nullptr);  // our own code is refused outright
    size_t given = 0;
    while (void* block = arena.LibraryAlloc(1000)) {
        EXPECT_TRUE(arena.Owns(block));
        given += 1000;
        ASSERT_LE(given, ScratchArena::kReserveBytes);
    }
    EXPECT_TRUE(arena.Exhausted());
    EXPECT_GT(given, 0u);
}

// Past the arena, a buffer the library grows a few bytes at a time (as it
// writes out a header of thousands of parameters) stays well within the
// reserve and keeps its content.
TEST(ScratchArenaTest, ABufferGrownStepByStepPastTheArenaStaysWithinTheReserve) {
    ArenaBuffer<256> arena;
    auto* text = static_cast<char*>(arena.LibraryAlloc(16));
    ASSERT_NE(text, nullptr);
    size_t length = 0;
    for (size_t size = 16; size <= 64000; size += 2) {
        text = static_cast<char*>(arena.LibraryRealloc(text, size + 1));
        ASSERT_NE(text, nullptr) << size;
        for (; length < size; ++length) text[length] = static_cast<char>('a' + length % 26);
        text[length] = '\0';
    }
    EXPECT_TRUE(arena.Exhausted());
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(text[i], static_cast<char>('a' + i % 26)) << i;
}

// Heap allocations made on this thread while fn runs: a count of the
// sanitizer's allocation calls, or (without sanitizer) the heap's growth.
#ifdef KIV_TEST_ASAN
thread_local bool t_counting = false;
std::atomic<size_t> g_allocations{0};
void CountAllocation(const volatile void*, size_t) {
    if (t_counting) g_allocations.fetch_add(1);
}
void IgnoreFree(const volatile void*) {}
#endif

template <class F>
size_t HeapAllocationsDuring(F fn) {
#ifdef KIV_TEST_ASAN
    static const int installed =
        __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree);
    EXPECT_NE(installed, 0);
    const size_t before = g_allocations.load();
    t_counting = true;
    fn();
    t_counting = false;
    return g_allocations.load() - before;
#else
    const size_t before = mallinfo2().uordblks;
    fn();
    return mallinfo2().uordblks - before;
#endif
}

TEST(ScratchArenaTest, ParsingADatagramTakesNoHeapMemoryFromTheLibrary) {
    kiv::SipArena warm;  // binds the library's hooks before counting
#ifdef KIV_TEST_ASAN
    // The counter counts: an allocation of the test itself is seen.
    EXPECT_GE(HeapAllocationsDuring([] { delete new std::string(100, 'x'); }), 1u);
#endif
    const uint64_t fallbacks = kiv::LibraryHeapAllocations();
    auto arena = std::make_unique<kiv::SipArena>();
    uint32_t used = 0;
    const size_t heap = HeapAllocationsDuring([&] {
        CSIPMessage message;
        ASSERT_TRUE(message.Parse(kInvite, *arena));
        EXPECT_STREQ(message.GetBody() ? "body" : nullptr, "body");
        EXPECT_NE(message.GetTopVia(), nullptr);
        EXPECT_NE(message.GetFrom(), nullptr);
        used = arena->Used();
    });
    EXPECT_EQ(kiv::LibraryHeapAllocations(), fallbacks);
    EXPECT_EQ(heap, 0u);
    EXPECT_GT(used, std::strlen(kInvite));
}

// The whole answer to an OPTIONS, from the datagram to the text handed to the
// transport, runs in the operation's arena.
TEST(ScratchArenaTest, AnsweringAnOptionsTakesNoHeapMemory) {
    struct Counting : kiv::SipTransport {
        void SendTo(const void*, int32_t length, uint32_t, uint16_t) override { bytes += length; }
        int64_t bytes = 0;
    };
    CKivSIPLayerLib events;
    CSIPLayerLibImpl impl(&events);
    Counting transport;
    CSIPLayerObject* layer = impl.Layer();
    layer->SetSink(&impl);
    layer->SetTransport(&transport);
    layer->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    const char* options =
        "OPTIONS sip:service@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-heap;rport\r\n"
        "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:service@127.0.0.1>\r\n"
        "Call-ID: heap@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    layer->OnDatagram(options, 0x0100007fu, 5070);  // warms up what is made once
    const uint64_t fallbacks = kiv::LibraryHeapAllocations();
    const size_t heap = HeapAllocationsDuring([&] {
        for (int i = 0; i < 10; ++i) layer->OnDatagram(options, 0x0100007fu, 5070);
    });
    EXPECT_EQ(heap, 0u);
    EXPECT_EQ(kiv::LibraryHeapAllocations(), fallbacks);
    EXPECT_GT(transport.bytes, 0);
}

TEST(ScratchArenaTest, LibraryOutsideAnyArenaFallsBackToTheHeapAndIsCounted) {
    kiv::SipArena warm;
    const uint64_t before = kiv::LibraryHeapAllocations();
    char* text = osip_strdup("outside");
    EXPECT_GT(kiv::LibraryHeapAllocations(), before);
    osip_free(text);
}

#ifndef NDEBUG
TEST(ScratchArenaDeathTest, AMessageThatOutlivesItsArenaIsCaughtInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* message = new CSIPMessage();
            {
                ArenaBuffer<65536> arena;
                message->Parse(kInvite, arena);
            }
            delete message;
        },
        "outlived");
}
#endif

}  // namespace
