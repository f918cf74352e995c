// The in-band detector against DTMF signals made by sox along the lines of
// ITU-T Q.24: frequency deviation, duration, twist, level, noise, a break
// inside a tone and short pauses between digits, each digit at eight
// offsets (5 ms apart) across the detector's 40 ms blocks, in 16-bit PCM and
// through mu-law and A-law.
//
// What the detector promises is asserted: a tone of 120 ms or more at -3 to
// -15 dBm0 per tone, with a twist inside its limits, is reported exactly
// once at every offset; a 23 ms tone and a twist far beyond the limits
// never. Every other cell is measured and printed as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/DtmfSignals.h"
#include "tests/engine/media/DtmfTools.h"
#include "tests/engine/media/InbandListener.h"

namespace kiv::test {
namespace {

constexpr int32_t kOffsets = 8;     // 0, 5, ..., 35 ms
constexpr int32_t kLeadMs = 200;    // silence ahead of each trial's signal
constexpr int32_t kTrailMs = 240;   // and after it
constexpr double kNominal = -10.0;  // dBm0 per tone

// One part of a trial's signal: a tone pair made by sox, or silence.
struct Part {
    int32_t ms = 0;
    bool tone = false;
    double row_hz = 0.0;
    double column_hz = 0.0;
    double row_dbm0 = kNominal;
    double column_dbm0 = kNominal;
};

enum class Promise { kNone, kOnceEach, kNever };

struct Cell {
    std::string group;
    std::string name;
    // The parts of the trial for digit code 0-11, and the digits it should give.
    std::function<std::vector<Part>(int32_t)> parts;
    std::function<std::vector<int32_t>(int32_t)> expected;
    double snr_db = 0.0;  // white noise over the whole stream when above 0
    Promise promise = Promise::kNone;
};

Part Pair(int32_t code, int32_t ms, double row_dbm0 = kNominal, double column_dbm0 = kNominal,
          double deviation = 0.0) {
    int32_t row = 0;
    int32_t column = 0;
    DtmfPair(code, &row, &column);
    Part p;
    p.ms = ms;
    p.tone = true;
    p.row_hz = row * (1.0 + deviation);
    p.column_hz = column * (1.0 + deviation);
    p.row_dbm0 = row_dbm0;
    p.column_dbm0 = column_dbm0;
    return p;
}

Part Pause(int32_t ms) {
    Part p;
    p.ms = ms;
    return p;
}

std::vector<int32_t> Once(int32_t code) {
    return {code};
}

// Makes sox's tone pairs once each and keeps them.
class ToneMaker {
  public:
    explicit ToneMaker(const TempDir& dir) : dir_(dir) {}

    const std::vector<int16_t>& Make(const Part& p) {
        const auto key = std::make_tuple(p.ms, p.row_hz, p.column_hz, p.row_dbm0, p.column_dbm0);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second;
        const std::string out = dir_ / "pair.raw";
        char seconds[32];
        char row[32];
        char column[32];
        char remix[96];
        std::snprintf(seconds, sizeof seconds, "%.3f", p.ms / 1000.0);
        std::snprintf(row, sizeof row, "%.4f", p.row_hz);
        std::snprintf(column, sizeof column, "%.4f", p.column_hz);
        std::snprintf(remix, sizeof remix, "1v%.6f,2v%.6f", Dbm0ToPeak(p.row_dbm0) / 32768.0,
                      Dbm0ToPeak(p.column_dbm0) / 32768.0);
        std::vector<std::string> args = {"-n"};
        const auto raw = RawPcmArgs();
        args.insert(args.end(), raw.begin(), raw.end());
        args.insert(args.end(),
                    {out, "synth", seconds, "sine", row, "sine", column, "remix", remix});
        const std::string error = Sox(args);
        EXPECT_EQ(error, "");
        std::vector<int16_t> pcm = ReadPcm(out);
        EXPECT_EQ(pcm.size(), static_cast<size_t>(p.ms * 8));
        return cache_.emplace(key, std::move(pcm)).first->second;
    }

    // Sox's white noise over count samples, scaled to the RMS given.
    std::vector<int16_t> Noise(size_t count, double rms) {
        const std::string out = dir_ / "noise.raw";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.4f", count / 8000.0 + 0.001);
        std::vector<std::string> args = {"-n"};
        const auto raw = RawPcmArgs();
        args.insert(args.end(), raw.begin(), raw.end());
        args.insert(args.end(), {out, "synth", seconds, "whitenoise", "vol", "0.5"});
        EXPECT_EQ(Sox(args), "");
        std::vector<int16_t> noise = ReadPcm(out);
        noise.resize(count);
        double sum = 0.0;
        for (int16_t s : noise) sum += static_cast<double>(s) * s;
        const double scale = sum > 0 ? rms / std::sqrt(sum / static_cast<double>(count)) : 0.0;
        for (int16_t& s : noise) s = static_cast<int16_t>(std::lround(s * scale));
        return noise;
    }

