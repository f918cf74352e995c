#include "RecordCallPoolREC.h"

#include <utility>

namespace {

uint32_t Key(int32_t id) {
    return static_cast<uint32_t>(id);
}

}  // namespace

CRecordCallPoolREC::CRecordCallPoolREC(kiv::SipServiceContext& context,
                                       std::function<void(int32_t)> close_leg)
    : context_(context), close_leg_(std::move(close_leg)) {}

CRecordCallPoolREC::~CRecordCallPoolREC() {
    Clear();
}

CDataRecordCallREC* CRecordCallPoolREC::Find(int32_t call_id) const {
    if (CDataRecordCallREC* pair = by_recorded_.Find(Key(call_id))) return pair;
    CDataRecordCallREC* pair = nullptr;
    return by_leg_.Lookup(Key(call_id), pair) ? pair : nullptr;
}

std::unique_ptr<CDataRecordCallREC> CRecordCallPoolREC::Take(const CDataRecordCallREC& pair) {
    by_leg_.RemoveKey(Key(pair.leg));
    return by_recorded_.Take(Key(pair.recorded));
}

int32_t CRecordCallPoolREC::Pair(int32_t recorded_call_id, int32_t leg_call_id) {
    Unpair(recorded_call_id);
    Unpair(leg_call_id);
    kiv::SipMediaBridge* media = context_.MediaBridge();
    if (!media) return kNoFork;
    // The leg alone in a room of its own: that gives it a media thread.
    const int32_t room = media->OpenRoom();
    if (room == -1) return media->GetErrorCode();
    if (!media->AddCallToRoom(room, leg_call_id, kVoiceTypeNormal)) {
        const int32_t code = media->GetErrorCode();
        media->CloseRoom(room);
        return code;
    }
    if (!media->LinkRecordingLeg(true, recorded_call_id, leg_call_id)) {
        const int32_t code = media->GetErrorCode();
        media->CloseRoom(room);
        return code;
    }
    auto pair = std::make_unique<CDataRecordCallREC>();
    pair->recorded = recorded_call_id;
    pair->leg = leg_call_id;
    pair->room = room;
    CDataRecordCallREC* stored = by_recorded_.Add(Key(recorded_call_id), std::move(pair));
    by_leg_.SetAt(Key(leg_call_id), stored);
    return 0;
}

bool CRecordCallPoolREC::Unpair(int32_t call_id) {
    CDataRecordCallREC* found = Find(call_id);
    if (!found) return false;
    const std::unique_ptr<CDataRecordCallREC> pair = Take(*found);
    if (kiv::SipMediaBridge* media = context_.MediaBridge()) {
        media->LinkRecordingLeg(false, pair->recorded, pair->leg);
        media->CloseRoom(pair->room);
    }
    if (close_leg_) close_leg_(pair->leg);
    return true;
}

int32_t CRecordCallPoolREC::RecordedCallOf(int32_t leg_call_id) {
    CDataRecordCallREC* pair = nullptr;
    return by_leg_.Lookup(Key(leg_call_id), pair) ? pair->recorded : -1;
}

int32_t CRecordCallPoolREC::LegOf(int32_t recorded_call_id) {
    const CDataRecordCallREC* pair = by_recorded_.Find(Key(recorded_call_id));
    return pair ? pair->leg : -1;
}

void CRecordCallPoolREC::OnCallRemoved(int32_t call_id) {
    // A gone call's id may come back for another call: no pair may name it.
    Unpair(call_id);
}

void CRecordCallPoolREC::OnLegHungup(int32_t leg_call_id) {
    if (RecordedCallOf(leg_call_id) != -1 && close_leg_) close_leg_(leg_call_id);
}

void CRecordCallPoolREC::Clear() {
    by_leg_.RemoveAll();
    by_recorded_.RemoveAll();
}
