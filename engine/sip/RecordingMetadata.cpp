#include "RecordingMetadata.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "engine/frame/KivClock.h"
#include "engine/frame/KivRandom.h"

namespace {

constexpr const char* kRecordingNamespace = "urn:ietf:params:xml:ns:recording:1";

// Shared by every call of the process; 0 until its random start is drawn.
std::atomic<uint32_t> g_id_counter{0};

uint32_t NextCount() {
    uint32_t current = g_id_counter.load();
    while (current == 0) {
        const uint32_t start = (kiv::SecureRandom32() & 0x3fffffffu) | 1u;
        if (g_id_counter.compare_exchange_weak(current, start)) break;
    }
    return g_id_counter.fetch_add(1) & 0x7fffffffu;
}

std::string LocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

}  // namespace

std::string kiv::XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
                    break;
                out += c;
        }
    }
    return out;
}

void CRecordingMetadata::Reset() {
    session_id_.clear();
    for (int i = 0; i < 2; ++i) {
        participant_id_[i].clear();
        stream_id_[i].clear();
        label_[i].clear();
        party_[i] = Participant{};
    }
}

void CRecordingMetadata::SetParties(const Participant& first, const Participant& second) {
    party_[0] = first;
    party_[1] = second;
}

std::string CRecordingMetadata::NewId() {
    char text[64];
    std::snprintf(text, sizeof text, "%u%x%x%x==", NextCount(), kiv::TickCount(),
                  kiv::SecureRandom32(), static_cast<uint32_t>(std::time(nullptr)));
    return text;
}

std::string CRecordingMetadata::NewLabel() {
    return std::to_string(NextCount());
}

const std::string& CRecordingMetadata::Label(int32_t stream) {
    std::string& label = label_[stream == 0 ? 0 : 1];
    if (label.empty()) label = NewLabel();
    return label;
}

std::string CRecordingMetadata::BuildInvitePart() {
    std::string part = "--";
    part += kiv::kRecordingBoundary;
    part +=
        "\r\nContent-Type: application/rs-metadata+xml\r\n"
        "Content-Disposition: recording-session\r\n\r\n";
    part += Write(true);
    part += "\r\n--";
    part += kiv::kRecordingBoundary;
    part += "--\r\n";
    return part;
}

std::string CRecordingMetadata::BuildClosing() {
    return Write(false);
}

std::string CRecordingMetadata::Write(bool opening) {
    const std::string when = LocalTime();
    const std::string time_element = opening
                                         ? "<associate-time>" + when + "</associate-time>"
                                         : "<disassociate-time>" + when + "</disassociate-time>";
    if (session_id_.empty()) session_id_ = NewId();
    const std::string session = kiv::XmlEscape(session_id_);
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><recording xmlns='";
    xml += kRecordingNamespace;
    xml += "'>";
    xml += opening ? "<datamode>complete</datamode>" : "<datamode>partial</datamode>";
    xml += "<session id=\"" + session + "\">" + time_element + "</session>";
    for (int i = 0; i < 2; ++i) {
        if (participant_id_[i].empty()) participant_id_[i] = NewId();
        if (stream_id_[i].empty()) stream_id_[i] = NewId();
        xml += "<participant id=\"" + kiv::XmlEscape(participant_id_[i]) + "\" session=\"" +
               session + "\">";
        xml += "<nameID aor=\"" + kiv::XmlEscape(party_[i].aor) + "\">";
        xml += "<name>" + kiv::XmlEscape(party_[i].name) + "</name></nameID>";
        xml += "<send>" + kiv::XmlEscape(stream_id_[i]) + "</send>";
        xml += time_element;
        if (opening) {
            if (!extension_.empty()) {
                xml += extension_;
            } else {
                xml += "<extensiondata xmlns:apkt=\"";
                xml += kiv::kCallingPartyNamespace;
                xml += "\"><apkt:callingParty>";
                xml += i == 0 ? "true" : "false";
                xml += "</apkt:callingParty></extensiondata>";
            }
        }
        xml += "</participant>";
    }
    for (int i = 0; i < 2; ++i) {
        xml += "<stream id=\"" + kiv::XmlEscape(stream_id_[i]) + "\" session=\"" + session + "\">";
        xml += "<label>" + kiv::XmlEscape(Label(i)) + "</label><mode>separate</mode>";
        xml += "<associate-time>" + when + "</associate-time></stream>";
    }
    xml += "</recording>";
    return xml;
}
