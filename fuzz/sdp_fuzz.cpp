// Fuzz target: one SDP body parsed with the message library in an arena,
// read the way the layer reads offers (connection address, media, formats,
// attributes) and written out again; then read as a call reads a peer's SDP
// (ports, codec lists, telephone events, direction).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"
#include "engine/sip/PacketBuildSDP.h"
#include "engine/sip/SdpBody.h"

namespace {

void ReadAsCall(const char* text, kiv::ScratchArena& arena) {
    CPacketBuildSDP call;
    auto parse = call.ParseSDP(text, arena);
    if (!parse) return;
    call.GetConnectionAddress();
    for (int32_t count = 0; count < 2; ++count) {
        call.GetAudioPort(count);
        call.GetVideoPort(count);
        CAudioCodecList audio;
        call.ReadAudioCodecList(count, audio);
        call.GetAudioDirection(count);
    }
    CVideoCodecList video;
    call.ReadVideoCodecList(video);
    call.IsAudioSendOnly();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kiv::SipArena arena;
    ReadAsCall(text.c_str(), arena);
    sdp_message_t* sdp = kiv::ParseSdp(text.c_str(), arena);
    if (!sdp) return 0;
    kiv::SdpConnectionAddress(sdp);
    for (int m = 0; m < osip_list_size(&sdp->m_medias); ++m) {
        sdp_message_m_media_get(sdp, m);
        sdp_message_m_port_get(sdp, m);
        for (int p = 0; sdp_message_m_payload_get(sdp, m, p); ++p) {
        }
        for (int a = 0; sdp_message_attribute_get(sdp, m, a); ++a) {
            sdp_message_a_att_field_get(sdp, m, a);
            sdp_message_a_att_value_get(sdp, m, a);
        }
        sdp_message_c_addr_get(sdp, m, 0);
    }
    for (int a = 0; sdp_message_attribute_get(sdp, -1, a); ++a) {
        sdp_message_a_att_value_get(sdp, -1, a);
    }
    kiv::SdpToText(sdp, arena);
    return 0;
}
