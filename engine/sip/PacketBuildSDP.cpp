#include "PacketBuildSDP.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "SIPGlobals.h"
#include "SdpBody.h"
#include "engine/frame/KivRandom.h"
#include "engine/frame/KivText.h"
#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"

namespace kiv {
namespace {

constexpr int32_t kMaxPayloadType = 127;
constexpr int32_t kMaxPort = 65535;
constexpr int32_t kAudioCodecs = CAudioCodecList::kMaxEntries;
constexpr int32_t kVideoCodecs = CVideoCodecList::kSlots;

// The rtpmap patterns, lower-case, by codec number.
constexpr const char* kAudioPatterns[kAudioCodecs] = {" gsm/", " ilbc/", " pcma/", " pcmu/",
                                                      " g729/"};
constexpr const char* kVideoPatterns[kVideoCodecs] = {" h263/", " h263-1998/", " vp8/", " h264/"};
constexpr const char* kEventPattern = " telephone-event/";
constexpr const char* kDirections[] = {"sendonly", "recvonly", "inactive", "sendrecv"};

// Whether text holds pattern (lower-case), ignoring the case of text.
bool ContainsNoCase(const char* text, const char* pattern) {
    const size_t n = std::strlen(pattern);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] && LowerAscii(text[i]) == pattern[i]) ++i;
        if (i == n) return true;
    }
    return false;
}

// The decimal number that opens text, at most max; false when text does not
// open with a digit or the number is larger. rest points behind the digits.
bool LeadingNumber(const char* text, int32_t max, int32_t& out, const char** rest = nullptr) {
    if (!text || *text < '0' || *text > '9') return false;
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > max) return false;
    }
    out = value;
    if (rest) *rest = text;
    return true;
}

// A whole text that is a decimal number of at most max.
bool WholeNumber(const char* text, int32_t max, int32_t& out) {
    const char* rest = nullptr;
    return LeadingNumber(text, max, out, &rest) && *rest == '\0';
}

sdp_media_t* MediaAt(sdp_message_t* sdp, int32_t position) {
    if (!sdp || position < 0) return nullptr;
    return static_cast<sdp_media_t*>(osip_list_get(&sdp->m_medias, position));
}

// Runs fn on every element of a list, in order, until it returns false.
template <class T, class Fn>
void ForEach(osip_list_t* list, Fn fn) {
    osip_list_iterator_t it;
    for (void* p = osip_list_get_first(list, &it); osip_list_iterator_has_elem(it);
         p = osip_list_get_next(&it)) {
        if (p && !fn(static_cast<T*>(p))) return;
    }
}

// Whether text names telephone events at 8000 Hz, the rate of the events
// the media engine sends ("telephone-event/8000", alone or with a channel
// count). A peer may offer the events at several rates, each on its own
// payload type; only the 8000-Hz one can carry ours.
bool NamesEventsAt8000(const char* text) {
    static constexpr char kRate[] = "8000";
    const size_t n = std::strlen(kEventPattern);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < n && text[i] && LowerAscii(text[i]) == kEventPattern[i]) ++i;
        if (i < n) continue;
        const char* rate = text + n;
        if (std::strncmp(rate, kRate, sizeof kRate - 1) != 0) continue;
        const char after = rate[sizeof kRate - 1];
        if (after == '\0' || after == '/' || after == ' ' || after == '\t') return true;
    }
    return false;
}

// The rtpmap scan: each attribute value is searched for the patterns of the
// codecs not yet found; the first found takes the payload number that opens
// the value. With telephone events, the value naming them at 8000 Hz ends the
// scan and gives their payload type; events at other rates are passed over.
int32_t ScanRtpmaps(sdp_media_t* media, const char* const* patterns, int32_t count, int32_t* types,
                    bool telephone_events) {
    int32_t event_type = -1;
    ForEach<sdp_attribute_t>(&media->a_attributes, [&](sdp_attribute_t* attribute) {
        const char* value = attribute->a_att_value;
        if (!value) return true;
        for (int32_t c = 0; c < count; ++c) {
            if (types[c] != -1 || !ContainsNoCase(value, patterns[c])) continue;
            int32_t number = -1;
            if (LeadingNumber(value, kMaxPayloadType, number)) types[c] = number;
            break;
        }
        if (telephone_events && NamesEventsAt8000(value)) {
            int32_t number = -1;
            if (LeadingNumber(value, kMaxPayloadType, number)) event_type = number;
            return false;
        }
        return true;
    });
    return event_type;
}