  private:
    const TempDir& dir_;
    std::map<std::tuple<int32_t, double, double, double, double>, std::vector<int16_t>> cache_;
};

struct Trial {
    int32_t code;
    std::vector<int32_t> expected;
    int64_t first_sample;
    int64_t end_sample;
};

struct Tally {
    int32_t trials = 0;
    int32_t exact = 0;   // exactly the expected digits
    int32_t missed = 0;  // fewer reports than expected
    int32_t extra = 0;   // more reports than expected
    int32_t wrong = 0;   // as many, but other digits
    std::string Text() const {
        char text[96];
        std::snprintf(text, sizeof text, "%3d/%-3d %3d %3d %3d", exact, trials, missed, extra,
                      wrong);
        return text;
    }
};

enum class Path { kPcm, kUlaw, kAlaw };

// The detector's tally over one stream.
Tally Listen(const std::vector<int16_t>& stream, const std::vector<Trial>& trials,
             std::vector<std::vector<int32_t>>* heard) {
    InbandListener listener;
    listener.Feed(stream);
    heard->assign(trials.size(), {});
    for (const auto& r : listener.reports) {
        const int64_t sample = r.step * 80;
        for (size_t t = 0; t < trials.size(); ++t) {
            if (sample >= trials[t].first_sample && sample < trials[t].end_sample) {
                (*heard)[t].push_back(r.digit);
            }
        }
    }
    Tally tally;
    for (size_t t = 0; t < trials.size(); ++t) {
        ++tally.trials;
        const auto& got = (*heard)[t];
        const auto& want = trials[t].expected;
        if (got == want) {
            ++tally.exact;
        } else if (got.size() < want.size()) {
            ++tally.missed;
        } else if (got.size() > want.size()) {
            ++tally.extra;
        } else {
            ++tally.wrong;
        }
    }
    return tally;
}

std::vector<int16_t> ThroughLaw(const TempDir& dir, const std::vector<int16_t>& pcm, bool ulaw) {
    const std::string in = dir / "stream.raw";
    const std::string out = dir / "stream.law";
    EXPECT_TRUE(WritePcm(in, pcm));
    std::vector<std::string> args = RawPcmArgs();
    args.insert(args.end(), {in, "-t", "raw", "-r", "8000", "-e", ulaw ? "u-law" : "a-law", "-b",
                             "8", "-c", "1", out});
    EXPECT_EQ(Sox(args), "");
    const std::vector<uint8_t> coded = ReadBytes(out);
    std::vector<int16_t> decoded(coded.size());
    for (size_t i = 0; i < coded.size(); ++i) {
        decoded[i] = ulaw ? UlawToLinear(coded[i]) : AlawToLinear(coded[i]);
    }
    return decoded;
}

std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    const auto pair = [](int32_t ms, double row, double column, double deviation) {
        return
            [=](int32_t code) { return std::vector<Part>{Pair(code, ms, row, column, deviation)}; };
    };
    for (double deviation : {0.015, -0.015, 0.035, -0.035}) {
        char name[48];
        std::snprintf(name, sizeof name, "both tones %+.1f %%", deviation * 100);
        cells.push_back(
            {"frequency (120 ms, -10 dBm0)", name, pair(120, kNominal, kNominal, deviation), Once});
    }
    for (int32_t ms : {23, 40, 60, 80, 100, 120, 200}) {
        Cell c{"duration (-10 dBm0)", std::to_string(ms) + " ms", pair(ms, kNominal, kNominal, 0),
               Once};
        if (ms >= 120) c.promise = Promise::kOnceEach;
        if (ms == 23) c.promise = Promise::kNever;
        cells.push_back(c);
    }
    // Twist: the weaker tone at -12 dBm0, the stronger above it. The row may
    // be up to 8 dB stronger than the column, the column up to 4 dB stronger
    // than the row; at the limits themselves the filters' own responses
    // (which differ by up to 1 dB between frequencies) decide.
    for (double twist : {2.0, 4.0, 8.0, -4.0, -6.0, -8.0}) {
        const double row = twist > 0 ? -12.0 : -12.0 - twist;
        const double column = twist > 0 ? -12.0 + twist : -12.0;
        char name[64];
        std::snprintf(name, sizeof name, "column %+.0f dB (%.0f / %.0f dBm0)", twist, row, column);
        Cell c{"twist (120 ms)", name, pair(120, row, column, 0), Once};
        if (twist == 2.0 || twist == -4.0 || twist == -6.0) c.promise = Promise::kOnceEach;
        if (twist == 8.0) c.promise = Promise::kNever;
        cells.push_back(c);
    }
    for (int32_t level = -3; level >= -30; level -= 3) {
        Cell c{"level per tone (120 ms)", std::to_string(level) + " dBm0",
               pair(120, level, level, 0), Once};
        if (level >= -15) c.promise = Promise::kOnceEach;
        cells.push_back(c);
    }
    for (double snr : {20.0, 15.0, 10.0}) {
        Cell c{"white noise (120 ms, -10 dBm0)", std::to_string(static_cast<int>(snr)) + " dB SNR",
               pair(120, kNominal, kNominal, 0), Once};
        c.snr_db = snr;
        cells.push_back(c);
    }
    cells.push_back({"break (-10 dBm0)", "10 ms inside a 200 ms tone",
                     [](int32_t code) {
                         return std::vector<Part>{Pair(code, 95), Pause(10), Pair(code, 95)};
                     },
                     Once});
    cells.push_back({"break (-10 dBm0)", "10 ms inside a 120 ms tone",
                     [](int32_t code) {
                         return std::vector<Part>{Pair(code, 55), Pause(10), Pair(code, 55)};
                     },
                     Once});
    for (int32_t ms : {40, 80, 120}) {
        const std::string tones = std::to_string(ms) + " ms";
        cells.push_back({"40 ms pause between digits (-10 dBm0)", "same digit twice, " + tones,
                         [ms](int32_t code) {
                             return std::vector<Part>{Pair(code, ms), Pause(40), Pair(code, ms)};
                         },
                         [](int32_t code) {
                             return std::vector<int32_t>{code, code};
                         }});
        cells.push_back(
            {"40 ms pause between digits (-10 dBm0)", "next digit, " + tones,
             [ms](int32_t code) {
                 return std::vector<Part>{Pair(code, ms), Pause(40), Pair((code + 1) % 12, ms)};
             },
             [](int32_t code) {
                 return std::vector<int32_t>{code, (code + 1) % 12};
             }});
    }
    return cells;
}

TEST(DtmfAcceptanceTest, SoxMadeDtmfAcrossTheBlockOffsets) {
    TempDir dir;
    ToneMaker maker(dir);
    std::string table =
        "cell                                         | PCM: ok/n miss extra wrong | mu-law: ok/n "
        "miss extra wrong | A-law: ok/n miss extra wrong\n";
    std::string group;
    for (const Cell& cell : Cells()) {
        SCOPED_TRACE(cell.group + ": " + cell.name);
        // The stream of the cell: every digit at every offset.
        std::vector<int16_t> stream;
        std::vector<Trial> trials;
        double tone_power = 0.0;
        for (int32_t code = 0; code < 12; ++code) {
            for (int32_t offset = 0; offset < kOffsets; ++offset) {
                Trial trial{code, cell.expected(code), static_cast<int64_t>(stream.size()), 0};
                // Trials start on a block boundary; the signal then comes
                // lead + offset later.
                stream.resize(stream.size() + static_cast<size_t>((kLeadMs + 5 * offset) * 8), 0);
                for (const Part& part : cell.parts(code)) {
                    if (!part.tone) {
                        stream.resize(stream.size() + static_cast<size_t>(part.ms * 8), 0);
                        continue;
                    }
                    const std::vector<int16_t>& pcm = maker.Make(part);
                    stream.insert(stream.end(), pcm.begin(), pcm.end());
                    tone_power = std::pow(Dbm0ToPeak(part.row_dbm0), 2) / 2 +
                                 std::pow(Dbm0ToPeak(part.column_dbm0), 2) / 2;
                }
                stream.resize(stream.size() + static_cast<size_t>(kTrailMs * 8), 0);
                stream.resize((stream.size() + 319) / 320 * 320, 0);
                trial.end_sample = static_cast<int64_t>(stream.size());
                trials.push_back(trial);
            }
        }
        if (cell.snr_db > 0) {
            const std::vector<int16_t> noise = maker.Noise(
                stream.size(), std::sqrt(tone_power) / std::pow(10.0, cell.snr_db / 20));
            for (size_t i = 0; i < stream.size(); ++i) {
                stream[i] =
                    static_cast<int16_t>(std::clamp<int32_t>(stream[i] + noise[i], -32768, 32767));
            }
        }

        std::string row;
        for (Path path : {Path::kPcm, Path::kUlaw, Path::kAlaw}) {
            const char* path_name = path == Path::kPcm    ? "PCM"
                                    : path == Path::kUlaw ? "mu-law"
                                                          : "A-law";
            SCOPED_TRACE(path_name);
            const std::vector<int16_t> input =
                path == Path::kPcm ? stream : ThroughLaw(dir, stream, path == Path::kUlaw);
            ASSERT_EQ(input.size(), stream.size());
            std::vector<std::vector<int32_t>> heard;
            const Tally tally = Listen(input, trials, &heard);
            row += " | " + tally.Text() + "      ";
            for (size_t t = 0; t < trials.size(); ++t) {
                SCOPED_TRACE("digit " + std::to_string(trials[t].code) + " at offset " +
                             std::to_string(5 * (t % kOffsets)) + " ms");
                if (cell.promise == Promise::kOnceEach) {
                    EXPECT_EQ(heard[t], trials[t].expected);
                } else if (cell.promise == Promise::kNever) {
                    EXPECT_TRUE(heard[t].empty());
                }
            }
        }
        if (cell.group != group) {
            group = cell.group;
            table += group + "\n";
        }
        char name[64];
        std::snprintf(name, sizeof name, "  %-43s", cell.name.c_str());
        table += name + row + "\n";
    }
    std::printf("%s", table.c_str());
}

}  // namespace
}  // namespace kiv::test
