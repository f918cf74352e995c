// A host of the engine library for the call-rate load through the whole
// product. It creates the engine by class identifier (through a class registry
// of its own in a temporary folder), starts it on 127.0.0.1 and answers every
// OnIncomingCall with AcceptCallSession toward the answerer, as a switching
// host does; the engine then bridges the two legs and ends both when either
// side hangs up. Only the public header and the platform are used: each event
// crosses from the engine thread to this thread's message loop, and each
// accept crosses back.
//
// The caller comes in as the wildcard direct proxy "callers" (any address),
// or, given CALLERS, as one of the users caller1 to callerCALLERS, each with
// the password "pw" followed by its name, registered from the caller's port:
// then the engine challenges each INVITE (401) and takes it again with
// credentials, the answerer "uas" has the password "pwuas", and the host
// checks every registration (AuthRegister) instead of accepting it as it
// comes. The wildcard proxy stays, so that the caller's address is a trunk's
// and the calls at once from 127.0.0.1 are bounded by the trunk's share.
// The answerer is reached as
//   user    the user "uas" (no password unless CALLERS is given), registered
//           from its own port (the host accepts the registration as it
//           comes), or
//   direct  the direct proxy "uas" at 127.0.0.1:UAS_PORT, or
//   ring    the ring group "agents" in mode ring all (agents in a call are
//           rung as well): the users agent1 to agentN (N given in place of
//           UAS_PORT), each without password and registered from its own
//           port. Each call is handed over with AddCallSessionToRingGroup
//           instead of being accepted; a call no agent took is rejected (486).
//   queue   the queue "q" (round robin) of the users agent1 to agentN
//           without password: each incoming call goes to the queue with
//           AddCallSessionToQueue, and the queue dispatch offers it to a free
//           agent on its own timer.
// Prints "port N" when it is ready, "registered" when the answerers have
// registered (the one user, or all N agents; and the callers), and runs until SIGTERM or
// SIGINT; then prints what the host saw (in queue mode also the agent
// connects per second, counted from the first call handed to the queue).
//   session_call_server LIBRARY PORT user|direct UAS_PORT [CALLERS]
//   session_call_server LIBRARY PORT ring|queue AGENTS
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/engine/HostEventSink.h"
#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"

namespace {

constexpr LONG kPeerUser = 3001;
constexpr LONG kPeerDirect = 3003;
constexpr LONG kPeerRingGroup = 0;  // not a peer type: the ring-group mode

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

// The host's event sink: registrations accepted, each incoming call accepted
// toward the answerer (or handed to the ring group), the rest counted.
class SwitchingSink final : public kiv::bench::HostEventSink {
  public:
    SwitchingSink(IKivTolvane* engine, LONG peer_type, bool queue, bool check_passwords)
        : engine_(engine),
          peer_type_(peer_type),
          queue_(queue),
          check_passwords_(check_passwords),
          empty_(kiv::Utf8ToBstr("")),
          peer_name_(kiv::Utf8ToBstr("uas")),
          group_(kiv::Utf8ToBstr("agents")),
          busy_(kiv::Utf8ToBstr("Busy Here")),
          queue_name_(kiv::Utf8ToBstr("q")) {}
    ~SwitchingSink() {
        for (BSTR s : {empty_, peer_name_, group_, busy_, queue_name_}) SysFreeString(s);
    }
    SwitchingSink(const SwitchingSink&) = delete;
    SwitchingSink& operator=(const SwitchingSink&) = delete;

    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // The arguments come last-first: rgvarg[0] is the last parameter.
        const UINT count = params ? params->cArgs : 0;
        VARIANT_BOOL ok = 0;
        switch (dispid) {
            case DISPID_OnRegisterUser:
                // RegId is the last of six parameters.
                if (count == 6 && check_passwords_) {
                    engine_->AuthRegister(params->rgvarg[0].lVal, &ok);
                } else if (count == 6) {
                    engine_->AcceptRegister(params->rgvarg[0].lVal, &ok);
                }
                break;
            case DISPID_OnRegisterUserSuccess:
                ++registered;
                break;
            case DISPID_OnIncomingCall:
                // SessionId is the first of nine parameters, DialNo the fourth.
                if (count == 9 && peer_type_ == kPeerRingGroup) {
                    // CallerName and CallerId are the second and third.
                    ++incoming;
                    engine_->AddCallSessionToRingGroup(group_, params->rgvarg[7].bstrVal,
                                                       params->rgvarg[6].bstrVal,
                                                       params->rgvarg[8].lVal, &ok);
                    if (ok != 1) ++accept_failed;
                } else if (count == 9 && queue_) {
                    ++incoming;
                    if (incoming == 1) first_ = std::chrono::steady_clock::now();
                    engine_->AddCallSessionToQueue(queue_name_, empty_, empty_,
                                                   params->rgvarg[8].lVal, 20, &ok);
                    if (ok != 1) ++accept_failed;
                } else if (count == 9) {
                    ++incoming;
                    engine_->AcceptCallSession(params->rgvarg[8].lVal, empty_, empty_,
                                               params->rgvarg[5].bstrVal, peer_type_, peer_name_,
                                               30, &ok);
                    if (ok != 1) ++accept_failed;
                }
                break;
            case DISPID_OnAddCallSessionToRingGroupSuccess:
                ++ring_success;
                break;
            case DISPID_OnAddCallSessionToRingGroupFailed:
                // GroupName, SessionId: no agent took the call.
                ++ring_failed;
                if (count == 2) engine_->RejectCallSession(params->rgvarg[0].lVal, 486, busy_, &ok);
                break;
            case DISPID_OnCallSessionConnected:
                ++connected;
                break;
            case DISPID_OnAddCallSessionToQueueSuccess:
                ++queued;
                break;
            case DISPID_OnAddCallSessionToQueueFailed:
                ++queue_failed;
                break;
            case DISPID_OnQueueAgentConnectSuccess: {
                ++connected;
                const auto second = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::steady_clock::now() - first_)
                                        .count();
                if (second >= 0 && second < 3600) {
                    if (per_second.size() <= static_cast<size_t>(second))
                        per_second.resize(second + 1, 0);
                    ++per_second[second];
                }
                break;
            }
            case DISPID_OnQueueAgentConnectFailed:
            case DISPID_OnQueueAgentConnectTimeout:
                ++failed;
                break;
            case DISPID_OnCallSessionFailed:
                ++failed;
                break;
            case DISPID_OnCallSessionClosed:
                // ReasonCode, the last parameter: 2001 for a hang-up.
                if (count == 3 && params->rgvarg[0].lVal == 2001) {
                    ++closed_hangup;
                } else {
                    ++closed_other;
                }
                break;
            default:
                break;
        }
        return S_OK;
    }

    long registered = 0, incoming = 0, accept_failed = 0, connected = 0, failed = 0;
    long closed_hangup = 0, closed_other = 0, ring_success = 0, ring_failed = 0;
    long queued = 0, queue_failed = 0;
    std::vector<long> per_second;  // agent connects by second since the first call

  private:
    IKivTolvane* engine_;
    LONG peer_type_;
    bool queue_;
    bool check_passwords_;
    std::chrono::steady_clock::time_point first_;
    BSTR empty_;
    BSTR peer_name_;
    BSTR group_;
    BSTR busy_;
    BSTR queue_name_;
};

