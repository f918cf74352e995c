// The SIP layer on its engine thread, listening on 127.0.0.1, as a registrar
// for load tests from another process: USERS accounts named u00000, u00001,
// ... with the password "pw" and the same number, and a host that answers
// every REGISTER waiting for it at once. Prints "port N" once it listens;
// stops on SIGINT or SIGTERM, then prints what the host saw.
//   sip_register_server [PORT] [USERS] [accept|auth]
// accept: AcceptRegister (the layer's challenge only); auth: AuthRegister
// (the host has the credentials checked too).
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

using kiv::bench::EngineThread;

class Registrar : public CKivSIPLayerLib {
  public:
    explicit Registrar(bool check) : check_(check) {}
    void OnRegisterUser(const char*, const char*, const char*, const char*, int32_t,
                        int32_t reg_id) override {
        ++waiting;
        if (check_) {
            AuthRegister(reg_id);
        } else {
            AcceptRegister(reg_id);
        }
    }
    void OnRegisterUserSuccess(const char*, const char*, int32_t, int32_t) override { ++success; }
    void OnRegisterUserFailed(const char*, const char*, int32_t, int32_t) override { ++failed; }

    long waiting = 0;
    long success = 0;
    long failed = 0;

  private:
    bool check_;
};

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int users = argc > 2 ? std::atoi(argv[2]) : 10000;
    const bool check = argc > 3 && std::strcmp(argv[3], "auth") == 0;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the engine's threads inherit the mask

    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    Registrar* layer = nullptr;
    bool ok = false;
    int bound = 0;
    engine.Run([&] {
        layer = new Registrar(check);
        ok = layer->Initialize("127.0.0.1", "127.0.0.1", port, "", 0);
        if (!ok) return;
        bound = layer->GetLayerObject()->Socket().GetLocalPort();
        char name[16], password[16];
        for (int i = 0; i < users; ++i) {
            std::snprintf(name, sizeof name, "u%05d", i);
            std::snprintf(password, sizeof password, "pw%05d", i);
            layer->AddUser(name, password);
        }
    });
    if (!ok) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("port %d\n", bound);
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    engine.Run([&] {
        std::printf("waiting %ld success %ld failed %ld\n", layer->waiting, layer->success,
                    layer->failed);
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
