// Call pick-up and call parking tables against a hub in miniature (the
// tests' FakeCallJoin, whose own map lookups are part of every figure):
//  - recording a ringing entry, and a ringing entry followed by its pick-up,
//    with 10,000 members in 1,000 groups and 50,000 calls ringing;
//  - a park and its connect with 0 to 100,000 slots occupied (the slot table
//    keeps its 20 buckets, so the figure shows the cost as it fills);
//  - the heap both tables hold after 100,000 calls rang, were parked and
//    ended, against the heap before them (counters, bytes).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/features/CallParkingSIP.h"
#include "engine/features/CallPickUpSIP.h"
#include "tests/engine/features/FakeCallJoin.h"

namespace {

using kiv::test::FakeCallJoin;

constexpr int32_t kGroups = 1000;
constexpr int32_t kMembersPerGroup = 10;
constexpr int32_t kRinging = 50000;

std::string UserName(int32_t i) {
    return "user" + std::to_string(i);
}

// 10,000 users, ten to a group, all with a phone on the fake hub.
struct PickUpWorld {
    FakeCallJoin hub;
    std::unique_ptr<CNerlowCallPickUp> pick_up = std::make_unique<CNerlowCallPickUp>();
    int32_t next_session = 1;
    int32_t next_call = 1;

    PickUpWorld() {
        pick_up->SetJoinContext(&hub);
        for (int32_t g = 0; g < kGroups; ++g) {
            const std::string group = "group" + std::to_string(g);
            pick_up->AddCallPickUpGroup(group.c_str());
            for (int32_t m = 0; m < kMembersPerGroup; ++m) {
                pick_up->AddCallPickUpGroupMember(group.c_str(),
                                                  UserName(g * kMembersPerGroup + m).c_str());
            }
        }
    }
    // A caller rings the user through a new session; its id.
    int32_t Ring(int32_t user) {
        const int32_t session = next_session++;
        const int32_t caller = next_call++;
        const int32_t rung = next_call++;
        const std::string name = UserName(user);
        hub.PutCall(caller, "caller", true);
        hub.PutCall(rung, name, false);
        hub.PutSession(session, caller, rung);
        pick_up->OnSessionCallAdded(1, session, 1, 3001, name.c_str());
        pick_up->OnPickUpRinging(session, 0, name.c_str());
        return session;
    }
    void End(int32_t session) {
        const FakeCallJoin::Session& legs = hub.sessions[session];
        for (int32_t call : legs.call) hub.calls.erase(call);
        hub.sessions.erase(session);
        pick_up->OnSessionClosed(session, 0, 2001);
    }
};

void BM_RecordRingingEntry(benchmark::State& state) {
    PickUpWorld world;
    std::vector<int32_t> ringing;
    for (int32_t i = 0; i < kRinging; ++i) ringing.push_back(world.Ring(i % 10000));
    size_t oldest = 0;
    int32_t user = 0;
    for (auto _ : state) {
        // One call starts ringing, the oldest ends: 50,000 stay ringing.
        ringing.push_back(world.Ring(user));
        user = (user + 7) % 10000;
        world.End(ringing[oldest++]);
    }
    state.counters["ringing"] = static_cast<double>(world.pick_up->GetRingingCount());
}
BENCHMARK(BM_RecordRingingEntry);

void BM_RingAndPickUp(benchmark::State& state) {
    PickUpWorld world;
    for (int32_t i = 0; i < kRinging; ++i) world.Ring(i % 10000);
    int32_t user = 0;
    for (auto _ : state) {
        // A group mate of the user picks up the newest caller ringing it.
        const int32_t mate = user % kMembersPerGroup == 0 ? user + 1 : user - 1;
        const int32_t picker = world.next_session++;
        const int32_t call = world.next_call++;
        world.hub.PutCall(call, UserName(mate), true);
        world.hub.PutSession(picker, call, -1);
        world.Ring(user);
        benchmark::DoNotOptimize(world.pick_up->PickUpCall(picker, UserName(user).c_str()));
        world.hub.log.clear();
        user = (user + 13) % 10000;
    }
}
BENCHMARK(BM_RingAndPickUp);

void BM_ParkAndConnect(benchmark::State& state) {
    FakeCallJoin hub;
    CNerlowCallParking parking;
    parking.SetJoinContext(&hub);
    const int32_t occupied = static_cast<int32_t>(state.range(0));
    for (int32_t i = 0; i < occupied; ++i) {
        hub.PutCall(i + 1, "parked", true, true);
        hub.PutSession(i + 1, i + 1, -1);
        parking.ParkCallSession(i + 1, 0, i);
    }
    const int32_t parked_session = occupied + 1;
    const int32_t retriever = occupied + 2;
    const int32_t parked_call = occupied + 1;
    hub.PutCall(parked_call, "alice", true, true);
    hub.PutCall(parked_call + 1, "dave", true, true);
    int32_t slot = occupied;
    for (auto _ : state) {
        hub.PutSession(parked_session, parked_call, -1);
        hub.PutSession(retriever, parked_call + 1, -1);
        parking.ParkCallSession(parked_session, 0, slot);
        benchmark::DoNotOptimize(parking.ConnectToParkedCallSession(retriever, 0, slot));
        hub.log.clear();
        slot = slot == INT32_MAX ? occupied : slot + 1;
    }
    state.counters["slots"] = parking.GetSlotCount();
}
BENCHMARK(BM_ParkAndConnect)->Arg(0)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000);

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 100,000 calls ring members and are parked at once, then all end.
void BM_TablesAfter100000Calls(benchmark::State& state) {
    for (auto _ : state) {
        PickUpWorld world;
        CNerlowCallParking parking;
        parking.SetJoinContext(&world.hub);
        // The fake hub's own call table is sized up front, out of the figure.
        world.hub.calls.reserve(250000);
        malloc_trim(0);
        const size_t before = HeapInUse();
        std::vector<int32_t> sessions;
        for (int32_t i = 0; i < 100000; ++i) {
            const int32_t session = world.Ring(i % 10000);
            parking.ParkCallSession(session, 0, i);
            sessions.push_back(session);
        }
        const size_t peak = HeapInUse();
        for (int32_t session : sessions) {
            world.End(session);
            parking.OnSessionClosed(session, 0, 2001);
        }
        std::vector<int32_t>().swap(sessions);
        malloc_trim(0);
        const size_t after = HeapInUse();
        state.counters["peak_bytes"] = static_cast<double>(peak - before);
        state.counters["left_bytes"] = static_cast<double>(after) - static_cast<double>(before);
        state.counters["ringing_left"] = static_cast<double>(world.pick_up->GetRingingCount());
        state.counters["slots_left"] = parking.GetSlotCount();
    }
}
BENCHMARK(BM_TablesAfter100000Calls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
