// CPacketBuildSDP: the SDP side of a SIP call. It writes the call's offers
// and answers, keeps the call's SDP session id and version, and reads the
// peer's SDP into codec lists, ports, the telephone-event payload type and a
// direction.
//
// Bodies are built and read with the message library's SDP model in the
// operation's scratch arena, like every other parse of the layer: a written
// SDP is text in that arena, and a parsed SDP is held by an SdpParse that
// lives on the operation's stack next to the arena and is read through the
// getters below while it lives. The session id and version, and the text of
// the last SDP written (to see whether the next one differs), belong to the
// call and outlive the arena.
//
// Codec numbering, payload types, rtpmap names and fmtp texts are those of
// the codec capability lists (engine/media/AudioCodecList.h and
// VideoCodecList.h). Every read is bounded by the parsed text: payload
// numbers outside 0..127, ports outside 0..65535 and malformed lines are
// skipped, never trusted.
#pragma once

#include <osipparser2/sdp_message.h>

#include <cstdint>
#include <string>

#include "ScratchArena.h"

class CAudioCodecList;
class CVideoCodecList;

namespace kiv {

// The payload type of telephone events in every SDP this side writes.
constexpr int32_t kSdpTelephoneEventPayload = 101;

// Parses a body: empty text fails; text before the first "v=" is dropped.
// Null when it does not parse.
sdp_message_t* ParseSdpBody(const char* text, ScratchArena& arena);
// The position of the count-th m-line (from 0) whose media type is kind
// (case ignored), or -1.
int32_t SdpFindMedia(sdp_message_t* sdp, const char* kind, int32_t count);
// Fills the list with the codecs of the m-line at that position and returns
// the telephone-event payload type (-1 none); an absent position leaves the
// list as it was and gives -1.
int32_t SdpReadAudioCodecs(sdp_message_t* sdp, int32_t position, CAudioCodecList& list);

}  // namespace kiv

class CPacketBuildSDP {
  public:
    // The process-wide session counter starts here: the first session id of
    // the process begins with 11.
    static constexpr uint32_t kSessionCounterStart = 10;
    static constexpr uint32_t kSessionCounterModulus = 429495;

    // A parsed SDP, readable through its CPacketBuildSDP while it lives. It
    // must not outlive the arena it was parsed in; it lets go of the parse
    // when it goes.
    class SdpParse {
      public:
        SdpParse(SdpParse&& other) noexcept;
        SdpParse(const SdpParse&) = delete;
        SdpParse& operator=(const SdpParse&) = delete;
        SdpParse& operator=(SdpParse&&) = delete;
        ~SdpParse();
        explicit operator bool() const { return owner_ != nullptr; }

      private:
        friend class CPacketBuildSDP;
        SdpParse(CPacketBuildSDP* owner, uint64_t serial) : owner_(owner), serial_(serial) {}
        CPacketBuildSDP* owner_;
        uint64_t serial_;  // the parse it holds: a later parse is not let go by it
    };

    CPacketBuildSDP() = default;
    virtual ~CPacketBuildSDP();
    CPacketBuildSDP(const CPacketBuildSDP&) = delete;
    CPacketBuildSDP& operator=(const CPacketBuildSDP&) = delete;

    // ---- writing; each gives the SDP text in the arena, null on failure ----
    // Direction: "sendrecv", "sendonly", "recvonly", "inactive" or empty
    // (no direction line). A video port of -1 or an empty video list writes
    // no video m-line. Addresses, user and labels must be one line each.
    const char* BuildSDP(const char* origin_user, const char* direction,
                         const char* connection_address, const char* origin_address,
                         int32_t audio_port, int32_t video_port, const CAudioCodecList& audio,
                         const CVideoCodecList& video, kiv::ScratchArena& arena);
    // Two audio m-lines (ports 1 and 2), each labelled, no telephone events.
    const char* BuildSDPRecording(const char* label1, const char* label2, const char* origin_user,
                                  const char* direction, const char* connection_address,
                                  const char* origin_address, int32_t audio_port1,
                                  int32_t audio_port2, int32_t video_port,
                                  const CAudioCodecList& audio, const CVideoCodecList& video,
                                  kiv::ScratchArena& arena);

    // ---- reading; "count" picks the count-th m-line of the kind, from 0 ----
    // A parse that replaces any earlier one; false (as bool) when the text is
    // empty or does not parse.
    [[nodiscard]] SdpParse ParseSDP(const char* text, kiv::ScratchArena& arena);
    // The session-level c= address, else the first m-line's; empty when none.
    std::string GetConnectionAddress() const;
    // The port of the count-th audio or video m-line; -1 when there is none
    // or it is not a port number.
    int32_t GetAudioPort(int32_t count) const;
    int32_t GetVideoPort(int32_t count) const;
    // Fills the list from the count-th audio m-line and returns the
    // telephone-event payload type (-1 none). Without such an m-line the
    // list stays as it was.
    int32_t ReadAudioCodecList(int32_t count, CAudioCodecList& list) const;
    // Fills the list, with picture sizes, from the first video m-line;
    // without one the list stays as it was.
    void ReadVideoCodecList(CVideoCodecList& list) const;
    // The first direction attribute of the count-th audio m-line, lower-case;
    // empty when it has none.
    std::string GetAudioDirection(int32_t count) const;
    bool IsAudioSendOnly() const;

    // ---- the call's SDP session ----
    // Empty until the call's first SDP is written.
    const std::string& GetSessionId() const { return session_id_; }
    const std::string& GetVersion() const { return version_text_; }

    // The process-wide counter, for tests of its wrap.
    static uint32_t GetSessionCounter();
    static void SetSessionCounter(uint32_t value);

  private:
    struct AudioBlock {
        int32_t port;
        const char* label;
    };

    const char* Build(const char* origin_user, const char* direction,
                      const char* connection_address, const char* origin_address,
                      const AudioBlock* blocks, int32_t block_count, bool telephone_events,
                      int32_t video_port, const CAudioCodecList& audio,
                      const CVideoCodecList& video, kiv::ScratchArena& arena);
    void MakeSessionId();
    void Release(uint64_t serial);

    std::string session_id_;
    uint32_t version_ = 0;
    std::string version_text_;
    std::string last_text_;
    // The SDP being read, in the arena of its SdpParse.
    sdp_message_t* parsed_ = nullptr;
    kiv::ScratchArena* parsed_arena_ = nullptr;
    uint64_t parse_serial_ = 0;
};
