// A host of the engine library for the busy-lamp NOTIFY load through the
// whole product. It creates the engine by class identifier (a class registry
// of its own in a temporary folder), starts it on 127.0.0.1 with the watchers
// w00000..w(WATCHERS-1) (password "pw") and "bob" (no password), accepts every
// registration, accepts every dialog subscription (no challenge, 3600 s),
// takes calls from any address (a direct proxy "callers") and accepts each
// toward the user "bob", and answers every
// OnBusyLampSendStatus with BusyLampSendStatus of the same three values. Only
// the public header and the platform are used.
//
// Until every watcher's subscription is in place the host leaves the due
// states unsent (accepting a subscription makes the state of bob due to every
// watcher already in place, which would load the set-up with about half a
// million NOTIFYs); from then on it sends each one.
// Prints "port N" when ready, "watched" once all subscriptions are in place,
// and on SIGUSR1 a line "counts ..." with what the host saw so far; runs until
// SIGTERM or SIGINT, then prints the counts once more.
//   busy_lamp_server LIBRARY PORT WATCHERS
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

#include "bench/engine/HostEventSink.h"
#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"

namespace {

constexpr LONG kPeerUser = 3001;

std::atomic<bool> g_stop{false};
std::atomic<bool> g_report{false};

void OnSignal(int) {
    g_stop = true;
}

void OnReport(int) {
    g_report = true;
}

// The host's event sink: registrations, subscriptions and calls accepted,
// each due state sent once all watchers are in place.
class LampSink final : public kiv::bench::HostEventSink {
  public:
    LampSink(IKivTolvane* engine, long watchers)
        : engine_(engine),
          watchers_(watchers),
          empty_(kiv::Utf8ToBstr("")),
          bob_(kiv::Utf8ToBstr("bob")) {}
    ~LampSink() {
        SysFreeString(empty_);
        SysFreeString(bob_);
    }
    LampSink(const LampSink&) = delete;
    LampSink& operator=(const LampSink&) = delete;

    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // The arguments come last-first: rgvarg[0] is the last parameter.
        const UINT count = params ? params->cArgs : 0;
        VARIANT_BOOL ok = 0;
        switch (dispid) {
            case DISPID_OnRegisterUser:
                if (count == 6) engine_->AcceptRegister(params->rgvarg[0].lVal, &ok);
                break;
            case DISPID_OnRegisterUserSuccess:
                ++registered;
                break;
            case DISPID_OnBusyLampSubscribe:
                // SubscrbId is the first of five parameters.
                if (count == 5) {
                    engine_->BusyLampSubscribeAccept(params->rgvarg[4].lVal, 0, 3600, &ok);
                    if (ok != 1) ++accept_failed;
                }
                break;
            case DISPID_OnBusyLampSubscribeSuccess:
                ++subscribed;
                break;
            case DISPID_OnBusyLampSubscribeFailed:
            case DISPID_OnBusyLampUnSubscribe:
                ++lost;
                break;
            case DISPID_OnBusyLampSendStatus:
                // FromUserName, ToUserName, StateId.
                if (count == 3) {
                    if (subscribed < watchers_) {
                        ++held;
                        break;
                    }
                    ++due;
                    engine_->BusyLampSendStatus(params->rgvarg[2].bstrVal,
                                                params->rgvarg[1].bstrVal, params->rgvarg[0].lVal,
                                                &ok);
                    if (ok == 1) {
                        ++sent;
                    } else {
                        ++send_failed;
                    }
                }
                break;
            case DISPID_OnIncomingCall:
                // SessionId is the first of nine parameters.
                if (count == 9) {
                    ++calls;
                    engine_->AcceptCallSession(params->rgvarg[8].lVal, empty_, empty_, bob_,
                                               kPeerUser, bob_, 30, &ok);
                    if (ok != 1) ++call_failed;
                }
                break;
            case DISPID_OnCallSessionClosed:
                ++closed;
                break;
            default:
                break;
        }
        return S_OK;
    }

    void Print(const char* what) const {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        std::printf(
            "%s at %.3f registered %ld subscribed %ld lost %ld accept_failed %ld held %ld due "
            "%ld sent %ld send_failed %ld calls %ld call_failed %ld closed %ld\n",
            what, now, registered, subscribed, lost, accept_failed, held, due, sent, send_failed,
            calls, call_failed, closed);
        std::fflush(stdout);
    }

    long registered = 0, subscribed = 0, lost = 0, accept_failed = 0, held = 0, due = 0, sent = 0,
         send_failed = 0, calls = 0, call_failed = 0, closed = 0;

  private:
    IKivTolvane* engine_;
    long watchers_;
    BSTR empty_;
    BSTR bob_;
};

// A direct proxy at 255.255.255.255 port 0 takes calls from any address.
bool AddCallers(IKivTolvane* engine) {
    BSTR n = kiv::Utf8ToBstr("callers"), empty = kiv::Utf8ToBstr(""),
         realm = kiv::Utf8ToBstr("127.0.0.1"), address = kiv::Utf8ToBstr("255.255.255.255");
    VARIANT_BOOL ok = 0;
    engine->AddDirectProxySIP(n, empty, empty, realm, address, 0, empty, &ok);
    for (BSTR s : {n, empty, realm, address}) SysFreeString(s);
    return ok == 1;
}

bool AddUser(IKivTolvane* engine, const std::string& name, const char* password) {
    BSTR n = kiv::Utf8ToBstr(name.c_str()), p = kiv::Utf8ToBstr(password),
         empty = kiv::Utf8ToBstr("");
    VARIANT_BOOL ok = 0;
    engine->AddUser(n, p, empty, &ok);
    for (BSTR b : {n, p, empty}) SysFreeString(b);
    return ok == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: busy_lamp_server LIBRARY PORT WATCHERS\n");
        return 2;
    }
    const std::string library = std::filesystem::absolute(argv[1]).string();
    const int port = std::atoi(argv[2]);
    const int watchers = std::atoi(argv[3]);
    char dir_template[] = "/tmp/kiv-busy-lamp-server-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    std::ofstream(kiv::ClassFilePath(dir, CLSID_KivTolvane))
        << "InprocServer32=" << library << "\nThreadingModel=Apartment\n";
    setenv("KIV_CLASS_PATH", dir, 1);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    signal(SIGUSR1, OnReport);

    int code = 0;
    CoInitialize(nullptr);
    {
        ComPtr<IKivTolvane> engine;
        if (CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
                             engine.ReleaseAndGetVoidAddress()) != S_OK) {
            std::fprintf(stderr, "cannot create the engine from %s\n", library.c_str());
            return 1;
        }
        LampSink sink(engine.Get(), watchers);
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
        bool ready = ok == 1 && AddCallers(engine.Get()) && AddUser(engine.Get(), "bob", "");
        char name[16];
        for (int i = 0; ready && i < watchers; ++i) {
            std::snprintf(name, sizeof name, "w%05d", i);
            ready = AddUser(engine.Get(), name, "pw");
        }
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
                    [&] {
                        return g_stop.load() || g_report.load() ||
                               (!told && sink.subscribed >= watchers);
                    },
                    std::chrono::milliseconds(200));
                if (!told && sink.subscribed >= watchers) {
                    told = true;
                    std::printf("watched\n");
                    std::fflush(stdout);
                }
                if (g_report.exchange(false)) sink.Print("counts");
            }
            sink.Print("final");
        }
        engine->UnInitialize();
        point->Unadvise(cookie);
    }
    CoUninitialize();
    std::filesystem::remove_all(dir);
    return code;
}