// Calls add(codec, payload type) in the order of the m= line's payload
// numbers, each codec once.
template <class Add>
void FillInPayloadOrder(sdp_media_t* media, const int32_t* types, int32_t count, bool* added,
                        Add add) {
    ForEach<char>(&media->m_payloads, [&](char* text) {
        int32_t number = -1;
        if (!WholeNumber(text, kMaxPayloadType, number)) return true;
        for (int32_t c = 0; c < count; ++c) {
            if (added[c] || types[c] != number) continue;
            added[c] = true;
            add(c, number);
            break;
        }
        return true;
    });
}

int32_t MediaPort(sdp_media_t* media) {
    int32_t port = -1;
    return media && WholeNumber(media->m_port, kMaxPort, port) ? port : -1;
}

// A text that may stand in an SDP line: present and without line breaks.
bool OneLine(const char* text) {
    return text && !std::strpbrk(text, "\r\n");
}

// The direction attribute to write: null for none, kInvalid for a text that is
// not a direction.
const char* const kInvalid = "";
const char* DirectionToWrite(const char* direction) {
    if (!direction || !*direction) return nullptr;
    for (const char* known : kDirections) {
        if (EqualNoCase(direction, known)) return known;
    }
    return kInvalid;
}

std::atomic<uint32_t> g_session_counter{CPacketBuildSDP::kSessionCounterStart};

}  // namespace

sdp_message_t* ParseSdpBody(const char* text, ScratchArena& arena) {
    if (!text || !*text) return nullptr;
    if (std::strncmp(text, "v=", 2) != 0) {
        if (const char* start = std::strstr(text, "v=")) text = start;
    }
    return ParseSdp(text, arena);
}

int32_t SdpFindMedia(sdp_message_t* sdp, const char* kind, int32_t count) {
    if (!sdp || count < 0) return -1;
    int32_t position = -1;
    int32_t index = 0;
    int32_t seen = 0;
    ForEach<sdp_media_t>(&sdp->m_medias, [&](sdp_media_t* media) {
        if (EqualNoCase(media->m_media, kind) && seen++ == count) {
            position = index;
            return false;
        }
        ++index;
        return true;
    });
    return position;
}

int32_t SdpReadAudioCodecs(sdp_message_t* sdp, int32_t position, CAudioCodecList& list) {
    sdp_media_t* media = MediaAt(sdp, position);
    if (!media) return -1;
    int32_t types[kAudioCodecs] = {-1, -1, -1, -1, -1};
    const int32_t event_type = ScanRtpmaps(media, kAudioPatterns, kAudioCodecs, types, true);
    // The static payload types stand whatever an rtpmap said; iLBC keeps its rtpmap's.
    CAudioCodecList::GetFixedPayloadTypes(types);
    list.RemoveAll();
    bool added[kAudioCodecs] = {};
    FillInPayloadOrder(media, types, kAudioCodecs, added,
                       [&](int32_t codec, int32_t type) { list.Add(codec, type); });
    return event_type;
}

}  // namespace kiv

// ---- the parse held by a call ----

CPacketBuildSDP::SdpParse::SdpParse(SdpParse&& other) noexcept
    : owner_(other.owner_), serial_(other.serial_) {
    other.owner_ = nullptr;
}

CPacketBuildSDP::SdpParse::~SdpParse() {
    if (owner_) owner_->Release(serial_);
}

CPacketBuildSDP::~CPacketBuildSDP() {
    Release(parse_serial_);
}

