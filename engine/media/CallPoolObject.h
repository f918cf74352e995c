// The form in which the media core holds a call, and the call pool.
//
// CCallPoolObject adds to the call its ports, its media thread and the
// engine-thread forms of the operations a call can run before it belongs
// to a media thread: each sends the media command to the call's thread when
// it has one and does the handler's work at once otherwise.
//
// CMediaCallPool owns the calls and the RTP port allocator. Besides the
// table by object it keeps one by generation, through which media events
// find their call: a generation is never shared by two living calls.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"
#include "engine/media/AudioCodecList.h"
#include "engine/media/CallObject.h"
#include "engine/media/PortAllocatorRTP.h"
#include "engine/media/VideoCodecList.h"

class CMediaThread;

class CCallPoolObject : public CCallObject {
  public:
    static constexpr int32_t kMaxPortTries = 1000;

    CCallPoolObject(int32_t call_id, uint32_t generation, CMediaObject* core,
                    CPortAllocatorRTP* allocator)
        : CCallObject(call_id, generation, core), allocator_(allocator) {}

    // The cached port, or a new one on first use; -1 when none can be bound.
    int32_t GetAudioPort(const std::string& listen_ip);
    int32_t GetVideoPort(const std::string& listen_ip);

    CMediaThread* GetMediaThread() const { return media_thread_; }
    void SetMediaThread(CMediaThread* thread) { media_thread_ = thread; }
    bool HasMediaThread() const { return media_thread_ != nullptr; }

    // Queues an asynchronous command to the call's thread; false (and the
    // record is the caller's again) when there is no thread or it refuses.
    bool PostCommand(int32_t id, void* first, void* second);
    // The same, posted quietly (CKivThreadUI::PostQuiet), for a command that
    // acts on the call's next step or next packet: a stream starting or
    // stopping, its media suspended, a detection switched. The thread runs it
    // at its next wake, before the packet or tick that wakes it.
    bool PostForNextStep(int32_t id, void* first, void* second);

    // The engine-thread forms.
    void StartAudioStream(int32_t leg_index, uint32_t remote_ip, int32_t remote_port,
                          const CAudioCodecList& codecs, int32_t event_payload_type);
    void StopAudioStream();
    void StartVideoStream(uint32_t remote_ip, int32_t remote_port, const CVideoCodecList& local,
                          const CVideoCodecList& negotiated);
    void StopVideoStream();
    // Stops audio and video and returns once the call's thread has done so,
    // after what was posted for the call before: nothing of the call goes
    // out afterwards (a hold, which the peer and the host hear of next).
    void StopStreamsAndWait();
    void DetectDigit(int32_t command, bool flag);
    void ApplyVoiceType(int32_t voice_type);
    void DetectAMD(bool enable, int32_t analysis_ms, int32_t silence_ms, int32_t silence_count);
    void SuspendMedia(int32_t flag, int32_t second);
    void SetPlayModeType(int32_t mode);
    // The fork flag (126) and the recording-leg flag (127).
    void SetForkFlagAt(bool flag);
    void SetRecordingLegAt(bool flag);

    // The recording leg of a recorded call, or the recorded call of a
    // recording leg, and which of the two this call is (engine-thread data).
    CCallPoolObject* GetLinkedCall() const { return linked_; }
    bool IsLinkedAsLeg() const { return linked_as_leg_; }
    void SetLinkedCall(CCallPoolObject* call, bool as_leg) {
        linked_ = call;
        linked_as_leg_ = call && as_leg;
    }
    void CheckTimer(uint32_t timer_id);

    // Whether a recording writer may be attached to the call (engine-thread
    // data): only then does closing the call ask its thread for the writer.
    bool MayRecord() const { return may_record_; }
    void SetMayRecord(bool flag) { may_record_ = flag; }

  private:
    int32_t AllocPort(bool video, const std::string& listen_ip);

    int32_t audio_port_ = -1;
    int32_t video_port_ = -1;
    CMediaThread* media_thread_ = nullptr;
    CPortAllocatorRTP* allocator_;
    CCallPoolObject* linked_ = nullptr;
    bool linked_as_leg_ = false;
    bool may_record_ = false;
};

class CMediaCallPool {
  public:
    static constexpr uint32_t kBuckets = 16384;

    explicit CMediaCallPool(CMediaObject* core) : core_(core) {}
    ~CMediaCallPool() { DeleteAll(); }
    CMediaCallPool(const CMediaCallPool&) = delete;
    CMediaCallPool& operator=(const CMediaCallPool&) = delete;

    CCallPoolObject* CreateCall(int32_t call_id);
    // Closes the call's sockets, removes and deletes it.
    void DeleteCall(CCallPoolObject* call);
    void DeleteAll();
    // The timer id to every call: command 134 on its media thread, or the check at once.
    void TimerAll(uint32_t timer_id);
    void Configure(const std::string& listen_ip, bool random, int32_t start_port);

    // Takes the call out of the pool without closing anything and hands it
    // over: events naming it find nothing from here on.
    std::unique_ptr<CCallPoolObject> Release(CCallPoolObject* call);
    bool Contains(CCallPoolObject* call) const;
    // The living call of that id and generation, or null.
    CCallPoolObject* Find(int32_t call_id, uint32_t generation) const;
    int32_t GetCount() const { return calls_.GetCount(); }
    CPortAllocatorRTP& GetAllocator() { return allocator_; }

  private:
    CMediaObject* core_;
    CPortAllocatorRTP allocator_;
    // The calls, keyed by their own address; by_generation_ points into it.
    kiv::OwningHash<CCallPoolObject*, CCallPoolObject*, CCallPoolObject> calls_{kBuckets};
    CKivHash<uint32_t, uint32_t, CCallPoolObject*> by_generation_{kBuckets};
    uint32_t next_generation_ = 0;
};
