#include "engine/features/CallSessionSIP.h"

#include <cstdlib>
#include <ctime>

#include "engine/features/KivSIPLayerLibEx.h"

CCallSessionSIP::CCallSessionSIP() {
    RegisterListener(kListenerCallSessions);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    counter_ = std::rand() % 32768;
}

CCallSessionSIP::~CCallSessionSIP() = default;

int32_t CCallSessionSIP::NextSessionId() {
    // A bounded search: at most one id per session in use, plus the two
    // values that are never ids.
    for (size_t tries = 0; tries <= sessions_.size() + 2; ++tries) {
        counter_ = counter_ == INT32_MAX ? INT32_MIN : counter_ + 1;
        if (counter_ == -1 || counter_ == 0) counter_ = 1;
        if (!sessions_.count(counter_)) return counter_;
    }
    return counter_;
}

CCallSessionData* CCallSessionSIP::CreateSession() {
    auto record = std::make_unique<CCallSessionData>();
    record->session_id = NextSessionId();
    CCallSessionData* raw = record.get();
    sessions_[raw->session_id] = std::move(record);
    OnSessionCreatedNotify(*raw);
    return raw;
}

CCallSessionData* CCallSessionSIP::FindSession(int32_t session) const {
    auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : it->second.get();
}

int32_t CCallSessionSIP::AttachCall(int32_t session, int32_t channel, int32_t call) {
    if (call == -1 || calls_.count(call)) return 0;
    if (channel != 0 && channel != 1) return 0;
    CCallSessionData* record = nullptr;
    if (session == -1) {
        record = CreateSession();
    } else {
        record = FindSession(session);
    }
    if (!record || record->call[channel] != -1) return 0;
    record->call[channel] = call;
    calls_[call] = record;
    const int32_t id = record->session_id;
    OnCallBound(id, call, channel, record->media_session);
    return id;
}

void CCallSessionSIP::RemoveCallFromRecord(CCallSessionData& record, int32_t call) {
    for (int32_t& leg : record.call) {
        if (leg == call) leg = -1;
    }
    calls_.erase(call);
}

int32_t CCallSessionSIP::DetachCall(int32_t call, int32_t reason) {
    auto it = calls_.find(call);
    if (call == -1 || it == calls_.end()) return 0;
    CCallSessionData* record = it->second;
    const int32_t channel = record->call[0] == call ? 0 : 1;
    RemoveCallFromRecord(*record, call);
    if (record->call[0] == -1 && record->call[1] == -1) {
        const int32_t session = record->session_id;
        const int32_t media = record->media_session;
        sessions_.erase(session);
        OnSessionEmptied(session, channel, reason, media);
    }
    return 1;
}

int32_t CCallSessionSIP::CloseSessionLeg(int32_t call, int32_t reason) {
    const int32_t session = GetSessionOfCall(call);
    if (session == -1) return 0;
    const int32_t result = Router().CloseCall(call);
    // The close may have ended the session's orderly close meanwhile.
    CCallSessionData* record = FindSession(session);
    if (!record || GetSessionOfCall(call) != session) return result;
    const int32_t channel = record->call[0] == call ? 0 : 1;
    OnCallRemovedFromSession(session, channel, reason, call);
    DetachCall(call, reason);
    return result;
}

int32_t CCallSessionSIP::BeginSessionClose(int32_t call, int32_t reason) {
    auto it = calls_.find(call);
    if (call == -1 || it == calls_.end()) return 0;
    CCallSessionData* record = it->second;
    if (record->closing) return 0;
    record->closing = 1;
    record->other_leg_closing = 0;
    record->close_reason = reason;
    record->closing_call = call;
    const int32_t session = record->session_id;
    const int32_t other = record->call[0] == call ? record->call[1] : record->call[0];
    const int32_t target = other != -1 ? other : call;
    if (Router().CloseCall(target)) return 1;
    // Refused: finish at once, if the session is still there.
    if (FindSession(session)) FinishSessionClose(session);
    return 0;
}

void CCallSessionSIP::ContinueSessionClose(int32_t call) {
    auto it = calls_.find(call);
    if (it == calls_.end()) return;
    CCallSessionData* record = it->second;
    if (!record->closing) return;
    const int32_t session = record->session_id;
    const int32_t other = record->call[0] == call ? record->call[1] : record->call[0];
    if (!record->other_leg_closing && other != -1) {
        record->other_leg_closing = 1;
        if (Router().CloseCall(other)) return;
    }
    if (FindSession(session)) FinishSessionClose(session);
}

void CCallSessionSIP::FinishSessionClose(int32_t session) {
    CCallSessionData* record = FindSession(session);
    if (!record) return;
    const int32_t reason = record->close_reason;
    const int32_t call0 = record->call[0];
    const int32_t call1 = record->call[1];
    if (call0 != -1) OnCallRemovedFromSession(session, 0, reason, call0);
    if (call1 != -1) OnCallRemovedFromSession(session, 1, reason, call1);
    // The notifications above reach modules only; the record is looked up
    // again all the same.
    record = FindSession(session);
    if (!record) return;
    const int32_t closing_channel = record->call[0] == record->closing_call   ? 0
                                    : record->call[1] == record->closing_call ? 1
                                                                              : -1;
    const int32_t media = record->media_session;
    const int32_t c0 = record->call[0];
    const int32_t c1 = record->call[1];
    if (c0 != -1) calls_.erase(c0);
    if (c1 != -1) calls_.erase(c1);
    sessions_.erase(session);
    OnSessionClosedNotify(session, closing_channel, reason, media, c0, c1);
}

int32_t CCallSessionSIP::GetSessionOfCall(int32_t call) const {
    auto it = calls_.find(call);
    return it == calls_.end() ? -1 : it->second->session_id;
}

int32_t CCallSessionSIP::GetChannelOfCall(int32_t call) const {
    auto it = calls_.find(call);
    if (it == calls_.end()) return -1;
    return it->second->call[0] == call ? 0 : 1;
}

int32_t CCallSessionSIP::GetChannelCall(int32_t session, int32_t channel) const {
    const CCallSessionData* record = FindSession(session);
    if (!record) return -1;
    return record->call[channel == 0 ? 0 : 1];
}

int32_t CCallSessionSIP::GetFreeChannel(int32_t session) const {
    const CCallSessionData* record = FindSession(session);
    if (!record) return -1;
    if (record->call[0] == -1) return 0;
    if (record->call[1] == -1) return 1;
    return -1;
}

int32_t CCallSessionSIP::GetFirstCall(int32_t session) const {
    const CCallSessionData* record = FindSession(session);
    if (!record) return -1;
    return record->call[0] != -1 ? record->call[0] : record->call[1];
}

int32_t CCallSessionSIP::GetAnswerTimeout(int32_t session) const {
    const CCallSessionData* record = FindSession(session);
    return record ? record->answer_timeout : 30;
}

void CCallSessionSIP::SetAnswerTimeout(int32_t session, int32_t timeout) {
    if (CCallSessionData* record = FindSession(session)) record->answer_timeout = timeout;
}
