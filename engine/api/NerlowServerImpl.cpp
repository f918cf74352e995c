#include "engine/api/NerlowServerImpl.h"

#include <cstring>

#include "engine/api/KivSIPLayerExEventWnd.h"
#include "engine/api/NerlowServerLib.h"
#include "engine/frame/KivErrorCodes.h"

CNerlowServerImpl::CNerlowServerImpl(CNerlowServerLib* event_sink,
                                     kiv::EngineFactory engine_factory)
    : sink_(event_sink),
      thread_(std::make_unique<CKivSIPLayerExThread>(engine_factory)),
      event_window_(CKivSIPLayerExEventWnd::Make()) {
    thread_->Start();
}

CNerlowServerImpl::~CNerlowServerImpl() {
    thread_->Stop();
    thread_.reset();
    event_window_->Close();
    event_window_.reset();
}

int32_t CNerlowServerImpl::Initialize(const char* domain_realm, const char* sip_listen_ip,
                                      int32_t sip_listen_port, const char* rtp_listen_ip,
                                      int32_t rtp_listen_port) {
    const bool have_thread = thread_->IsRunning();
    if (have_thread) thread_->Reset();
    event_window_->DeliverAndDestroy();
    ClearSessions();
    if (!event_window_->Create(this)) {
        // No window to deliver the report: only GetKivErrorCode shows it.
        last_error_ = kNoEventWindow;
        ReportError("Initialize", kNoEventWindow);
        return 0;
    }
    if (!have_thread) return FailInitialize(kNoEngineThread);
    if (thread_->Initialize(domain_realm, sip_listen_ip, sip_listen_port, rtp_listen_ip,
                            rtp_listen_port, this) != 0) {
        return 1;
    }
    return FailInitialize(thread_->GetKivErrorCode());
}

int32_t CNerlowServerImpl::FailInitialize(int32_t code) {
    last_error_ = code;
    ReportError("Initialize", code);
    // The report reaches the host before Initialize returns, and the engine is
    // left reset and without a window.
    thread_->Reset();
    event_window_->DeliverAndDestroy();
    ClearSessions();
    return 0;
}

void CNerlowServerImpl::UnInitialize() {
    thread_->Reset();
    event_window_->DeliverAndDestroy();
    ClearSessions();
}

void CNerlowServerImpl::ReportError(const char* func_name, int32_t code) {
    const std::string text = kiv::ErrorText(code);
    Post(3078, MakeRecord({func_name, text.c_str()}, {code}));
}

int32_t CNerlowServerImpl::GetKivErrorCode() {
    return last_error_;
}

// ---------------------------------------------------------------------------
// Results and errors

void CNerlowServerImpl::Fail(const char* func_name) {
    // A thread that cannot answer reports 212 rather than a code of 0.
    last_error_ = thread_->GetKivErrorCode();
    ReportError(func_name, last_error_);
}

void CNerlowServerImpl::FailWave(const char* func_name, const char* file_name) {
    last_error_ = thread_->GetKivErrorCode();
    const std::string name = file_name && *file_name ? file_name : "no file name given";
    const std::string text = kiv::ErrorText(last_error_) + " (" + name + ")";
    Post(3078, MakeRecord({func_name, text.c_str()}, {last_error_}));
}

int32_t CNerlowServerImpl::CheckBool(int32_t result, const char* func_name) {
    if (result == 0) Fail(func_name);
    return result;
}

int32_t CNerlowServerImpl::CheckId(int32_t result, const char* func_name) {
    if (result == -1) Fail(func_name);
    return result;
}

std::string CNerlowServerImpl::CheckText(std::string result, const char* func_name) {
    if (result.empty()) Fail(func_name);
    return result;
}

// ---------------------------------------------------------------------------
// The session table, on the host's thread

void CNerlowServerImpl::AnnounceSession(int32_t session_id, int32_t reason_code) {
    EnterSession(session_id);
    sink_->OnCallSessionCreated(session_id, reason_code);
}

void CNerlowServerImpl::EnterSession(int32_t session_id) {
    sessions_.SetAt(session_id, 0);  // an id already present keeps its entry
}

