// The recorders of the media threads: a call's (both directions mixed) and
// a session's (its mix). Each gathers audio in a ring of 16 s and hands it
// to the record writer thread in blocks, so a media thread never waits for
// the disk.
//
// Nothing is lost: when a ring is full its content is written out first and
// the new audio kept; a pause writes out what was gathered before it.
//
// A call's two directions stay aligned in time. The recorder keeps a clock
// of the 10 ms steps since the recording began; a direction that falls more
// than a short allowance behind it (the far end stopped sending: silence
// suppression, hold) gets the gap filled with silence before its next
// audio, so the gap is recorded as silence instead of being closed up.
//
// Everything here runs on the media thread of the call or session.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/RingBuffer.h"

class CRecordWriteThread;
class CWaveWrite;

class CRecordCall {
  public:
    static constexpr int32_t kRingBytes = 256000;
    // A direction this far behind the clock has a gap (beyond the jitter of
    // packet arrival against 30 ms tick batches).
    static constexpr int32_t kGapBytes = 960;
    static constexpr int32_t kReceived = 0;
    static constexpr int32_t kSent = 1;

    CRecordCall() = default;
    virtual ~CRecordCall() = default;
    CRecordCall(const CRecordCall&) = delete;
    CRecordCall& operator=(const CRecordCall&) = delete;

    // Takes the writer with pause off; the writer held before (its audio
    // written out) comes back for closing, null when there was none.
    CWaveWrite* StartRecording(CWaveWrite* writer, CRecordWriteThread* thread);
    // Writes out what is gathered and gives the writer back.
    CWaveWrite* StopRecording();
    // Writes out what is gathered, then pauses or resumes; the time paused
    // is not recorded.
    void SetRecordPaused(bool paused);
    void AddReceived(const uint8_t* pcm, int32_t length) { Add(kReceived, pcm, length); }
    void AddSent(const uint8_t* pcm, int32_t length) { Add(kSent, pcm, length); }
    // The recorder's clock: one 10 ms step.
    void RecordTick();

    bool IsCallRecording() const { return writer_ != nullptr && !paused_; }
    CWaveWrite* GetRecordWriter() const { return writer_; }
    int32_t GetGathered(int32_t direction) const;

  private:
    void Add(int32_t direction, const uint8_t* pcm, int32_t length);
    // Silence up to an absolute position of the recording's time line.
    void PadTo(int32_t direction, int64_t position);
    bool WriteRing(int32_t direction, const uint8_t* data, int32_t length);
    // Hands the gathered audio to the writer, the two directions summed.
    // all: everything, the shorter direction counting as silence at its end
    // (the recording stops, pauses or changes hands). Otherwise (a ring is
    // full) a direction that keeps pace with the other is written only as
    // far as both reach, so that its next audio stays where it belongs.
    void Flush(bool all);

    CWaveWrite* writer_ = nullptr;
    CRecordWriteThread* thread_ = nullptr;
    bool paused_ = false;
    std::unique_ptr<CRingBuffer> rings_[2];
    // Bytes of time since the recording (or the last pause change) began,
    // and bytes already handed to the writer: the rings begin there.
    int64_t clock_ = 0;
    int64_t base_ = 0;
};

class CRecordSession {
  public:
    static constexpr int32_t kRingBytes = 256000;

    CRecordSession() = default;
    virtual ~CRecordSession() = default;
    CRecordSession(const CRecordSession&) = delete;
    CRecordSession& operator=(const CRecordSession&) = delete;

    // As the call recorder's.
    CWaveWrite* Start(CWaveWrite* writer, CRecordWriteThread* thread);
    CWaveWrite* Stop();
    void SetPause(bool paused);
    // One 10 ms frame, or two recorded as their sum (clamped).
    void WriteFrame(const uint8_t* block);
    void WriteMixed(const uint8_t* first, const uint8_t* second);
    void WriteData(const uint8_t* data, int32_t length);

    bool IsRecording() const { return writer_ != nullptr && !paused_; }
    bool HasWriter() const { return writer_ != nullptr; }
    int32_t GetGathered() const { return ring_ ? ring_->GetCount() : 0; }

  private:
    void Flush();

    std::unique_ptr<CRingBuffer> ring_;
    CWaveWrite* writer_ = nullptr;
    CRecordWriteThread* thread_ = nullptr;
    bool paused_ = false;
};
