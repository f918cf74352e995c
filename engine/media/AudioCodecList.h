// The audio codecs a party may use, in order of preference (first entry most
// preferred): pairs of codec number (0-4) and RTP payload type. A codec
// occurs at most once, so the list holds at most five entries.
//
// Codecs the engine cannot run are refused by Add, so they are never offered
// nor accepted in a negotiation. iLBC runs on the core the media engine
// installs when it opens; in a process where none is installed it is refused.
#pragma once

#include <cstdint>
#include <string>

class CAudioCodecList {
  public:
    static constexpr int32_t kMaxEntries = 5;

    CAudioCodecList() = default;

    // False for a codec number above 4 (negative numbers too) or a codec that
    // is not available; otherwise the codec moves to the end with this payload type.
    bool Add(int32_t codec, int32_t payload_type);
    // Removes the entry of the codec, if any; always true.
    bool Remove(int32_t codec);
    void RemoveAll();
    // PCMU 0, PCMA 8, GSM 3, iLBC 98, G729 18.
    void SetDefault();
    // Empty text: the default. Otherwise each of the first five characters
    // that is a digit 0-4 is added with its default payload type; others are
    // skipped. Callers apply it to an empty list.
    void SetFromDigitString(const std::string& text);
    void Assign(const CAudioCodecList& other);
    // Keeps the codecs present in both lists, in the other list's order and
    // with its payload types.
    void IntersectWith(const CAudioCodecList& other);
    bool GetAt(int32_t index, int32_t* codec, int32_t* payload_type) const;
    bool HasCodecs() const { return count_ > 0; }
    int32_t GetCount() const { return count_; }
    std::string ToDigitString() const;
    // Five places: the codec numbers in list order, -1 behind them.
    void GetIdArray(int32_t ids[kMaxEntries]) const;

    static std::string GetCodecName(int32_t codec);
    // "18 annexb=no" for G.729, empty otherwise.
    static std::string GetFmtp(int32_t codec);
    static std::string GetRtpmap(int32_t codec);
    // Writes the static payload types into places 0, 2, 3 and 4 of a table
    // indexed by codec number; place 1 (iLBC, dynamic) is left as it was.
    static void GetFixedPayloadTypes(int32_t types[kMaxEntries]);

  private:
    struct Entry {
        int32_t codec;
        int32_t payload_type;
    };
    Entry entries_[kMaxEntries] = {};
    int32_t count_ = 0;
};