bool CNerlowServerImpl::IsSessionKnown(int32_t session_id) const {
    int64_t value;
    return sessions_.Lookup(session_id, value);
}

void CNerlowServerImpl::ForgetSession(int32_t session_id) {
    RemoveSession(session_id);
}

void CNerlowServerImpl::RemoveSession(int32_t session_id) {
    // A traversal that would hand out this entry next moves past it first, so
    // that it never holds a freed node.
    if (session_position_) {
        SessionTable::Position next = session_position_;
        int32_t key = 0;
        int64_t value = 0;
        sessions_.GetNextAssoc(next, key, value);
        if (key == session_id) session_position_ = next;
    }
    sessions_.RemoveKey(session_id);
}

void CNerlowServerImpl::ClearSessions() {
    sessions_.RemoveAll();
    session_position_ = SessionTable::Position();
}

int32_t CNerlowServerImpl::SetCallSessionData(int32_t session_id, int64_t custom_data) {
    RemoveSession(session_id);
    sessions_.SetAt(session_id, custom_data);
    return 1;
}

int64_t CNerlowServerImpl::GetCallSessionData(int32_t session_id) {
    int64_t value = 0;
    if (!sessions_.Lookup(session_id, value)) {
        last_error_ = kUnknownSession;
        ReportError("GetCallSessionData", kUnknownSession);
        return 0;
    }
    return value;
}

int32_t CNerlowServerImpl::TrvsCallSessionStart() {
    if (sessions_.IsEmpty()) {
        session_position_ = SessionTable::Position();
        return 0;
    }
    session_position_ = sessions_.GetStartPosition();
    return 1;
}

int32_t CNerlowServerImpl::TrvsCallSessionNext() {
    if (!session_position_ || sessions_.IsEmpty()) return -1;
    int32_t key = -1;
    int64_t value = 0;
    sessions_.GetNextAssoc(session_position_, key, value);
    return key;
}

int32_t CNerlowServerImpl::GetCallSessionCount() {
    return sessions_.GetCount();
}

// ---------------------------------------------------------------------------
// Events

void CNerlowServerImpl::SendDeferredCall(std::unique_ptr<CKivDeferredCall> call) {
    if (thread_->IsInitialized() == 1) thread_->SendDeferred(std::move(call));
    // otherwise the call is dropped here, its release run
}

void CNerlowServerImpl::Post(int32_t code, std::unique_ptr<CKivEventRecord> record) {
    event_window_->Post(code, std::move(record));
}

std::unique_ptr<CKivEventRecord> CNerlowServerImpl::MakeRecord(
    std::initializer_list<const char*> texts, std::initializer_list<int32_t> integers,
    int32_t flag) {
    auto record = std::make_unique<CKivEventRecord>();
    size_t i = 0;
    for (const char* text : texts) record->text[i++] = text ? text : "";
    i = 0;
    for (int32_t value : integers) record->integer[i++] = value;
    record->flag = flag;
    return record;
}

void CNerlowServerImpl::OnQueueAgentConnect(const char* queue_name, const char* agent_name,
                                            int32_t sub_type, int32_t session_id,
                                            int32_t status_code, const char* reason_phrase) {
    Post(3098,
         MakeRecord({queue_name, agent_name, reason_phrase}, {sub_type, session_id, status_code}));
}

void CNerlowServerImpl::OnCallSessionRecordedPCM(int32_t session_id, int32_t channel_id,
                                                 std::unique_ptr<uint8_t[]> data_pcm,
                                                 int32_t size_pcm) {
    auto record = MakeRecord({}, {session_id, channel_id});
    record->data = std::move(data_pcm);  // taken over; freed after delivery
    record->data_size = size_pcm;
    Post(3076, std::move(record));
}

void CNerlowServerImpl::OnConferenceRoomRecordedPCM(const char* room_name, const void* data_pcm,
                                                    int32_t size_pcm) {
    auto record = MakeRecord({room_name}, {});
    if (data_pcm && size_pcm > 0) {
        record->data = std::make_unique<uint8_t[]>(static_cast<size_t>(size_pcm));
        std::memcpy(record->data.get(), data_pcm, static_cast<size_t>(size_pcm));
        record->data_size = size_pcm;
    }
    Post(3077, std::move(record));
}
