#include "tests/engine/media/TalkOffCorpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/DtmfTools.h"
#include "tests/engine/media/InbandListener.h"
#include "tests/engine/media/TalkOffText.h"
#include "tests/support/RunTool.h"

namespace kiv::test {

namespace {

const char* const kAlsaSounds = "/usr/share/sounds/alsa";

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Converts any file sox reads to 8 kHz 16-bit mono, with effects before the
// rate change.
bool To8k(const TempDir& dir, const std::string& in, const std::vector<std::string>& effects,
          std::vector<int16_t>* pcm, std::string* error) {
    const std::string out = dir / "item.raw";
    std::vector<std::string> args = {in};
    const auto raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.push_back(out);
    args.insert(args.end(), effects.begin(), effects.end());
    *error = Sox(args);
    if (!error->empty()) return false;
    *pcm = ReadPcm(out);
    return !pcm->empty();
}

// A signal of sox's synth effect, 8 kHz 16-bit mono.
bool Synth(const TempDir& dir, const std::vector<std::string>& synth, std::vector<int16_t>* pcm,
           std::string* error) {
    const std::string out = dir / "synth.raw";
    std::vector<std::string> args = {"-n"};
    const auto raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.push_back(out);
    args.insert(args.end(), synth.begin(), synth.end());
    *error = Sox(args);
    if (!error->empty()) return false;
    *pcm = ReadPcm(out);
    return !pcm->empty();
}

void ScaleToRms(std::vector<int16_t>* pcm, double rms) {
    double sum = 0.0;
    for (int16_t s : *pcm) sum += static_cast<double>(s) * s;
    if (sum <= 0) return;
    const double scale = rms / std::sqrt(sum / static_cast<double>(pcm->size()));
    for (int16_t& s : *pcm) {
        s = static_cast<int16_t>(std::clamp<long>(std::lround(s * scale), -32768, 32767));
    }
}

double MidiHz(int32_t note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

}  // namespace

bool RecordedPhrases(const TempDir& dir, const TalkOffVisitor& visit, std::string* error) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kAlsaSounds, ec)) {
        if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        *error = std::string("no recordings in ") + kAlsaSounds;
        return false;
    }
    for (const std::string& file : files) {
        for (double speed : {0.8, 0.9, 1.0, 1.1, 1.25}) {
            TalkOffItem item{
                "alsa-utils recordings",
                std::filesystem::path(file).filename().string() + " speed " + Number(speed),
                {}};
            if (!To8k(dir, file, {"speed", Number(speed), "gain", "-n", "-1"}, &item.pcm, error)) {
                return false;
            }
            visit(item);
        }
    }
    return true;
}

bool SoxSignals(const TempDir& dir, const TalkOffVisitor& visit, std::string* error) {
    // Noise at three loudnesses, two minutes each.
    for (const char* colour : {"whitenoise", "pinknoise"}) {
        for (double dbfs : {-10.0, -20.0, -30.0}) {
            TalkOffItem item{
                std::string(colour == std::string("whitenoise") ? "white" : "pink") + " noise",
                Number(dbfs) + " dBFS RMS",
                {}};
            if (!Synth(dir, {"synth", "120", colour}, &item.pcm, error)) return false;
            ScaleToRms(&item.pcm, 32768.0 * std::pow(10.0, dbfs / 20.0));
            visit(item);
        }
    }
    // Chirps over the telephone band, linear and exponential, up and down.
    for (const char* shape : {":", "/"}) {
        for (bool up : {true, false}) {
            for (double seconds : {0.5, 1.0, 2.0, 5.0, 10.0}) {
                for (double peak : {0.7, 0.1}) {
                    const std::string sweep = up ? std::string("300") + shape + "3400"
                                                 : std::string("3400") + shape + "300";
                    TalkOffItem item{"300-3400 Hz chirps",
                                     sweep + " " + Number(seconds) + " s at " + Number(peak),
                                     {}};
                    if (!Synth(dir, {"synth", Number(seconds), "sine", sweep, "vol", Number(peak)},
                               &item.pcm, error)) {
                        return false;
                    }
                    visit(item);
                }
            }
        }
    }
    // Chords of three and four notes, each note at -10 or -20 dBm0.
    const std::vector<std::pair<const char*, std::vector<int32_t>>> shapes = {
        {"major", {0, 4, 7}},         {"minor", {0, 3, 7}},
        {"seventh", {0, 4, 7, 10}},   {"major seventh", {0, 4, 7, 11}},
        {"diminished", {0, 3, 6, 9}}, {"sus4", {0, 5, 7}},
        {"open major", {0, 7, 16}}};
    for (double note_dbm0 : {-10.0, -20.0}) {
        for (int32_t root = 55; root <= 84; ++root) {
            for (const auto& [shape, intervals] : shapes) {
                std::vector<std::string> synth = {"synth", "1"};
                std::string remix;
                const double gain = 22400.0 * std::pow(10.0, note_dbm0 / 20.0) / 32768.0;
                for (size_t i = 0; i < intervals.size(); ++i) {
                    synth.push_back("sine");
                    synth.push_back(Number(MidiHz(root + intervals[i])));
                    remix += (i ? "," : "") + std::to_string(i + 1) + "v" + Number(gain);
                }
                synth.push_back("remix");
                synth.push_back(remix);
                TalkOffItem item{"chords",
                                 std::string(shape) + " on MIDI " + std::to_string(root) + " at " +
                                     Number(note_dbm0) + " dBm0 per note",
                                 {}};
                if (!Synth(dir, synth, &item.pcm, error)) return false;
                visit(item);
            }
        }
    }
    return true;
}

