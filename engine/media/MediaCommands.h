// The messages that travel between the engine thread and the media threads.
//
// Media commands (101-137) go from the engine thread to the media thread that
// owns a session or call; media events (101-109) come back to the engine
// thread through the core's event runnable. A command that carries more than
// one object and one integer carries a CMediaCmdData record: a synchronous
// command's record lives on the sender's stack, an asynchronous one is
// allocated by the sender and freed by the media thread after it ran (or by
// the sender when the thread refuses it).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"

class CCallPoolObject;
class CSessionPoolObject;
class CPlayWaveFile;

enum MediaCmd : int32_t {
    MediaCmdAttachSession = 101,
    MediaCmdDetachSession = 102,
    MediaCmdAddCallToSession = 103,
    MediaCmdRemoveCallFromSession = 104,
    MediaCmdTick = 105,
    MediaCmdPlayWaveStart = 106,
    MediaCmdPlayWaveStop = 107,
    MediaCmdPlayWaveRewind = 108,
    MediaCmdRegisterWave = 109,
    MediaCmdUnregisterWave = 110,
    MediaCmdSessionRecordStart = 111,
    MediaCmdSessionRecordStop = 112,
    MediaCmdSessionRecordPause = 113,
    MediaCmdSendDigit = 114,
    MediaCmdGetCallSession = 115,
    MediaCmdStartAudio = 116,
    MediaCmdStopAudio = 117,
    MediaCmdStartVideo = 118,
    MediaCmdStopVideo = 119,
    MediaCmdDetectDigitInband = 120,
    MediaCmdDetectDigitRFC2833 = 121,
    MediaCmdDetectAMD = 122,
    MediaCmdStopCallWaves = 123,
    MediaCmdPlayWaveSetVolume = 124,
    MediaCmdSuspendCall = 125,
    MediaCmdEnableRTPFork = 126,
    MediaCmdSetRecordingLeg = 127,
    MediaCmdFeedForkedRTP = 128,
    MediaCmdPlayWaveSetModeType = 129,
    MediaCmdCallRecordStart = 130,
    MediaCmdCallRecordStop = 131,
    MediaCmdCallRecordPause = 132,
    MediaCmdSetVoiceType = 133,
    MediaCmdCheckVoiceLost = 134,
    MediaCmdRearmSockets = 135,
    // A closed call or session: out of every list of the thread, then deleted
    // there (the object is the thread's from the post on).
    MediaCmdReleaseCall = 136,
    MediaCmdReleaseSession = 137,
};

enum MediaEvt : int32_t {
    MediaEvtPlayWaveDone = 101,
    MediaEvtDigitDetected = 102,
    MediaEvtVoiceLost = 103,
    MediaEvtRelayDigit = 104,
    MediaEvtDetectedAMD = 105,
    MediaEvtRecordedPCM = 106,
    MediaEvtForkedRTP = 107,
    MediaEvtWaveInUse = 108,
    MediaEvtWaveReleased = 109,
};

// Voice types of calls in a session: what a call hears and who hears it.
constexpr int32_t kVoiceTypeNormal = 100;
constexpr int32_t kVoiceTypeListenAll = 101;
constexpr int32_t kVoiceTypeHidden = 102;

struct CMediaCmdData {
    uint32_t remote_ip_audio = 0;  // network order
    uint32_t remote_ip_video = 0;  // network order
    int32_t remote_port_audio = -1;
    int32_t remote_port_video = -1;
    int32_t event_payload_type = -1;
    int32_t dtmf_type = 0;
    int32_t digit = -1;
    int32_t voice_type = kVoiceTypeNormal;
    CSessionPoolObject* session = nullptr;
    CCallPoolObject* call = nullptr;
    void* result = nullptr;
    int32_t amd_enable = 0;
    int32_t amd_analysis_ms = 0;
    int32_t amd_silence_ms = 0;
    int32_t amd_silence_count = 0;
    CVideoCodecList video_local;
    CVideoCodecList video_negotiated;
    CAudioCodecList audio_list;
    CPlayWaveFile* wave = nullptr;
    // The wave as media threads know it: 0 names no wave.
    uint32_t wave_serial = 0;
    int32_t loop = 0;
    int32_t start_position = 0;
    int32_t volume = 0;
    int32_t leg_index = 0;
    int32_t fork_direction = 0;
    std::unique_ptr<uint8_t[]> fork_copy;
    int32_t fork_length = 0;
    int32_t fork_codec = -1;
    int32_t suspend = 0;
    int32_t suspend_second = 0;  // carried, read by no handler
    int32_t flag = 0;
};

namespace kiv {

// An integer argument of a command, carried in a message's pointer field.
inline void* IntToArg(int64_t value) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
inline int64_t ArgToInt(void* arg) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(arg));
}

// The record of a media event. Calls are named by id and generation, waves
// and sessions by serial, never by pointer: an event may arrive after its
// object was deleted and another one made at the same address. Generation
// and serials are 0 where the event names no such object. An
// answering-machine result carries its is-human flag (0 or 1) in the digit
// field.
struct MediaCallEvent {
    int32_t call_id = -1;
    uint32_t generation = 0;
    int32_t digit = -1;
    uint32_t wave_serial = 0;
    uint32_t session_serial = 0;
    // Recorded PCM: the ids it is reported under; forked RTP: the packet's
    // direction and codec. The block is the event's until it is handed on.
    int32_t session_id = -1;
    int32_t direction = 0;
    int32_t codec = -1;
    std::unique_ptr<uint8_t[]> data;
    int32_t length = 0;
};

}  // namespace kiv
