// CSIPLayerLibImpl: what stands behind CKivSIPLayerLib. It owns the layer
// object, keeps the initialised state that guards every operation, and the
// map of the call ids the interface has announced, which filters the call
// events.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/frame/KivHash.h"

class CKivSIPLayerLib;
class CSIPLayerObject;

class CSIPLayerLibImpl {
  public:
    static constexpr uint32_t kCallMapBuckets = 32768;

    explicit CSIPLayerLibImpl(CKivSIPLayerLib* owner);
    ~CSIPLayerLibImpl();
    CSIPLayerLibImpl(const CSIPLayerLibImpl&) = delete;
    CSIPLayerLibImpl& operator=(const CSIPLayerLibImpl&) = delete;

    // The object whose event operations receive the layer's events.
    CKivSIPLayerLib* Sink() const { return sink_; }
    void SetSink(CKivSIPLayerLib* sink) { sink_ = sink; }
    CSIPLayerObject* Layer() const { return layer_.get(); }
    bool IsInitialized() const { return initialized_ != 0; }
    // True while initialised; otherwise the layer's error becomes 212.
    bool Guard() const;
    void SetInitialized(bool on) { initialized_ = on ? 1 : 0; }

    bool KnowsCall(int32_t call_id) const;
    // A dialled call: enters the map (an id already there stays).
    void AddCall(int32_t call_id);
    // An incoming call: removed first, then entered.
    void AnnounceCall(int32_t call_id);
    void ForgetCall(int32_t call_id);
    void ForgetAllCalls() { call_ids_.RemoveAll(); }

  private:
    CKivSIPLayerLib* sink_;
    std::unique_ptr<CSIPLayerObject> layer_;
    int32_t initialized_ = 0;
    CKivHash<uint32_t, uint32_t, uint32_t> call_ids_{kCallMapBuckets};
};
