#include "SIPLayerTick.h"

bool CSIPLayerTick::Start(bool manual) {
    if (!CKivTimerUI::Start()) return false;
    if (manual) return true;
    SetTimer(kiv::kTimer2s, 2000);
    SetTimer(kiv::kTimer60s, 60000);
    SetTimer(kiv::kTimer20s, 20000);
    SetTimer(kiv::kTimer30s, 30000);
    SetTimer(kiv::kTimer10s, 10000);
    SetTimer(kiv::kTimer240s, 240000);
    return true;
}

void CSIPLayerTick::OnTimer(uint32_t timer_id) {
    if (on_timer_) on_timer_(timer_id);
}

void CNerlowTickWnd::OnTimer(uint32_t timer_id) {
    if (on_tick_) on_tick_(timer_id);
}