void CPacketBuildSDP::Release(uint64_t serial) {
    if (!parsed_ || serial != parse_serial_) return;
    parsed_arena_->UnbindUser();
    parsed_ = nullptr;
    parsed_arena_ = nullptr;
}

CPacketBuildSDP::SdpParse CPacketBuildSDP::ParseSDP(const char* text, kiv::ScratchArena& arena) {
    Release(parse_serial_);
    sdp_message_t* sdp = kiv::ParseSdpBody(text, arena);
    if (!sdp) return SdpParse(nullptr, 0);
    parsed_ = sdp;
    parsed_arena_ = &arena;
    arena.BindUser();
    return SdpParse(this, ++parse_serial_);
}

std::string CPacketBuildSDP::GetConnectionAddress() const {
    const char* address = kiv::SdpConnectionAddress(parsed_);
    return address ? address : "";
}

int32_t CPacketBuildSDP::GetAudioPort(int32_t count) const {
    return kiv::MediaPort(kiv::MediaAt(parsed_, kiv::SdpFindMedia(parsed_, "audio", count)));
}

int32_t CPacketBuildSDP::GetVideoPort(int32_t count) const {
    return kiv::MediaPort(kiv::MediaAt(parsed_, kiv::SdpFindMedia(parsed_, "video", count)));
}

int32_t CPacketBuildSDP::ReadAudioCodecList(int32_t count, CAudioCodecList& list) const {
    return kiv::SdpReadAudioCodecs(parsed_, kiv::SdpFindMedia(parsed_, "audio", count), list);
}

void CPacketBuildSDP::ReadVideoCodecList(CVideoCodecList& list) const {
    sdp_media_t* media = kiv::MediaAt(parsed_, kiv::SdpFindMedia(parsed_, "video", 0));
    if (!media) return;
    int32_t types[kiv::kVideoCodecs] = {-1, -1, -1, -1};
    kiv::ScanRtpmaps(media, kiv::kVideoPatterns, kiv::kVideoCodecs, types, false);
    list.Reset();
    bool added[kiv::kVideoCodecs] = {};
    kiv::FillInPayloadOrder(media, types, kiv::kVideoCodecs, added,
                            [&](int32_t codec, int32_t type) { list.Add(codec, type); });
    // Picture sizes: an fmtp whose payload number is that of a listed codec.
    kiv::ForEach<sdp_attribute_t>(&media->a_attributes, [&](sdp_attribute_t* attribute) {
        if (!kiv::EqualNoCase(attribute->a_att_field, "fmtp")) return true;
        int32_t number = -1;
        const char* rest = nullptr;
        if (!kiv::LeadingNumber(attribute->a_att_value, kiv::kMaxPayloadType, number, &rest))
            return true;
        for (int32_t c = 0; c < kiv::kVideoCodecs; ++c) {
            if (!added[c] || types[c] != number) continue;
            std::string sizes;
            for (; *rest; ++rest) {
                if (*rest != ' ') sizes += *rest;
            }
            list.SetPictureSizes(c, sizes);
            break;
        }
        return true;
    });
}

std::string CPacketBuildSDP::GetAudioDirection(int32_t count) const {
    sdp_media_t* media = kiv::MediaAt(parsed_, kiv::SdpFindMedia(parsed_, "audio", count));
    if (!media) return "";
    const char* found = nullptr;
    kiv::ForEach<sdp_attribute_t>(&media->a_attributes, [&](sdp_attribute_t* attribute) {
        for (const char* direction : kiv::kDirections) {
            if (kiv::EqualNoCase(attribute->a_att_field, direction)) {
                found = direction;
                return false;
            }
        }
        return true;
    });
    return found ? found : "";
}

bool CPacketBuildSDP::IsAudioSendOnly() const {
    return GetAudioDirection(0) == "sendonly";
}

// ---- writing ----

uint32_t CPacketBuildSDP::GetSessionCounter() {
    return kiv::g_session_counter.load();
}