bool SynthesisedSpeech(const TempDir& dir, const SpeechGrid& grid, const TalkOffVisitor& visit,
                       std::string* error) {
    const std::string espeak = FindProgram("espeak-ng");
    const std::string flite = FindProgram("flite");
    if (espeak.empty() || flite.empty()) {
        *error = "espeak-ng or flite is not installed";
        return false;
    }
    const std::string wav = dir / "speech.wav";
    const std::string text_file = dir / "text.txt";
    int32_t index = 0;
    for (const TalkOffText& text : kTalkOffTexts) {
        ++index;
        const std::string words = text.text;
        if (!WriteBytes(text_file, std::vector<uint8_t>(words.begin(), words.end()))) {
            *error = "cannot write the text";
            return false;
        }
        const bool english = std::string(text.language) == "en";
        // Other languages are spoken by their own voice, male and female.
        const std::vector<std::string> voices =
            english ? grid.espeak_voices
                    : std::vector<std::string>{text.language, std::string(text.language) + "+f3"};
        for (const std::string& voice : voices) {
            for (int32_t speed : grid.espeak_speeds) {
                for (int32_t pitch : grid.espeak_pitches) {
                    const ToolResult r =
                        RunTool({espeak, "-v", voice, "-s", std::to_string(speed), "-p",
                                 std::to_string(pitch), "-w", wav, "-f", text_file});
                    if (r.exit_code != 0) {
                        *error = "espeak-ng " + voice + ": " + r.output;
                        return false;
                    }
                    TalkOffItem item{"espeak-ng",
                                     voice + " " + std::to_string(speed) + " wpm pitch " +
                                         std::to_string(pitch) + " text " + std::to_string(index),
                                     {}};
                    if (!To8k(dir, wav, {"gain", "-n", "-1"}, &item.pcm, error)) return false;
                    visit(item);
                }
            }
        }
        if (!english) continue;
        for (const std::string& voice : grid.flite_voices) {
            for (double stretch : grid.flite_stretches) {
                const ToolResult r =
                    RunTool({flite, "-voice", voice, "--setf",
                             "duration_stretch=" + Number(stretch), "-f", text_file, "-o", wav});
                if (r.exit_code != 0) {
                    *error = "flite " + voice + ": " + r.output;
                    return false;
                }
                TalkOffItem item{
                    "flite",
                    voice + " stretch " + Number(stretch) + " text " + std::to_string(index),
                    {}};
                if (!To8k(dir, wav, {"gain", "-n", "-1"}, &item.pcm, error)) return false;
                visit(item);
            }
        }
    }
    return true;
}

static std::string DigitsOf(const std::vector<InbandListener::Report>& reports) {
    static const char kNames[] = "0123456789*#";
    std::string digits;
    for (const auto& r : reports)
        digits.push_back(r.digit >= 0 && r.digit < 12 ? kNames[r.digit] : '?');
    return digits;
}

void TalkOffTally::Listen(const TalkOffItem& item) {
    Category& c = categories_[item.category];
    c.samples += static_cast<int64_t>(item.pcm.size());
    ++c.items;
    InbandListener pcm;
    pcm.Feed(item.pcm);
    std::vector<int16_t> law(item.pcm.size());
    for (size_t i = 0; i < law.size(); ++i) law[i] = UlawToLinear(LinearToUlaw(item.pcm[i]));
    InbandListener ulaw;
    ulaw.Feed(law);
    const std::string pcm_digits = DigitsOf(pcm.reports);
    const std::string ulaw_digits = DigitsOf(ulaw.reports);
    c.pcm_digits += pcm_digits;
    c.ulaw_digits += ulaw_digits;
    if ((!pcm_digits.empty() || !ulaw_digits.empty()) && c.where.size() < 8) {
        c.where.push_back(item.name + " (" + pcm_digits + "/" + ulaw_digits + ")");
    }
}

int64_t TalkOffTally::Digits() const {
    int64_t n = 0;
    for (const auto& [name, c] : categories_) {
        n += static_cast<int64_t>(c.pcm_digits.size() + c.ulaw_digits.size());
    }
    return n;
}

double TalkOffTally::Hours() const {
    int64_t samples = 0;
    for (const auto& [name, c] : categories_) samples += c.samples;
    return static_cast<double>(samples) / 8000.0 / 3600.0;
}

std::string TalkOffTally::Table() const {
    std::string table = "material                 items   minutes  digits (PCM)  digits (mu-law)\n";
    for (const auto& [name, c] : categories_) {
        char line[256];
        std::snprintf(line, sizeof line, "%-24s %5d %9.1f  %-12s  %s\n", name.c_str(), c.items,
                      static_cast<double>(c.samples) / 8000.0 / 60.0,
                      c.pcm_digits.empty() ? "none" : c.pcm_digits.c_str(),
                      c.ulaw_digits.empty() ? "none" : c.ulaw_digits.c_str());
        table += line;
        for (const std::string& w : c.where) table += "    in " + w + "\n";
    }
    char total[96];
    std::snprintf(total, sizeof total, "total: %.2f hours\n", Hours());
    return table + total;
}

}  // namespace kiv::test
