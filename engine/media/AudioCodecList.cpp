#include "engine/media/AudioCodecList.h"

#include "engine/media/codecs/CodecTables.h"

bool CAudioCodecList::Add(int32_t codec, int32_t payload_type) {
    if (static_cast<uint32_t>(codec) > 4 || !kiv::CodecAvailable(codec)) return false;
    Remove(codec);
    entries_[count_++] = Entry{codec, payload_type};
    return true;
}

bool CAudioCodecList::Remove(int32_t codec) {
    for (int32_t i = 0; i < count_; ++i) {
        if (entries_[i].codec == codec) {
            for (int32_t j = i + 1; j < count_; ++j) entries_[j - 1] = entries_[j];
            --count_;
            break;
        }
    }
    return true;
}

void CAudioCodecList::RemoveAll() {
    count_ = 0;
}

void CAudioCodecList::SetDefault() {
    RemoveAll();
    for (int32_t codec :
         {kiv::kCodecPCMU, kiv::kCodecPCMA, kiv::kCodecGSM, kiv::kCodecILBC, kiv::kCodecG729}) {
        Add(codec, CodecPayloadType(codec));
    }
}

void CAudioCodecList::SetFromDigitString(const std::string& text) {
    if (text.empty()) {
        SetDefault();
        return;
    }
    const size_t n = text.size() < 5 ? text.size() : 5;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '4') Add(c - '0', CodecPayloadType(c - '0'));
    }
}

void CAudioCodecList::Assign(const CAudioCodecList& other) {
    if (this == &other) return;
    RemoveAll();
    for (int32_t i = 0; i < other.count_; ++i) entries_[count_++] = other.entries_[i];
}

void CAudioCodecList::IntersectWith(const CAudioCodecList& other) {
    int32_t mine[kMaxEntries];
    GetIdArray(mine);
    int32_t theirs[kMaxEntries];
    int32_t their_types[kMaxEntries];
    for (int32_t i = 0; i < kMaxEntries; ++i) {
        theirs[i] = i < other.count_ ? other.entries_[i].codec : -1;
        their_types[i] = i < other.count_ ? other.entries_[i].payload_type : -1;
    }
    RemoveAll();
    for (int32_t i = 0; i < kMaxEntries; ++i) {
        if (theirs[i] == -1) continue;
        for (int32_t id : mine) {
            if (id == theirs[i]) {
                Add(theirs[i], their_types[i]);
                break;
            }
        }
    }
}

bool CAudioCodecList::GetAt(int32_t index, int32_t* codec, int32_t* payload_type) const {
    if (count_ == 0 || index < 0 || index >= count_) return false;
    *codec = entries_[index].codec;
    *payload_type = entries_[index].payload_type;
    return true;
}

std::string CAudioCodecList::ToDigitString() const {
    std::string text;
    for (int32_t i = 0; i < count_; ++i) text += std::to_string(entries_[i].codec);
    return text;
}

void CAudioCodecList::GetIdArray(int32_t ids[kMaxEntries]) const {
    for (int32_t i = 0; i < kMaxEntries; ++i) ids[i] = i < count_ ? entries_[i].codec : -1;
}

std::string CAudioCodecList::GetCodecName(int32_t codec) {
    static const char* const kNames[] = {"GSM", "iLBC", "PCMA", "PCMU", "G729"};
    return codec >= 0 && codec < 5 ? kNames[codec] : "";
}

std::string CAudioCodecList::GetFmtp(int32_t codec) {
    return codec == kiv::kCodecG729 ? "18 annexb=no" : "";
}

std::string CAudioCodecList::GetRtpmap(int32_t codec) {
    const std::string name = GetCodecName(codec);
    return name.empty() ? "" : name + "/8000";
}

void CAudioCodecList::GetFixedPayloadTypes(int32_t types[kMaxEntries]) {
    types[kiv::kCodecGSM] = 3;
    types[kiv::kCodecPCMA] = 8;
    types[kiv::kCodecPCMU] = 0;
    types[kiv::kCodecG729] = 18;
}