void CPacketBuildSDP::SetSessionCounter(uint32_t value) {
    kiv::g_session_counter.store(value);
}

void CPacketBuildSDP::MakeSessionId() {
    uint32_t counter = kiv::g_session_counter.load();
    uint32_t next;
    do {
        next = (counter + 1) % kSessionCounterModulus;
        if (next < kSessionCounterStart) next = kSessionCounterStart;
    } while (!kiv::g_session_counter.compare_exchange_weak(counter, next));
    // Four digits 0 to 8 behind the counter: at most 429494 8888, which fits
    // in 32 bits.
    uint32_t id = next;
    for (int i = 0; i < 4; ++i) id = id * 10 + static_cast<uint32_t>(kiv::Rand15() % 9);
    session_id_ = std::to_string(id);
    version_ = id;
    version_text_ = session_id_;
}

const char* CPacketBuildSDP::BuildSDP(const char* origin_user, const char* direction,
                                      const char* connection_address, const char* origin_address,
                                      int32_t audio_port, int32_t video_port,
                                      const CAudioCodecList& audio, const CVideoCodecList& video,
                                      kiv::ScratchArena& arena) {
    const AudioBlock block{audio_port, nullptr};
    return Build(origin_user, direction, connection_address, origin_address, &block, 1, true,
                 video_port, audio, video, arena);
}

const char* CPacketBuildSDP::BuildSDPRecording(
    const char* label1, const char* label2, const char* origin_user, const char* direction,
    const char* connection_address, const char* origin_address, int32_t audio_port1,
    int32_t audio_port2, int32_t video_port, const CAudioCodecList& audio,
    const CVideoCodecList& video, kiv::ScratchArena& arena) {
    const AudioBlock blocks[2] = {{audio_port1, label1}, {audio_port2, label2}};
    return Build(origin_user, direction, connection_address, origin_address, blocks, 2, false,
                 video_port, audio, video, arena);
}

