#include "engine/media/RecordCall.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/media/RecordWriteThread.h"

namespace {

constexpr int32_t kStepBytes = 160;
constexpr uint8_t kZeros[4096] = {};

std::unique_ptr<CRingBuffer> NewRing(int32_t bytes) {
    auto ring = std::make_unique<CRingBuffer>();
    ring->SetCapacity(bytes);
    return ring;
}

// Appends to a ring that has room (the callers make it).
void Append(CRingBuffer& ring, const uint8_t* data, int32_t length) {
    ring.Write(data, length);
}

}  // namespace

// ---- a call's recorder ----

CWaveWrite* CRecordCall::StartRecording(CWaveWrite* writer, CRecordWriteThread* thread) {
    Flush(true);
    CWaveWrite* previous = writer_;
    writer_ = writer;
    thread_ = thread;
    paused_ = false;
    clock_ = 0;
    base_ = 0;
    return previous == writer ? nullptr : previous;
}

CWaveWrite* CRecordCall::StopRecording() {
    if (!writer_) return nullptr;
    Flush(true);
    CWaveWrite* writer = writer_;
    writer_ = nullptr;
    return writer;
}

void CRecordCall::SetRecordPaused(bool paused) {
    Flush(true);
    paused_ = paused;
    clock_ = 0;
    base_ = 0;
}

void CRecordCall::RecordTick() {
    if (IsCallRecording()) clock_ += kStepBytes;
}

int32_t CRecordCall::GetGathered(int32_t direction) const {
    return rings_[direction] ? rings_[direction]->GetCount() : 0;
}

void CRecordCall::Add(int32_t direction, const uint8_t* pcm, int32_t length) {
    if (!IsCallRecording() || !pcm || length <= 0 || length > kRingBytes) return;
    if (!rings_[direction]) rings_[direction] = NewRing(kRingBytes);
    // Where this direction's audio ends on the time line, and where the
    // block should begin: it ends now.
    const int64_t end = base_ + rings_[direction]->GetCount();
    const int64_t start = clock_ - length;
    if (end < start - kGapBytes) PadTo(direction, start);
    WriteRing(direction, pcm, length);
}

void CRecordCall::PadTo(int32_t direction, int64_t position) {
    CRingBuffer& ring = *rings_[direction];
    for (;;) {
        const int64_t missing = position - (base_ + ring.GetCount());
        if (missing <= 0) return;
        const int32_t room = ring.GetCapacity() - ring.GetCount();
        if (room <= 0) {
            Flush(false);
            continue;
        }
        const auto chunk = static_cast<int32_t>(
            std::min<int64_t>({missing, room, static_cast<int64_t>(sizeof kZeros)}));
        Append(ring, kZeros, chunk);
    }
}

bool CRecordCall::WriteRing(int32_t direction, const uint8_t* data, int32_t length) {
    CRingBuffer& ring = *rings_[direction];
    if (ring.Write(data, length)) return true;
    // Full: what the rings hold goes to the writer first, then the block.
    Flush(false);
    if (ring.Write(data, length)) return true;
    Flush(true);
    return ring.Write(data, length);
}

void CRecordCall::Flush(bool all) {
    const int32_t a = GetGathered(kReceived);
    const int32_t b = GetGathered(kSent);
    int32_t n = std::max(a, b);
    if (!all && a > 0 && b > 0 && std::abs(a - b) <= kGapBytes) n = std::min(a, b);
    if (n <= 0) return;
    if (!writer_ || !thread_) {
        for (auto& ring : rings_) {
            if (ring) ring->Clear();
        }
        return;
    }
    // Both directions from the same point of the time line; a direction
    // with less counts as silence at its end.
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(n)]());
    if (a > 0 && b > 0) {
        std::unique_ptr<uint8_t[]> sent(new uint8_t[static_cast<size_t>(n)]());
        rings_[kReceived]->Read(block.get(), std::min(a, n));
        rings_[kSent]->Read(sent.get(), std::min(b, n));
        auto* out = reinterpret_cast<int16_t*>(block.get());
        const auto* other = reinterpret_cast<const int16_t*>(sent.get());
        for (int32_t i = 0; i < n / 2; ++i) {
            out[i] = static_cast<int16_t>(std::clamp(out[i] + other[i], -32768, 32767));
        }
    } else {
        rings_[a > 0 ? kReceived : kSent]->Read(block.get(), n);
    }
    base_ += n;
    thread_->WriteData(writer_, std::move(block), n);
}

// ---- a session's recorder ----

CWaveWrite* CRecordSession::Start(CWaveWrite* writer, CRecordWriteThread* thread) {
    Flush();
    CWaveWrite* previous = writer_;
    writer_ = writer;
    thread_ = thread;
    paused_ = false;
    return previous == writer ? nullptr : previous;
}

CWaveWrite* CRecordSession::Stop() {
    if (!writer_) return nullptr;
    Flush();
    CWaveWrite* writer = writer_;
    writer_ = nullptr;
    return writer;
}

void CRecordSession::SetPause(bool paused) {
    Flush();
    paused_ = paused;
}

void CRecordSession::WriteFrame(const uint8_t* block) {
    if (IsRecording()) WriteData(block, kStepBytes);
}

void CRecordSession::WriteMixed(const uint8_t* first, const uint8_t* second) {
    if (!IsRecording()) return;
    int16_t a[kStepBytes / 2];
    int16_t b[kStepBytes / 2];
    std::memcpy(a, first, kStepBytes);
    std::memcpy(b, second, kStepBytes);
    for (int32_t i = 0; i < kStepBytes / 2; ++i) {
        a[i] = static_cast<int16_t>(std::clamp(a[i] + b[i], -32768, 32767));
    }
    WriteData(reinterpret_cast<const uint8_t*>(a), kStepBytes);
}

void CRecordSession::WriteData(const uint8_t* data, int32_t length) {
    if (!IsRecording() || !data || length <= 0 || length > kRingBytes) return;
    if (!ring_) ring_ = NewRing(kRingBytes);
    if (ring_->Write(data, length)) return;
    Flush();
    ring_->Write(data, length);
}

void CRecordSession::Flush() {
    const int32_t n = GetGathered();
    if (n <= 0) return;
    if (!writer_ || !thread_) {
        ring_->Clear();
        return;
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(n)]);
    ring_->Read(block.get(), n);
    thread_->WriteData(writer_, std::move(block), n);
}
