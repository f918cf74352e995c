// A host of the engine library for the chat relay load through the whole
// product. It creates the engine by class identifier (a class registry of its
// own in a temporary folder), starts it on 127.0.0.1 with the users
// u00000..u(SENDERS-1) (password "pw"; the layer takes texts from registered
// users, so the senders register first) and "bob" (no password), accepts every registration
// and answers every OnChatMessageText with AcceptChatMessage toward the user
// "bob" at once; the engine then relays the MESSAGE to bob and answers the
// sender 202 on bob's 200. Only the public header and the platform are used.
// Prints "port N" when ready and "registered" once bob has registered; runs
// until SIGTERM or SIGINT, then prints what the host saw.
//   chat_relay_server LIBRARY PORT SENDERS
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

void OnSignal(int) {
    g_stop = true;
}

// The host's event sink: registrations accepted, each text relayed to bob,
// the outcomes counted.
class RelayingSink final : public kiv::bench::HostEventSink {
  public:
    explicit RelayingSink(IKivTolvane* engine) : engine_(engine), bob_(kiv::Utf8ToBstr("bob")) {}
    ~RelayingSink() { SysFreeString(bob_); }
    RelayingSink(const RelayingSink&) = delete;
    RelayingSink& operator=(const RelayingSink&) = delete;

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
            case DISPID_OnChatMessageText:
                // ChatMsgId is the first of eight parameters.
                if (count == 8) {
                    ++texts;
                    engine_->AcceptChatMessage(params->rgvarg[7].lVal, kPeerUser, bob_, &ok);
                    if (ok != 1) ++accept_failed;
                }
                break;
            case DISPID_OnChatMessageSuccess:
                ++success;
                break;
            case DISPID_OnChatMessageFailed:
                ++failed;
                break;
            case DISPID_OnChatMessageTimeout:
                ++timeout;
                break;
            default:
                break;
        }
        return S_OK;
    }

    long registered = 0, texts = 0, accept_failed = 0, success = 0, failed = 0, timeout = 0;

  private:
    IKivTolvane* engine_;
    BSTR bob_;
};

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
        std::fprintf(stderr, "usage: chat_relay_server LIBRARY PORT SENDERS\n");
        return 2;
    }
    const std::string library = std::filesystem::absolute(argv[1]).string();
    const int port = std::atoi(argv[2]);
    const int senders = std::atoi(argv[3]);
    char dir_template[] = "/tmp/kiv-chat-relay-server-XXXXXX";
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
        RelayingSink sink(engine.Get());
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
        bool ready = ok == 1 && AddUser(engine.Get(), "bob", "");
        char name[16];
        for (int i = 0; ready && i < senders; ++i) {
            std::snprintf(name, sizeof name, "u%05d", i);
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
                kiv::PumpUntil([&] { return g_stop.load() || (!told && sink.registered > 0); },
                               std::chrono::milliseconds(200));
                if (!told && sink.registered > 0) {
                    told = true;
                    std::printf("registered\n");
                    std::fflush(stdout);
                }
            }
            std::printf("texts %ld accept_failed %ld success %ld failed %ld timeout %ld\n",
                        sink.texts, sink.accept_failed, sink.success, sink.failed, sink.timeout);
        }
        engine->UnInitialize();
        point->Unadvise(cookie);
    }
    CoUninitialize();
    std::filesystem::remove_all(dir);
    return code;
}
