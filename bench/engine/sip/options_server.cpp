// The SIP layer on its engine thread, listening on 127.0.0.1, for load tests
// from another process. Prints "port N" once it listens; stops on SIGINT or
// SIGTERM.
//   sip_options_server [PORT]     (0 or nothing: a free port)
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bench/engine/sip/BenchEngine.h"
#include "engine/frame/KivThreadUI.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

using kiv::bench::EngineThread;

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the engine's threads inherit the mask

    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    CKivSIPLayerLib* layer = nullptr;
    bool ok = false;
    int bound = 0;
    engine.Run([&] {
        layer = new CKivSIPLayerLib();
        ok = layer->Initialize("127.0.0.1", "127.0.0.1", port, "", 0);
        if (ok) bound = layer->GetLayerObject()->Socket().GetLocalPort();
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
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