bool AddDirectProxy(IKivTolvane* engine, const char* name, const char* ip, LONG port) {
    BSTR n = kiv::Utf8ToBstr(name), empty = kiv::Utf8ToBstr(""),
         realm = kiv::Utf8ToBstr("127.0.0.1"), address = kiv::Utf8ToBstr(ip);
    VARIANT_BOOL ok = 0;
    engine->AddDirectProxySIP(n, empty, empty, realm, address, port, empty, &ok);
    for (BSTR s : {n, empty, realm, address}) SysFreeString(s);
    return ok == 1;
}

bool AddUser(IKivTolvane* engine, const std::string& name, const std::string& password = "") {
    BSTR user = kiv::Utf8ToBstr(name.c_str()), secret = kiv::Utf8ToBstr(password.c_str()),
         empty = kiv::Utf8ToBstr("");
    VARIANT_BOOL ok = 0;
    engine->AddUser(user, secret, empty, &ok);
    for (BSTR s : {user, secret, empty}) SysFreeString(s);
    return ok == 1;
}

// The users caller1 to callerN, each with the password "pw" and its name.
bool AddCallers(IKivTolvane* engine, long callers) {
    for (long i = 1; i <= callers; ++i) {
        const std::string name = "caller" + std::to_string(i);
        if (!AddUser(engine, name, "pw" + name)) return false;
    }
    return true;
}

// The users agent1..agentN, the group "agents" holding them, mode ring all
// (ModeId 0) with ModeType 1 so that agents already in a call are rung too.
bool AddRingGroup(IKivTolvane* engine, int agents) {
    BSTR group = kiv::Utf8ToBstr("agents");
    VARIANT_BOOL ok = 0;
    engine->AddRingGroup(group, &ok);
    bool ready = ok == 1;
    for (int i = 1; ready && i <= agents; ++i) {
        const std::string name = "agent" + std::to_string(i);
        BSTR agent = kiv::Utf8ToBstr(name.c_str());
        ready = AddUser(engine, name);
        if (ready) engine->AddRingGroupAgent(group, agent, &ok);
        SysFreeString(agent);
        ready = ready && ok == 1;
    }
    if (ready) engine->SetRingGroupProcessMode(group, 0, 1, &ok);
    SysFreeString(group);
    return ready && ok == 1;
}

