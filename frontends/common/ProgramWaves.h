// The two waves that come with the operator programs, made by plain
// arithmetic when the programs are built (MakeProgramWaves), so that the
// General pages' default names "Hold.wav" and "DialTone.wav" name files that
// exist and a held caller hears music rather than silence.
//
//  - DialTone.wav: the North American dial tone, 350 Hz and 440 Hz together,
//    steady, each at -19 dBFS; four seconds, a whole number of periods of
//    both tones, so it loops without a click.
//  - Hold.wav: a short, calm piece of our own in C major (eight bars at 100
//    beats a minute over the chords C, Am, F, G, C, Am, Dm, G): a broken-chord
//    accompaniment in eighth notes and a melody in quarter and half notes,
//    soft bell-like tones that fade in and out, so the loop has no seam.
//
// Both are 8 kHz, 16-bit, mono PCM, the form the engine plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

inline constexpr int kProgramWaveRate = 8000;
inline constexpr char kHoldWaveName[] = "Hold.wav";
inline constexpr char kDialToneWaveName[] = "DialTone.wav";

// The dial tone's samples.
std::vector<int16_t> DialToneSamples();
// The two frequencies of the dial tone, in Hz.
std::vector<double> DialToneFrequencies();

// The hold music's samples.
std::vector<int16_t> HoldMusicSamples();
// The fundamental of every note the hold music plays, in Hz, each once.
std::vector<double> HoldMusicFrequencies();

// Writes samples as an 8 kHz, 16-bit, mono RIFF wave file (little-endian
// whatever the machine). False, with the reason, when it cannot be written.
bool WriteProgramWave(const std::string& path, const std::vector<int16_t>& samples,
                      std::string& error);

}  // namespace kiv
