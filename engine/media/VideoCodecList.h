// The video codecs a party may use: four fixed slots of payload type, codec
// number (0 H263, 1 H263-1998, 2 VP8, 3 H264) and up to 11 picture-size codes
// in the order they were listed. Every empty place holds -1; slots fill from
// the first free one and every operation skips empty slots.
#pragma once

#include <cstdint>
#include <string>

class CVideoCodecList {
  public:
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kSizes = 11;

    CVideoCodecList() { Reset(); }

    void Reset();
    void RemoveAll() { Reset(); }
    void CopyFrom(const CVideoCodecList& other);
    void Assign(const CVideoCodecList& other) { CopyFrom(other); }
    // Empty text: VP8/96, H264/99, H263-1998/115 and H263/34, the last two with
    // CIF, QCIF, SQCIF. Otherwise each of the first four characters that is a
    // digit 0-3 takes the next free slot with its default payload type
    // (a repeated digit takes a further slot). Callers apply it to a reset list.
    void SetFromDigitString(const std::string& text);
    // The pair goes into the first free slot; false when all four are used.
    bool Add(int32_t codec, int32_t payload_type);
    bool GetPayloadType(int32_t codec, int32_t* payload_type) const;
    std::string ToDigitString() const;
    void GetIds(int32_t ids[kSlots]) const;
    bool HasCodecs() const;
    // Reads an fmtp text such as "CIF=1;QCIF=1" into the codec's slot; false
    // (nothing changed) when no slot holds the codec.
    bool SetPictureSizes(int32_t codec, const std::string& fmtp);
    // "<payload type> CIF=1;QCIF=1;..." for the slot's sizes; empty when the
    // codec is in no slot or its slot lists no size.
    std::string GetFmtp(int32_t codec) const;
    bool SupportsPictureSize(int32_t codec, int32_t size) const;
    // Keeps the codecs present in both lists, in the other list's slot order,
    // with its payload types and picture sizes.
    void IntersectWith(const CVideoCodecList& other);

    static std::string GetCodecName(int32_t codec);
    static std::string GetRtpmap(int32_t codec);
    static std::string GetPictureSizeName(int32_t size);
    // The code of a picture-size name (case ignored), -1 for none.
    static int32_t PictureSizeFromName(const std::string& name);

  private:
    int32_t SlotOf(int32_t codec) const;
    int32_t FreeSlot() const;

    int32_t payload_types_[kSlots];
    int32_t ids_[kSlots];
    int32_t sizes_[kSlots][kSizes];
};
