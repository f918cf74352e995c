// Talk-off material for the in-band DTMF detector: audio that must not be
// taken for digits, made by outside tools and brought to 8 kHz 16-bit mono:
//  - the alsa-utils recordings (spoken phrases) at several speeds;
//  - espeak-ng and flite saying the talk-off sentences, with several voices,
//    speeds and pitches, normalised to a peak of -1 dBFS (a loud talker);
//  - white and pink noise, 300-3400 Hz chirps and three- and four-note
//    chords, made by sox.
// Items are made one at a time, so hours of material never sit in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kiv::test {

struct TalkOffItem {
    std::string category;
    std::string name;
    std::vector<int16_t> pcm;
};

// Calls visit with each item in turn; false when a tool failed (the error
// is in *error).
using TalkOffVisitor = std::function<void(const TalkOffItem&)>;
bool RecordedPhrases(const TempDir& dir, const TalkOffVisitor& visit, std::string* error);
bool SoxSignals(const TempDir& dir, const TalkOffVisitor& visit, std::string* error);
// espeak-ng says every text with the voices, speeds and pitches given
// (texts in other languages with that language's male and female voice),
// flite every English text with its voices at the duration factors given.
struct SpeechGrid {
    std::vector<std::string> espeak_voices;  // English voices: "en-us", "en-gb+f3", ...
    std::vector<int32_t> espeak_speeds;      // words per minute
    std::vector<int32_t> espeak_pitches;     // 0-99
    std::vector<std::string> flite_voices;
    std::vector<double> flite_stretches;  // duration factor: above 1 slower
};
bool SynthesisedSpeech(const TempDir& dir, const SpeechGrid& grid, const TalkOffVisitor& visit,
                       std::string* error);

// Runs each item through a fresh in-band detector, as 16-bit PCM and through
// mu-law, and keeps per category the amount of audio and the digits found.
class TalkOffTally {
  public:
    void Listen(const TalkOffItem& item);
    int64_t Digits() const;
    double Hours() const;
    // One line per category: minutes, digits found (PCM / mu-law), and the
    // first items where any were found.
    std::string Table() const;

  private:
    struct Category {
        int64_t samples = 0;
        int32_t items = 0;
        std::string pcm_digits;
        std::string ulaw_digits;
        std::vector<std::string> where;
    };
    std::map<std::string, Category> categories_;
};

}  // namespace kiv::test
