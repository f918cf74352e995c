#include "engine/media/SessionPlayWave.h"

#include "engine/media/CallObject.h"
#include "engine/media/CallPlayWave.h"
#include "engine/media/PlayWave.h"

CSessionPlayWave::~CSessionPlayWave() = default;

void CSessionPlayWave::StartOn(CCallPlayWave* player, CPlayWave* wave, bool loop, int32_t start) {
    if (players_) {
        players_->StartOnCall(player, wave, loop, start);
    } else {
        player->Start(wave, loop, start);
    }
    player->SetSessionOwned(wave, true);
}

void CSessionPlayWave::StopOn(CCallPlayWave* player, CPlayWave* wave) {
    if (players_) {
        players_->StopOnCall(player, wave);
    } else {
        player->Stop(wave);
    }
}

CSessionPlayWaveData* CSessionPlayWave::FindWaveRecord(CPlayWave* wave) const {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CSessionPlayWaveData* record = records_.GetNext(pos)->get();
        if (record->wave == wave) return record;
    }
    return nullptr;
}

void CSessionPlayWave::StartForSession(CPlayWave* wave, bool loop, int32_t start_position) {
    if (!wave) return;
    if (calls_) {
        auto pos = calls_->GetHeadPosition();
        while (pos) StartOn(*calls_->GetNext(pos), wave, loop, start_position);
    }
    // The session's record is replaced: a restart begins a new run.
    auto pos = records_.GetHeadPosition();
    while (pos) {
        auto* node = pos;
        if ((*records_.GetNext(pos))->wave == wave) records_.RemoveAt(node);
    }
    auto record = std::make_unique<CSessionPlayWaveData>();
    record->loop = loop;
    record->wave = wave;
    record->start = start_position;
    records_.AddTail(std::move(record));
}

void CSessionPlayWave::StopForSession(CPlayWave* wave) {
    if (calls_) {
        auto pos = calls_->GetHeadPosition();
        while (pos) StopOn(*calls_->GetNext(pos), wave);
    }
    auto pos = records_.GetHeadPosition();
    while (pos) {
        auto* node = pos;
        const CPlayWave* held = (*records_.GetNext(pos))->wave;
        if (!wave || held == wave) records_.RemoveAt(node);
    }
}

void CSessionPlayWave::RewindForSession(CPlayWave* wave) {
    if (!calls_) return;
    auto pos = calls_->GetHeadPosition();
    while (pos) (*calls_->GetNext(pos))->Rewind(wave);
}

void CSessionPlayWave::SetVolumeForSession(CPlayWave* wave, int32_t volume) {
    if (!calls_) return;
    auto pos = calls_->GetHeadPosition();
    while (pos) (*calls_->GetNext(pos))->SetVolume(wave, volume);
}

void CSessionPlayWave::StartOnJoiningCall(CCallObject* call) {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        const CSessionPlayWaveData& record = **records_.GetNext(pos);
        StartOn(call, record.wave, record.loop, record.start != -1 ? record.start : record.running);
    }
}

void CSessionPlayWave::StopOnLeavingCall(CCallObject* call) {
    auto pos = records_.GetHeadPosition();
    while (pos) StopOn(call, (*records_.GetNext(pos))->wave);
}

void CSessionPlayWave::AdvancePositions() {
    auto pos = records_.GetHeadPosition();
    while (pos) {
        CSessionPlayWaveData& record = **records_.GetNext(pos);
        record.running += CCallPlayWaveData::kStepBytes;
        if (record.running >= record.wave->GetLength()) record.running = 0;
    }
}

void CSessionPlayWave::CheckDone(CPlayWave* wave) {
    CSessionPlayWaveData* record = FindWaveRecord(wave);
    if (!record || record->done_reported) return;
    if (calls_) {
        auto pos = calls_->GetHeadPosition();
        while (pos) {
            if ((*calls_->GetNext(pos))->IsPlaying(wave)) return;
        }
    }
    // Once: the stop that goes with the report removes the record.
    record->done_reported = true;
    OnSessionWaveDone(wave);
}