// The queue "q" with the agents agent1 to agentN, each a user of its own.
bool AddQueueOfAgents(IKivTolvane* engine, int agents) {
    BSTR queue = kiv::Utf8ToBstr("q");
    VARIANT_BOOL ok = 0;
    engine->AddQueue(queue, &ok);
    bool ready = ok == 1;
    for (int i = 1; ready && i <= agents; ++i) {
        const std::string name = "agent" + std::to_string(i);
        ready = AddUser(engine, name);
        BSTR agent = kiv::Utf8ToBstr(name.c_str());
        ok = 0;
        if (ready) engine->AddQueueAgent(queue, agent, &ok);
        SysFreeString(agent);
        ready = ready && ok == 1;
    }
    SysFreeString(queue);
    return ready;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[3], "user") != 0 && std::strcmp(argv[3], "direct") != 0 &&
                     std::strcmp(argv[3], "ring") != 0 && std::strcmp(argv[3], "queue") != 0)) {
        std::fprintf(stderr,
                     "usage: session_call_server LIBRARY PORT user|direct UAS_PORT [CALLERS]\n"
                     "       session_call_server LIBRARY PORT ring|queue AGENTS\n");
        return 2;
    }
    const std::string library = std::filesystem::absolute(argv[1]).string();
    const int port = std::atoi(argv[2]);
    const bool direct = std::strcmp(argv[3], "direct") == 0;
    const bool ring = std::strcmp(argv[3], "ring") == 0;
    const bool queue = std::strcmp(argv[3], "queue") == 0;
    const int uas_port = std::atoi(argv[4]);
    const long callers = argc > 5 && !queue && !ring ? std::atol(argv[5]) : 0;
    if (callers < 0 || callers > 100000) {
        std::fprintf(stderr, "CALLERS: 0 to 100000\n");
        return 2;
    }
    // The host waits for the answerers and the callers to register.
    const long agents = (queue || ring ? uas_port : direct ? 0 : 1) + callers;
    char dir_template[] = "/tmp/kiv-session-call-server-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    std::ofstream(kiv::ClassFilePath(dir, CLSID_KivTolvane))
        << "InprocServer32=" << library << "\nThreadingModel=Apartment\n";
    setenv("KIV_CLASS_PATH", dir, 1);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    int code = 0;
    CoInitialize(nullptr);
    {
        ComPtr<IKivTolvane> engine;
        if (CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
                             engine.ReleaseAndGetVoidAddress()) != S_OK) {
            std::fprintf(stderr, "cannot create the engine from %s\n", library.c_str());
            return 1;
        }
        SwitchingSink sink(engine.Get(),
                           ring     ? kPeerRingGroup
                           : direct ? kPeerDirect
                                    : kPeerUser,
                           queue, callers > 0);
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
        engine->QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress());
        container->FindConnectionPoint(DIID__IKivTolvaneEvents, point.ReleaseAndGetAddressOf());
        point->Advise(&sink, &cookie);

        VARIANT_BOOL ok = 0;
        BSTR ip = kiv::Utf8ToBstr("127.0.0.1");
        engine->Initialize(nullptr, ip, port, nullptr, 0, &ok);
        SysFreeString(ip);
        bool ready = ok == 1;
        if (!ready) std::fprintf(stderr, "Initialize failed on port %d\n", port);
        ready = ready && AddDirectProxy(engine.Get(), "callers", "255.255.255.255", 0);
        if (direct) {
            ready = ready && AddDirectProxy(engine.Get(), "uas", "127.0.0.1", uas_port);
        } else if (ring) {
            ready = ready && uas_port > 0 && AddRingGroup(engine.Get(), uas_port);
        } else if (queue) {
            ready = ready && AddQueueOfAgents(engine.Get(), uas_port);
        } else {
            ready = ready && AddUser(engine.Get(), "uas", callers > 0 ? "pwuas" : "");
        }
        ready = ready && AddCallers(engine.Get(), callers);
        if (!ready) {
            LONG error = 0;
            engine->GetKivErrorCode(&error);
            std::fprintf(stderr, "set-up failed (%ld)\n", static_cast<long>(error));
            code = 1;
        } else {
            std::printf("port %d\n", port);
            std::fflush(stdout);
            bool told = false;
            while (!g_stop) {
                kiv::PumpUntil(
                    [&] { return g_stop.load() || (!told && sink.registered >= agents); },
                    std::chrono::milliseconds(200));
                if (!told && sink.registered >= agents) {
                    told = true;
                    std::printf("registered\n");
                    std::fflush(stdout);
                }
            }
            std::printf(
                "incoming %ld accept_failed %ld connected %ld failed %ld closed_hangup %ld "
                "closed_other %ld ring_success %ld ring_failed %ld\n",
                sink.incoming, sink.accept_failed, sink.connected, sink.failed, sink.closed_hangup,
                sink.closed_other, sink.ring_success, sink.ring_failed);
            if (queue) {
                std::printf("queued %ld queue_failed %ld\nconnects_by_second", sink.queued,
                            sink.queue_failed);
                for (long n : sink.per_second) std::printf(" %ld", n);
                std::printf("\n");
            }
        }
        engine->UnInitialize();
        point->Unadvise(cookie);
    }
    CoUninitialize();
    std::filesystem::remove_all(dir);
    return code;
}
