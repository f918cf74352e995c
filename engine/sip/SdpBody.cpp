#include "SdpBody.h"

#include <cstring>

#include "SIPText.h"

namespace kiv {
namespace {

constexpr size_t kPadding = 8;

}  // namespace

sdp_message_t* ParseSdp(const char* text, ScratchArena& arena) {
    if (!text || !*text || arena.Exhausted()) return nullptr;
    // The library's SDP reader looks one byte past the end of a body whose
    // last line lacks its line feed: it reads a copy with zeros behind it.
    const size_t length = std::strlen(text);
    const char* padded = arena.Copy(text, length, length + kPadding);
    if (!padded) return nullptr;
    ArenaActivation active(arena);
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0 || !sdp) return nullptr;
    if (sdp_message_parse(sdp, padded) != 0 || arena.Exhausted()) return nullptr;
    return sdp;
}

const char* SdpConnectionAddress(const sdp_message_t* sdp) {
    if (!sdp) return nullptr;
    if (sdp->c_connection && NonEmpty(sdp->c_connection->c_addr)) return sdp->c_connection->c_addr;
    auto* media = static_cast<sdp_media_t*>(osip_list_get(&sdp->m_medias, 0));
    if (!media) return nullptr;
    auto* connection = static_cast<sdp_connection_t*>(osip_list_get(&media->c_connections, 0));
    return connection ? NonEmpty(connection->c_addr) : nullptr;
}

const char* SdpToText(sdp_message_t* sdp, ScratchArena& arena) {
    if (!sdp || arena.Exhausted()) return nullptr;
    ArenaActivation active(arena);
    char* text = nullptr;
    if (sdp_message_to_str(sdp, &text) != 0 || arena.Exhausted()) return nullptr;
    return text;
}

}  // namespace kiv
