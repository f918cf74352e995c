#include "engine/media/SessionObject.h"

#include "engine/media/CallObject.h"
#include "engine/media/MediaObject.h"

void CSessionObject::AddCall(CCallObject* call) {
    if (report_was_set_) call->SetReportEvents(report_value_);
    if (inband_was_set_) call->SetDetectInband(inband_value_);
    call->session_node = calls_.AddTail(call);
    call->SetRecordTap(recorder_.HasWriter());
    StartOnJoiningCall(call);
}

void CSessionObject::RemoveCall(CCallObject* call) {
    StopOnLeavingCall(call);
    if (call->session_node) {
        calls_.RemoveAt(call->session_node);
        call->session_node = nullptr;
    }
    call->SetRecordTap(false);
}

void CSessionObject::SetReportRFC2833(bool flag) {
    report_was_set_ = flag;
    report_value_ = flag;
    auto pos = calls_.GetHeadPosition();
    while (pos) (*calls_.GetNext(pos))->SetReportEvents(flag);
}

void CSessionObject::SetDetectInband(bool flag) {
    inband_was_set_ = flag;
    inband_value_ = flag;
    auto pos = calls_.GetHeadPosition();
    while (pos) (*calls_.GetNext(pos))->SetDetectInband(flag);
}

CWaveWrite* CSessionObject::RecordStart(CWaveWrite* writer, CRecordWriteThread* thread) {
    CWaveWrite* previous = recorder_.Start(writer, thread);
    auto pos = calls_.GetHeadPosition();
    while (pos) (*calls_.GetNext(pos))->SetRecordTap(true);
    return previous;
}

CWaveWrite* CSessionObject::RecordStop() {
    CWaveWrite* writer = recorder_.Stop();
    auto pos = calls_.GetHeadPosition();
    while (pos) (*calls_.GetNext(pos))->SetRecordTap(false);
    return writer;
}

void CSessionObject::RelayDigit(CCallObject* from, int32_t digit) {
    auto pos = calls_.GetHeadPosition();
    while (pos) {
        CCallObject* call = *calls_.GetNext(pos);
        if (call != from) call->GetCore()->PostRelayDigit(*call, digit);
    }
}

void CSessionObject::OnCallFrame(CCallObject* call, CAudioFrameRx& frame) {
    const int32_t n = calls_.GetCount();
    if (n == 1) {
        one_call_.OnReceiveFrame(*this, *call, frame);
    } else if (n == 2) {
        two_call_.OnReceiveFrame(*this, *call, frame);
    } else if (n >= 3) {
        more_call_.OnReceiveFrame(*this, *call, frame);
    }
}

void CSessionObject::OnVideoPacket(CCallObject* call, const uint8_t* packet, int32_t length,
                                   int32_t codec) {
    const int32_t n = calls_.GetCount();
    if (n == 1) {
        one_call_.OnReceiveVideo(*call, packet, length);
    } else if (n == 2) {
        two_call_.OnReceiveVideo(*this, *call, packet, length, codec);
    }
}

void CSessionObject::ForkPacket(CCallObject* call, int32_t direction, int32_t codec,
                                const uint8_t* packet, int32_t length) {
    const int32_t n = calls_.GetCount();
    if (n == 1) {
        call->Fork(direction, codec, packet, length);
    } else if (n == 2 && direction == CCallRecRTP::kSent) {
        call->Fork(CCallRecRTP::kSent, codec, packet, length);
        CCallObject* first = GetFirstCall();
        CCallObject* other = first == call ? GetSecondCall() : first;
        if (other) other->Fork(CCallRecRTP::kReceived, codec, packet, length);
    }
}

void CSessionObject::Step() {
    const int32_t n = calls_.GetCount();
    if (n == 1) {
        one_call_.OnTick(*this);
    } else if (n == 2) {
        two_call_.OnTick(*this);
    } else if (n >= 3) {
        more_call_.OnTick(*this);
    }
    AdvancePositions();
    // The members' answering-machine detectors move on by 10 ms and their
    // call recorders keep time with the step.
    auto pos = calls_.GetHeadPosition();
    while (pos) {
        CCallObject* call = *calls_.GetNext(pos);
        call->DetectorAMD().Tick(10);
        call->RecordTick();
    }
}

CCallObject* CSessionObject::GetFirstCall() const {
    auto pos = calls_.GetHeadPosition();
    return pos ? *calls_.GetAt(pos) : nullptr;
}

CCallObject* CSessionObject::GetSecondCall() const {
    auto pos = calls_.GetHeadPosition();
    if (!pos) return nullptr;
    calls_.GetNext(pos);
    return pos ? *calls_.GetAt(pos) : nullptr;
}

void CSessionPoolObject::OnSessionWaveDone(CPlayWave* wave) {
    if (core_) core_->PostPlayWaveDone(*wave, this, nullptr);
}
