#include "ReqGeneral.h"

#include <vector>

#include "SIPLayerObject.h"
#include "SIPLayerTick.h"
#include "SIPMessage.h"
#include "UserRegPool.h"
#include "engine/frame/KivRandom.h"

CReqGENERAL::CReqGENERAL(CSIPLayerObject* layer) : layer_(layer) {
    const int32_t draw = kiv::Rand15();
    counter_ = draw != 0 ? draw : 2698;
}

CReqGENERAL::~CReqGENERAL() {
    // Whatever is still pending goes without an event.
    auto pos = requests_.GetStartPosition();
    while (pos) {
        const char* key;
        CReqDATA* request;
        requests_.GetNextAssoc(pos, key, request);
        delete request;
    }
    requests_.RemoveAll();
}

int32_t CReqGENERAL::Add(const char* call_id, const char* text, uint32_t ip, uint16_t port) {
    if (!call_id || !*call_id || !text) return -1;
    // A Call-ID already tracked is replaced by the new request.
    CReqDATA* old = nullptr;
    if (requests_.RemoveKey(call_id, old)) delete old;
    auto* request = new CReqDATA(kiv::NextRegId(counter_), call_id, text, ip, port);
    requests_.SetAt(request->call_id.c_str(), request);
    layer_->SendToAddress(request->text.c_str(), ip, port);
    return request->id;
}

bool CReqGENERAL::OnResponseNOTIFY(const kiv::SipInbound& in) {
    CReqDATA* request = nullptr;
    const char* call_id = in.message.GetCallId();
    if (!call_id || !requests_.RemoveKey(call_id, request)) return false;
    const int32_t id = request->id;
    delete request;
    layer_->RaiseSendSuccessVM(id);
    return true;
}

void CReqGENERAL::OnLayerTimer(uint32_t timer_id) {
    if (timer_id == kiv::kTimer2s) Tick();
}

void CReqGENERAL::Tick() {
    std::vector<CReqDATA*> ended;
    auto pos = requests_.GetStartPosition();
    while (pos) {
        const char* key;
        CReqDATA* request;
        requests_.GetNextAssoc(pos, key, request);
        if (request->sends_left <= 0) {
            ended.push_back(request);
            continue;
        }
        if (request->sends_left != CReqDATA::kSends) {
            layer_->SendToAddress(request->text.c_str(), request->ip,
                                  static_cast<uint16_t>(request->port));
        }
        --request->sends_left;
    }
    // Reported once the walk is over: the host may send another request from the event.
    for (CReqDATA* request : ended) {
        requests_.RemoveKey(request->call_id.c_str());
        const int32_t id = request->id;
        delete request;
        layer_->RaiseSendTimeoutVM(id);
    }
}
