// Call parking: the host puts one leg of a call session aside in a numbered
// slot (any 32-bit number) and later joins it to the session of whoever
// retrieves it. What the parked party hears meanwhile is the host's business;
// this module keeps the slots and joins the calls.
//
// A slot holds the parked leg by session, channel and call, and is free again
// as soon as that leg is gone from there: hung up, closed, moved or split
// away. So an ended call never blocks its slot, a channel that holds another
// call by then is never retrieved in the parked caller's place, and a slot
// that holds a live parked call refuses a second park. A refused connect
// (no free channel) keeps the slot.
//
// Four classes, as the other call-level modules: CNerlowCallParkingRoot (the
// hub's root of type 15), CKivCallParkingData (the slot table),
// CNerlowCallParking (the requests) and CKivCallParking (the engine core's
// module).
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/features/CallJoinContext.h"
#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/frame/OwningHash.h"

class CSIPLayerExObject;

class CNerlowCallParkingRoot : public CNerlowCallSessionRoot {
  public:
    CNerlowCallParkingRoot();

    int32_t GetLastError() const { return last_error_; }
    // The hub the module works through; tests put a fake in its place (null:
    // the real hub again).
    void SetJoinContext(kiv::CallJoinContext* context) { join_ = context ? context : &hub_join_; }

  protected:
    kiv::CallJoinContext& Join() const { return *join_; }
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    // A failure of the hub: its code (247 when it gave none).
    int32_t FailFromHub(int32_t fail_value = 0);

  private:
    int32_t last_error_ = 0;
    kiv::HubJoinContext hub_join_;
    kiv::CallJoinContext* join_ = &hub_join_;
};

struct CCallParkingSessionDetails {
    int32_t session = -1;
    int32_t channel = -1;
    int32_t call = -1;
};

class CKivCallParkingData : public CNerlowCallParkingRoot {
  public:
    // The parked leg of a slot while it is there; null for a free slot. A
    // record whose leg is gone is dropped on the way.
    const CCallParkingSessionDetails* FindParked(int32_t slot);
    // Occupied slots, live or not yet noticed gone (for tests and figures).
    int32_t GetSlotCount() const { return slots_.GetCount(); }
    size_t GetIndexedSessionCount() const { return by_session_.size(); }

    void OnSessionCallRemoved(int32_t session, int32_t channel, int32_t peer_type,
                              const char* peer_name) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

  protected:
    void PutSlot(int32_t slot, const CCallParkingSessionDetails& parked);
    void FreeSlot(int32_t slot);
    // Frees the slots of the session's legs for which gone(record) holds.
    template <class GONE>
    void FreeSlotsOf(int32_t session, GONE gone);

  private:
    kiv::OwningHash<int32_t, int32_t, CCallParkingSessionDetails> slots_{20};
    // The slots whose parked leg is in the session (stale numbers are
    // skipped when met).
    std::unordered_map<int32_t, std::vector<int32_t>> by_session_;
};

class CNerlowCallParking : public CKivCallParkingData {
  public:
    int32_t ParkCallSession(int32_t session, int32_t channel, int32_t slot);
    // channel is not used: the parked leg goes to a free channel of session.
    int32_t ConnectToParkedCallSession(int32_t session, int32_t channel, int32_t slot);
};

class CKivCallParking : public CNerlowCallParking {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  private:
    // The engine core, as with every module; this one raises no host events.
    [[maybe_unused]] CSIPLayerExObject* core_ = nullptr;
};
