#include "ReqGeneral.h"

#include <memory>
#include <vector>

#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "UserRegPool.h"
#include "engine/frame/KivRandom.h"

CReqGENERAL::CReqGENERAL(kiv::SipServiceContext& context, kiv::SipUserEvents& events)
    : context_(context), events_(events) {
    const int32_t draw = kiv::Rand15();
    counter_ = draw != 0 ? draw : 2698;
}

int32_t CReqGENERAL::Add(const char* call_id, const char* text, uint32_t ip, uint16_t port) {
    if (!call_id || !*call_id || !text) return -1;
    // A Call-ID already tracked is replaced by the new request.
    requests_.Remove(call_id);
    auto request = std::make_unique<CReqDATA>(kiv::NextRegId(counter_), call_id, text, ip, port);
    const char* key = request->call_id.c_str();
    CReqDATA* filed = requests_.Add(key, std::move(request));
    if (!filed) return -1;
    context_.SendToAddress(filed->text.c_str(), ip, port);
    return filed->id;
}

bool CReqGENERAL::OnResponseNOTIFY(const kiv::SipInbound& in) {
    const char* call_id = in.message.GetCallId();
    if (!call_id || !requests_.Find(call_id)) return false;
    // A provisional answer keeps the request waiting; a 2xx is its success and
    // any other final answer ends it the one failing way the host knows.
    const int32_t status = in.message.GetStatusCode();
    if (status < 200) return true;
    const std::unique_ptr<CReqDATA> request = requests_.Take(call_id);
    if (status <= 299) {
        events_.RaiseSendSuccessVM(request->id);
    } else {
        events_.RaiseSendTimeoutVM(request->id);
    }
    return true;
}

void CReqGENERAL::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) Tick();
}

void CReqGENERAL::Tick() {
    std::vector<CReqDATA*> ended;
    requests_.ForEach([&](const char*, CReqDATA& request) {
        if (request.sends_left <= 0) {
            ended.push_back(&request);
            return;
        }
        if (request.sends_left != CReqDATA::kSends) {
            context_.SendToAddress(request.text.c_str(), request.ip,
                                   static_cast<uint16_t>(request.port));
        }
        --request.sends_left;
    });
    // Reported once the walk is over: the host may send another request from the event.
    for (CReqDATA* request : ended) {
        const int32_t id = request->id;
        requests_.Remove(request->call_id.c_str());
        events_.RaiseSendTimeoutVM(id);
    }
}
