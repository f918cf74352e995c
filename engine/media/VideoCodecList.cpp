#include "engine/media/VideoCodecList.h"

#include <cstring>

#include "engine/frame/KivText.h"

namespace {

constexpr const char* kVideoNames[] = {"H263", "H263-1998", "VP8", "H264"};
constexpr int32_t kVideoPayloadTypes[] = {34, 115, 96, 99};
constexpr const char* kSizeNames[] = {"SQCIF", "QCIF",  "SCIF", "SIF", "CIF", "SIF4",
                                      "CIF4",  "CIF16", "DCIF", "VGA", "QVGA"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

void CVideoCodecList::Reset() {
    for (int32_t s = 0; s < kSlots; ++s) {
        payload_types_[s] = -1;
        ids_[s] = -1;
        for (int32_t k = 0; k < kSizes; ++k) sizes_[s][k] = -1;
    }
}

void CVideoCodecList::CopyFrom(const CVideoCodecList& other) {
    if (this == &other) return;
    std::memcpy(payload_types_, other.payload_types_, sizeof payload_types_);
    std::memcpy(ids_, other.ids_, sizeof ids_);
    std::memcpy(sizes_, other.sizes_, sizeof sizes_);
}

int32_t CVideoCodecList::SlotOf(int32_t codec) const {
    for (int32_t s = 0; s < kSlots; ++s) {
        if (ids_[s] != -1 && ids_[s] == codec) return s;
    }
    return -1;
}

int32_t CVideoCodecList::FreeSlot() const {
    for (int32_t s = 0; s < kSlots; ++s) {
        if (ids_[s] == -1) return s;
    }
    return -1;
}

void CVideoCodecList::SetFromDigitString(const std::string& text) {
    if (text.empty()) {
        Add(2, 96);
        Add(3, 99);
        Add(1, 115);
        Add(0, 34);
        for (int32_t codec : {1, 0}) {  // H263-1998 and H263 list CIF, QCIF, SQCIF
            const int32_t s = SlotOf(codec);
            if (s < 0) continue;
            sizes_[s][0] = 4;
            sizes_[s][1] = 1;
            sizes_[s][2] = 0;
        }
        return;
    }
    const size_t n = text.size() < 4 ? text.size() : 4;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '3') Add(c - '0', kVideoPayloadTypes[c - '0']);
    }
}

bool CVideoCodecList::Add(int32_t codec, int32_t payload_type) {
    const int32_t s = FreeSlot();
    if (s < 0) return false;
    ids_[s] = codec;
    payload_types_[s] = payload_type;
    return true;
}

bool CVideoCodecList::GetPayloadType(int32_t codec, int32_t* payload_type) const {
    const int32_t s = SlotOf(codec);
    if (s < 0) return false;
    *payload_type = payload_types_[s];
    return true;
}

std::string CVideoCodecList::ToDigitString() const {
    std::string text;
    for (int32_t s = 0; s < kSlots; ++s) {
        if (ids_[s] != -1) text += std::to_string(ids_[s]);
    }
    return text;
}

void CVideoCodecList::GetIds(int32_t ids[kSlots]) const {
    for (int32_t s = 0; s < kSlots; ++s) ids[s] = ids_[s];
}

bool CVideoCodecList::HasCodecs() const {
    for (int32_t id : ids_) {
        if (id != -1) return true;
    }
    return false;
}

bool CVideoCodecList::SetPictureSizes(int32_t codec, const std::string& fmtp) {
    const int32_t s = SlotOf(codec);
    if (s < 0) return false;
    for (int32_t k = 0; k < kSizes; ++k) sizes_[s][k] = -1;
    int32_t stored = 0;
    size_t start = 0;
    while (start <= fmtp.size()) {
        size_t end = fmtp.find(';', start);
        if (end == std::string::npos) end = fmtp.size();
        const std::string item = fmtp.substr(start, end - start);
        const std::string name = Trim(item.substr(0, item.find('=')));
        const int32_t code = name.empty() ? -1 : PictureSizeFromName(name);
        if (code >= 0 && stored < kSizes) sizes_[s][stored++] = code;
        start = end + 1;
    }
    return true;
}

std::string CVideoCodecList::GetFmtp(int32_t codec) const {
    const int32_t s = SlotOf(codec);
    if (s < 0) return "";
    std::string text = std::to_string(payload_types_[s]) + " ";
    bool any = false;
    for (int32_t k = 0; k < kSizes; ++k) {
        if (sizes_[s][k] == -1) continue;
        text += GetPictureSizeName(sizes_[s][k]) + "=1;";
        any = true;
    }
    if (!any) return "";
    text.pop_back();
    return text;
}

bool CVideoCodecList::SupportsPictureSize(int32_t codec, int32_t size) const {
    const int32_t s = SlotOf(codec);
    if (s < 0) return false;
    for (int32_t k = 0; k < kSizes; ++k) {
        if (sizes_[s][k] != -1 && sizes_[s][k] == size) return true;
    }
    return false;
}

void CVideoCodecList::IntersectWith(const CVideoCodecList& other) {
    int32_t mine[kSlots];
    GetIds(mine);
    CVideoCodecList theirs;
    theirs.CopyFrom(other);
    Reset();
    for (int32_t s = 0; s < kSlots; ++s) {
        if (theirs.ids_[s] == -1) continue;
        bool present = false;
        for (int32_t id : mine) present = present || id == theirs.ids_[s];
        if (!present) continue;
        const int32_t d = FreeSlot();
        if (d < 0) break;
        ids_[d] = theirs.ids_[s];
        payload_types_[d] = theirs.payload_types_[s];
        std::memcpy(sizes_[d], theirs.sizes_[s], sizeof sizes_[d]);
    }
}

std::string CVideoCodecList::GetCodecName(int32_t codec) {
    return codec >= 0 && codec < 4 ? kVideoNames[codec] : "";
}

std::string CVideoCodecList::GetRtpmap(int32_t codec) {
    const std::string name = GetCodecName(codec);
    return name.empty() ? "" : name + "/90000";
}

std::string CVideoCodecList::GetPictureSizeName(int32_t size) {
    return size >= 0 && size < kSizes ? kSizeNames[size] : "";
}

int32_t CVideoCodecList::PictureSizeFromName(const std::string& name) {
    for (int32_t k = 0; k < kSizes; ++k) {
        if (kiv::EqualNoCase(name.c_str(), kSizeNames[k])) return k;
    }
    return -1;
}
