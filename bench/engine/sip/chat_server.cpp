// The SIP layer on its engine thread, listening on 127.0.0.1, as the chat and
// busy-lamp server of load tests from another process: USERS accounts named
// u00000, u00001, ... with the password "pw" and the same number, and a host
// that answers at once: every received text MESSAGE accepted (202), every
// REGISTER accepted (the layer's challenge only), every dialog SUBSCRIBE
// accepted for 600 s (200, then the state NOTIFY the layer sends by
// default). Prints "port N" once it listens; stops on SIGINT or SIGTERM, then
// prints what the host saw.
//   sip_chat_server [PORT] [USERS]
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

class ChatHost : public CKivSIPLayerLib {
  public:
    void OnRegisterUser(const char*, const char*, const char*, const char*, int32_t,
                        int32_t reg_id) override {
        AcceptRegister(reg_id);
    }
    void OnRegisterUserSuccess(const char*, const char*, int32_t, int32_t) override {
        ++registered;
    }
    void OnChatMessageTextDirect(int32_t msg_id, const char*, const char*, const char*, const char*,
                                 const char*, const char*, int32_t) override {
        Accept(msg_id);
    }
    void OnChatMessageTextUser(int32_t msg_id, const char*, const char*, const char*, const char*,
                               const char*, const char*, const char*, int32_t) override {
        Accept(msg_id);
    }
    void OnChatMessageTextLine(int32_t msg_id, int32_t, const char*, const char*, const char*,
                               const char*, const char*, const char*, int32_t) override {
        Accept(msg_id);
    }
    void OnBusyLampSubscribe(int32_t subscrb_id, const char*, const char*, const char*,
                             int32_t) override {
        if (BusyLampSubscribeAccept(subscrb_id, 0, 600)) ++subscribed;
    }
    void OnBusyLampSendStatus(const char* from_user, const char* to_user,
                              int32_t state_id) override {
        ++notified;
        CKivSIPLayerLib::OnBusyLampSendStatus(from_user, to_user, state_id);
    }

    long registered = 0;
    long accepted = 0;
    long subscribed = 0;
    long notified = 0;

  private:
    void Accept(int32_t msg_id) {
        if (AcceptChatMessage(msg_id)) ++accepted;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int users = argc > 2 ? std::atoi(argv[2]) : 10000;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the engine's threads inherit the mask

    EngineThread engine;
    if (!engine.Start(32000000)) return 1;
    ChatHost* layer = nullptr;
    bool ok = false;
    int bound = 0;
    engine.Run([&] {
        layer = new ChatHost();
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
        std::printf("registered %ld accepted %ld subscribed %ld notified %ld\n", layer->registered,
                    layer->accepted, layer->subscribed, layer->notified);
        layer->UnInitialize();
        delete layer;
    });
    return 0;
}
