// CRecordCallPoolREC: the layer's pairs of a recorded call and its recording
// leg (a call to a recording server).
//
// Pairing opens a fork room of the media bridge for the leg alone, so the
// leg has a media thread, and links the two calls: the recorded call's RTP
// is forked to the leg, which sends it to the server's two streams. A pair
// ends when the host closes either call, when the recorded call is paired
// again, when the leg fails or times out, and when either call object goes;
// ending it unlinks the calls, closes the fork room and closes the leg
// (CANCEL while it rings, else the recording BYE). A hang-up by the server
// ends the leg's dialog at once (its BYE is answered) and keeps the pair,
// so the recorded call still names its leg until it closes.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "SIPServices.h"
#include "SipServiceContext.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

struct CDataRecordCallREC {
    int32_t recorded = -1;
    int32_t leg = -1;
    int32_t room = -1;
};

class CRecordCallPoolREC : public kiv::SipRecordingPairs {
  public:
    static constexpr uint32_t kBuckets = 2048;
    static constexpr int32_t kVoiceTypeNormal = 100;

    // close_leg closes a call through the layer's close operation.
    CRecordCallPoolREC(kiv::SipServiceContext& context, std::function<void(int32_t)> close_leg);
    ~CRecordCallPoolREC() override;

    int32_t Pair(int32_t recorded_call_id, int32_t leg_call_id) override;
    // Ends the pair the call belongs to; false when it belongs to none.
    bool Unpair(int32_t call_id);

    // ---- kiv::SipRecordingPairs ----
    int32_t RecordedCallOf(int32_t leg_call_id) override;
    void Dissolve(int32_t leg_call_id) override { Unpair(leg_call_id); }
    void Clear() override;
    void OnCallClosed(int32_t call_id) override { Unpair(call_id); }
    void OnCallRemoved(int32_t call_id) override;
    void OnLegHungup(int32_t leg_call_id) override;

    // The leg of a recorded call, -1 when none (for tests).
    int32_t LegOf(int32_t recorded_call_id);
    int32_t GetCount() const { return by_recorded_.GetCount(); }

  private:
    // The pair of a recorded call or, failing that, of a leg; null when none.
    CDataRecordCallREC* Find(int32_t call_id) const;
    // Out of both maps, handed to the caller.
    std::unique_ptr<CDataRecordCallREC> Take(const CDataRecordCallREC& pair);

    kiv::SipServiceContext& context_;
    std::function<void(int32_t)> close_leg_;
    // Each pair is in both maps; by_recorded_ owns it.
    kiv::OwningHash<uint32_t, uint32_t, CDataRecordCallREC> by_recorded_{kBuckets};
    CKivHash<uint32_t, uint32_t, CDataRecordCallREC*> by_leg_{kBuckets};
};
