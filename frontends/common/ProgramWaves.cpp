#include "frontends/common/ProgramWaves.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace kiv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Equal temperament from A4 = 440 Hz, by MIDI note number.
double NoteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// One note of the piece: when (in eighths from the start), how long (in
// eighths), which MIDI note and how loud (of full scale).
struct Note {
    int start;
    int length;
    int midi;
    double level;
    double fade_s;  // the time in which the note's ring falls to 1/e
};

constexpr double kEighthSeconds = 0.3;  // 100 beats a minute
constexpr int kBars = 8;
constexpr int kEighthsPerBar = 8;

// The accompaniment: each bar's chord broken as root, fifth, tenth, fifth,
// twice over.
constexpr int kChordCells[kBars][4] = {
    {48, 55, 64, 55},  // C
    {45, 52, 60, 52},  // Am
    {41, 48, 57, 48},  // F
    {43, 50, 59, 50},  // G
    {48, 55, 64, 55},  // C
    {45, 52, 60, 52},  // Am
    {50, 57, 65, 57},  // Dm
    {43, 50, 59, 50},  // G
};

// The melody, as (MIDI note, length in beats) in order, four beats a bar.
constexpr int kMelody[][2] = {
    {76, 1}, {79, 1}, {76, 1}, {74, 1},  // C
    {72, 2}, {76, 1}, {69, 1},           // Am
    {77, 1}, {81, 1}, {79, 1}, {77, 1},  // F
    {74, 2}, {71, 1}, {74, 1},           // G
    {72, 1}, {76, 1}, {79, 1}, {76, 1},  // C
    {81, 2}, {79, 1}, {76, 1},           // Am
    {77, 1}, {74, 1}, {69, 1}, {74, 1},  // Dm
    {71, 2}, {67, 2},                    // G
};

std::vector<Note> Score() {
    std::vector<Note> notes;
    for (int bar = 0; bar < kBars; ++bar) {
        for (int i = 0; i < kEighthsPerBar; ++i) {
            notes.push_back({bar * kEighthsPerBar + i, 2, kChordCells[bar][i % 4], 0.11, 0.35});
        }
    }
    int at = 0;
    for (const auto& [midi, beats] : kMelody) {
        notes.push_back({at, beats * 2, midi, 0.2, 0.9});
        at += beats * 2;
    }
    return notes;
}

// Adds one note: a soft attack, a ring that fades, and a short release at
// its end, with two quiet overtones that make it sound like a small bell.
void AddNote(std::vector<double>& mix, const Note& note) {
    const double hz = NoteHz(note.midi);
    const size_t first = static_cast<size_t>(note.start * kEighthSeconds * kProgramWaveRate);
    const size_t wanted = static_cast<size_t>(note.length * kEighthSeconds * kProgramWaveRate);
    const size_t count = std::min(wanted, mix.size() - std::min(first, mix.size()));
    const double attack = 0.015 * kProgramWaveRate;
    const double release = 0.04 * kProgramWaveRate;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kProgramWaveRate;
        double envelope = std::exp(-t / note.fade_s);
        envelope *= std::min(1.0, static_cast<double>(i) / attack);
        envelope *= std::min(1.0, static_cast<double>(count - i) / release);
        const double phase = 2.0 * kPi * hz * t;
        const double tone =
            std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase);
        mix[first + i] += note.level * envelope * tone;
    }
}

int16_t Sample(double value) {
    const double scaled = std::round(value * 32767.0);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::vector<double> DialToneFrequencies() {
    return {350.0, 440.0};
}

std::vector<int16_t> DialToneSamples() {
    // Four seconds hold whole periods of 350 Hz and 440 Hz alike.
    constexpr int kSeconds = 4;
    constexpr double kLevel = 0.16;  // per tone: -16 dBFS peak, -19 dBFS RMS
    std::vector<int16_t> samples(static_cast<size_t>(kSeconds * kProgramWaveRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kProgramWaveRate;
        double value = 0;
        for (double hz : DialToneFrequencies()) value += kLevel * std::sin(2.0 * kPi * hz * t);
        samples[i] = Sample(value);
    }
    return samples;
}

std::vector<double> HoldMusicFrequencies() {
    std::set<int> midi;
    for (const Note& note : Score()) midi.insert(note.midi);
    std::vector<double> out;
    for (int m : midi) out.push_back(NoteHz(m));
    return out;
}

std::vector<int16_t> HoldMusicSamples() {
    const size_t total =
        static_cast<size_t>(kBars * kEighthsPerBar * kEighthSeconds * kProgramWaveRate);
    std::vector<double> mix(total, 0.0);
    for (const Note& note : Score()) AddNote(mix, note);
    // The loudest moment at half of full scale (-6 dBFS).
    double peak = 0;
    for (double value : mix) peak = std::max(peak, std::fabs(value));
    const double gain = peak > 0 ? 0.5 / peak : 0.0;
    std::vector<int16_t> samples(total);
    for (size_t i = 0; i < total; ++i) samples[i] = Sample(mix[i] * gain);
    return samples;
}

bool WriteProgramWave(const std::string& path, const std::vector<int16_t>& samples,
                      std::string& error) {
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    std::string bytes;
    bytes.reserve(44 + data_bytes);
    bytes += "RIFF";
    PutLe(bytes, 36 + data_bytes, 4);
    bytes += "WAVEfmt ";
    PutLe(bytes, 16, 4);
    PutLe(bytes, 1, 2);  // PCM
    PutLe(bytes, 1, 2);  // mono
    PutLe(bytes, kProgramWaveRate, 4);
    PutLe(bytes, kProgramWaveRate * 2, 4);  // bytes a second
    PutLe(bytes, 2, 2);                     // bytes a frame
    PutLe(bytes, 16, 2);                    // bits a sample
    bytes += "data";
    PutLe(bytes, data_bytes, 4);
    for (int16_t sample : samples) PutLe(bytes, static_cast<uint16_t>(sample), 2);

    // Written under a temporary name and renamed, so a build never leaves a
    // wave cut short in place.
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + temporary;
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kiv
