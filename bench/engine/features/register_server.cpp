// A host of the engine library for the registration load: it creates the
// engine by class identifier (through a class registry of its own in a
// temporary folder), starts it on 127.0.0.1, adds the users user0000 to
// userNNNN with the password "pw" followed by the user name, and answers
// every OnRegisterUser with AuthRegister, as a host that checks credentials
// does. Before and after it adds the users it prints "pss-before-users N"
// and "pss-after-users N", its proportional set size in kB then (what a
// bench subtracts to get the memory per user). It prints "port N" when it is ready and runs until
// SIGTERM or SIGINT.
//   register_server LIBRARY USERS PORT
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/engine/HostEventSink.h"
#include "brennic/KivTolvane.h"
#include "kiv/class_registry.h"
#include "kiv/message_queue.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

// The process's proportional set size in kB, or -1 when it cannot be read.
long PssKb() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string field;
    long value = -1;
    while (in >> field) {
        if (field == "Pss:") {
            in >> value;
            break;
        }
    }
    return value;
}

// An event sink that authorises every registration request it is told about.
class AuthorisingSink final : public kiv::bench::HostEventSink {
  public:
    explicit AuthorisingSink(IKivTolvane* engine) : engine_(engine) {}
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        // OnRegisterUser: RegId is the last argument, first in the array.
        if (dispid == 1 && params && params->cArgs == 6) {
            VARIANT_BOOL ok = 0;
            engine_->AuthRegister(params->rgvarg[0].lVal, &ok);
            ++authorised;
        } else if (dispid == 2) {
            ++succeeded;
        } else if (dispid == 3) {
            ++failed;
        }
        return S_OK;
    }
    long authorised = 0, succeeded = 0, failed = 0;

  private:
    IKivTolvane* engine_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: register_server LIBRARY USERS PORT\n");
        return 2;
    }
    const std::string library = std::filesystem::absolute(argv[1]).string();
    const int users = std::atoi(argv[2]);
    const int port = std::atoi(argv[3]);
    char dir_template[] = "/tmp/kiv-register-server-XXXXXX";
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
        AuthorisingSink sink(engine.Get());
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
        if (ok != 1) {
            std::fprintf(stderr, "Initialize failed on port %d\n", port);
            code = 1;
        } else {
            engine->RegisterUserExpiry(-1, &ok);
            std::printf("pss-before-users %ld\n", PssKb());
            char name[32];
            for (int i = 0; i < users; ++i) {
                std::snprintf(name, sizeof name, "user%04d", i);
                BSTR user = kiv::Utf8ToBstr(name);
                BSTR password = kiv::Utf8ToBstr(std::string("pw") + name);
                BSTR codecs = kiv::Utf8ToBstr("3");
                engine->AddUser(user, password, codecs, &ok);
                SysFreeString(user);
                SysFreeString(password);
                SysFreeString(codecs);
            }
            LONG count = 0;
            engine->GetUserCount(&count);
            std::printf("pss-after-users %ld\nusers %ld\nport %d\n", PssKb(),
                        static_cast<long>(count), port);
            std::fflush(stdout);
            while (!g_stop)
                kiv::PumpUntil([] { return g_stop.load(); }, std::chrono::milliseconds(200));
            std::printf("authorised %ld succeeded %ld failed %ld\n", sink.authorised,
                        sink.succeeded, sink.failed);
            engine->UnInitialize();
        }
        point->Unadvise(cookie);
    }
    CoUninitialize();
    std::filesystem::remove_all(dir);
    return code;
}
