// The layer's recording connects: a recording leg is dialled like a call to
// a user, a line or an address, with the recording flag and the recorded
// call's extension data, and paired with the recorded call, which forks its
// audio to the leg from then on.
#include "SIPCall.h"
#include "SIPCallPool.h"
#include "SIPLayerObject.h"

namespace {

// Makes the dials inside its scope recording legs.
class RecordingDial {
  public:
    RecordingDial(bool& flag, std::string& ext_data, const std::string& text)
        : flag_(flag), ext_data_(ext_data) {
        flag_ = true;
        ext_data_ = text;
    }
    ~RecordingDial() {
        flag_ = false;
        ext_data_.clear();
    }
    RecordingDial(const RecordingDial&) = delete;
    RecordingDial& operator=(const RecordingDial&) = delete;

  private:
    bool& flag_;
    std::string& ext_data_;
};

}  // namespace

bool CSIPLayerObject::PairRecordingLeg(int32_t call_id, int32_t leg_call_id) {
    if (leg_call_id == -1) return false;
    const int32_t code = services_.recording_pairs
                             ? services_.recording_pairs->Pair(call_id, leg_call_id)
                             : kiv::SipRecordingPairs::kNoFork;
    if (code == 0) return true;
    // No fork, no leg: a leg left dialled would ring the server for nothing.
    CloseFoundCall(leg_call_id);
    last_error_ = code;
    return false;
}

bool CSIPLayerObject::ConnectToServerRECUser(int32_t call_id, const char* user,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, const char* audio_codecs,
                                             int32_t timeout) {
    const CSIPCall* recorded = CallOrFail(call_id);
    if (!recorded) return false;
    int32_t leg = -1;
    {
        const RecordingDial scope(dial_recording_, dial_ext_data_, recorded->GetExtData());
        leg = DialCallToUser(user, caller_name, caller_id, dial_no, audio_codecs, "", timeout);
    }
    return PairRecordingLeg(call_id, leg);
}

bool CSIPLayerObject::ConnectToServerRECLine(int32_t call_id, int32_t line_id,
                                             const char* caller_name, const char* caller_id,
                                             const char* dial_no, const char* audio_codecs,
                                             int32_t timeout) {
    const CSIPCall* recorded = CallOrFail(call_id);
    if (!recorded) return false;
    int32_t leg = -1;
    {
        const RecordingDial scope(dial_recording_, dial_ext_data_, recorded->GetExtData());
        leg = DialCallToLine(line_id, caller_name, caller_id, dial_no, audio_codecs, "", timeout);
    }
    return PairRecordingLeg(call_id, leg);
}

bool CSIPLayerObject::ConnectToServerRECURI(int32_t call_id, const char* from_uri,
                                            const char* to_uri, const char* request_uri,
                                            const char* auth_user, const char* auth_password,
                                            const char* audio_codecs, int32_t timeout) {
    const CSIPCall* recorded = CallOrFail(call_id);
    if (!recorded) return false;
    int32_t leg = -1;
    {
        const RecordingDial scope(dial_recording_, dial_ext_data_, recorded->GetExtData());
        leg = DialCallToURI(from_uri, to_uri, request_uri, auth_user, auth_password, audio_codecs,
                            "", timeout);
    }
    return PairRecordingLeg(call_id, leg);
}