const char* CPacketBuildSDP::Build(const char* origin_user, const char* direction,
                                   const char* connection_address, const char* origin_address,
                                   const AudioBlock* blocks, int32_t block_count,
                                   bool telephone_events, int32_t video_port,
                                   const CAudioCodecList& audio, const CVideoCodecList& video,
                                   kiv::ScratchArena& arena) {
    // Everything written must stay on its line, and the ports be ports.
    const char* dir = kiv::DirectionToWrite(direction);
    const std::string& session_name = kiv::SessionNameSDP();
    if (dir == kiv::kInvalid || !kiv::OneLine(connection_address) || !*connection_address ||
        !kiv::OneLine(origin_address) || !*origin_address ||
        (origin_user && !kiv::OneLine(origin_user)) || !kiv::OneLine(session_name.c_str()))
        return nullptr;
    for (int32_t b = 0; b < block_count; ++b) {
        const AudioBlock& block = blocks[b];
        if (block.port < 0 || block.port > kiv::kMaxPort) return nullptr;
        if (block.label && !kiv::OneLine(block.label)) return nullptr;
    }
    if (video_port < -1 || video_port > kiv::kMaxPort) return nullptr;
    if (arena.Exhausted()) return nullptr;

    if (session_id_.empty()) MakeSessionId();

    kiv::ArenaActivation active(arena);
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0 || !sdp) return nullptr;
    // Texts the model takes over live in the arena; a null from a full arena
    // fails the build below.
    auto text = [&](const char* s) { return arena.Dup(s); };
    auto number = [&](int32_t n) { return arena.Printf("%d", n); };
    bool ok = sdp_message_v_version_set(sdp, text("0")) == 0 &&
              sdp_message_t_time_descr_add(sdp, text("0"), text("0")) == 0 &&
              sdp_message_s_name_set(sdp, text(session_name.c_str())) == 0 &&
              sdp_message_c_connection_add(sdp, -1, text("IN"), text("IP4"),
                                           text(connection_address), nullptr, nullptr) == 0;
    int32_t position = 0;
    auto add_payload = [&](int32_t type, const std::string& rtpmap, const std::string& fmtp) {
        ok = ok && sdp_message_m_payload_add(sdp, position, number(type)) == 0 &&
             sdp_message_a_attribute_add(sdp, position, text("rtpmap"),
                                         arena.Printf("%d %s", type, rtpmap.c_str())) == 0;
        if (!fmtp.empty())
            ok = ok &&
                 sdp_message_a_attribute_add(sdp, position, text("fmtp"), text(fmtp.c_str())) == 0;
    };
    auto add_direction = [&] {
        if (dir) ok = ok && sdp_message_a_attribute_add(sdp, position, text(dir), nullptr) == 0;
    };

    for (int32_t b = 0; ok && b < block_count; ++b, ++position) {
        ok = sdp_message_m_media_add(sdp, text("audio"), number(blocks[b].port), nullptr,
                                     text("RTP/AVP")) == 0;
        for (int32_t i = 0; i < audio.GetCount(); ++i) {
            int32_t codec = -1;
            int32_t type = -1;
            if (!audio.GetAt(i, &codec, &type) || type < 0 || type > kiv::kMaxPayloadType) continue;
            const std::string rtpmap = CAudioCodecList::GetRtpmap(codec);
            if (!rtpmap.empty()) add_payload(type, rtpmap, CAudioCodecList::GetFmtp(codec));
        }
        if (telephone_events) {
            add_payload(kiv::kSdpTelephoneEventPayload, "telephone-event/8000", "101 0-16");
        }
        add_direction();
        if (blocks[b].label && *blocks[b].label)
            ok = ok && sdp_message_a_attribute_add(sdp, position, text("label"),
                                                   text(blocks[b].label)) == 0;
    }

    // Video: each codec of the list once, in slot order.
    int32_t ids[kiv::kVideoCodecs];
    video.GetIds(ids);
    int32_t video_types[kiv::kVideoCodecs];
    int32_t video_count = 0;
    for (int32_t s = 0; s < kiv::kVideoCodecs; ++s) {
        video_types[s] = -1;
        if (ids[s] < 0 || ids[s] >= kiv::kVideoCodecs) continue;
        bool repeated = false;
        for (int32_t t = 0; t < s; ++t) repeated = repeated || ids[t] == ids[s];
        int32_t type = -1;
        if (repeated || !video.GetPayloadType(ids[s], &type) || type < 0 ||
            type > kiv::kMaxPayloadType)
            continue;
        video_types[s] = type;
        ++video_count;
    }
    if (ok && video_port != -1 && video_count > 0) {
        ok = sdp_message_m_media_add(sdp, text("video"), number(video_port), nullptr,
                                     text("RTP/AVP")) == 0;
        for (int32_t s = 0; s < kiv::kVideoCodecs; ++s) {
            if (video_types[s] != -1)
                add_payload(video_types[s], CVideoCodecList::GetRtpmap(ids[s]),
                            video.GetFmtp(ids[s]));
        }
        add_direction();
    }
    if (!ok || arena.Exhausted()) return nullptr;

    // The version rises when this SDP differs from the last one written,
    // compared with a fixed origin user and version.
    auto set_origin = [&](const char* user, const char* version) {
        return sdp_message_o_origin_set(sdp, text(user), text(session_id_.c_str()), text(version),
                                        text("IN"), text("IP4"), text(origin_address)) == 0;
    };
    if (!set_origin("-", "0")) return nullptr;
    const char* plain = kiv::SdpToText(sdp, arena);
    if (!plain) return nullptr;
    if (!last_text_.empty() && !kiv::EqualNoCase(last_text_.c_str(), plain)) {
        ++version_;
        version_text_ = std::to_string(version_);
    }
    last_text_ = plain;
    const char* user = origin_user && *origin_user ? origin_user : "-";
    if (!set_origin(user, version_text_.c_str())) return nullptr;
    return kiv::SdpToText(sdp, arena);
}
