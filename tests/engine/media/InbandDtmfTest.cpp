// In-band DTMF: the tone generator's samples, and the detector as a call runs
// it on what its jitter buffer delivers: which digits are reported, when, and
// what audio is passed on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/AudioFrame.h"
#include "engine/media/CallObject.h"
#include "engine/media/DetectDigitInband.h"
#include "engine/media/ToneGeneratorDTMF.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/DtmfSignals.h"
#include "tests/engine/media/MediaTestHarness.h"

namespace kiv::test {
namespace {

// ---- the generator ----

// The frequency (to 0.01 Hz) at which a Hann-windowed spectrum of the
// samples peaks between low and high.
double PeakFrequency(const std::vector<int16_t>& samples, double low, double high) {
    const size_t n = samples.size();
    double best = low;
    double best_power = -1.0;
    for (double f = low; f <= high; f += 0.01) {
        double re = 0.0;
        double im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (n - 1));
            const double phase = 2 * M_PI * f * static_cast<double>(i) / 8000.0;
            re += w * samples[i] * std::cos(phase);
            im += w * samples[i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

TEST(ToneGeneratorTest, FiveIs960SamplesWithZeroLowBytesPeakingJustBelowItsFrequencies) {
    CToneGeneratorDTMF generator;
    ASSERT_TRUE(generator.Generate(5));
    std::vector<int16_t> samples(1000, 0x1111);
    const int32_t read = generator.Read(reinterpret_cast<uint8_t*>(samples.data()), 2000);
    EXPECT_EQ(read, 1920);
    EXPECT_FALSE(generator.HasData());
    // Read zero-fills what the ring does not supply.
    for (size_t i = 960; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << i;
    samples.resize(960);
    int16_t lowest = 0;
    int16_t highest = 0;
    for (int16_t s : samples) {
        ASSERT_EQ(s & 0xFF, 0);
        lowest = std::min(lowest, s);
        highest = std::max(highest, s);
    }
    EXPECT_GE(lowest, -32256);
    EXPECT_LE(highest, 32256);
    EXPECT_GT(highest, 30000);  // both tones near full scale
    // 3.14 for pi: 770 x 3.14 / pi and 1336 x 3.14 / pi.
    EXPECT_NEAR(PeakFrequency(samples, 760, 780), 769.63, 0.1);
    EXPECT_NEAR(PeakFrequency(samples, 1326, 1346), 1335.35, 0.1);
}

TEST(ToneGeneratorTest, EveryDigitMakesItsOwnPairAndOtherCodesNothing) {
    const int32_t rows[12] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941};
    const int32_t columns[12] = {1336, 1209, 1336, 1477, 1209, 1336,
                                 1477, 1209, 1336, 1477, 1209, 1477};
    for (int32_t code = 0; code < 12; ++code) {
        SCOPED_TRACE(code);
        int32_t row = 0;
        int32_t column = 0;
        ASSERT_TRUE(CToneGeneratorDTMF::Frequencies(code, &row, &column));
        EXPECT_EQ(row, rows[code]);
        EXPECT_EQ(column, columns[code]);
        // The detector's own decoding of the generated tone.
        int16_t block[320] = {};
        for (int32_t n = 0; n < 320; ++n) block[n] = CToneGeneratorDTMF::Sample(code, n);
        EXPECT_EQ(CDetectDigitInband::DecodeDigitBlock(block), code);
    }
    for (int32_t code : {-1, 12, 15, 16, 255}) {
        SCOPED_TRACE(code);
        CToneGeneratorDTMF generator;
        EXPECT_FALSE(generator.Generate(code));
        EXPECT_FALSE(generator.HasData());
    }
}

// ---- decoding one block ----

struct BlockCase {
    const char* name;
    std::vector<Segment> signal;
    int32_t code;
};

// Segments of one 40 ms block with two tones at their own levels.
Segment Pair(double row, double column, double row_dbm0, double column_dbm0) {
    Segment s = Tones({row, column}, 40, row_dbm0);
    s.levels = {row_dbm0, column_dbm0};
    return s;
}

TEST(InbandDetectorTest, BlockDecodingNeedsOneRowOneColumnMostOfTheEnergyAndALimitedTwist) {
    Segment with_hum = Tones({770, 1336, 400}, 40, -10);
    with_hum.levels = {-10, -10, -4};
    const std::vector<BlockCase> cases = {
        {"5 at -10 dBm0", {Dtmf(5, 40, -10)}, 5},
        {"# at -3 dBm0", {Dtmf(11, 40, -3)}, 11},
        {"D is decoded (to be muted)", {Dtmf(15, 40, -10)}, 15},
        {"both tones below the threshold", {Dtmf(5, 40, -20)}, -1},
        {"one tone only", {Tones({770}, 40, -3)}, -1},
        {"two rows and a column", {Tones({697, 770, 1209}, 40, -10)}, -1},
        {"a row and two columns", {Tones({697, 1209, 1336}, 40, -10)}, -1},
        {"a louder third tone takes most of the energy", {with_hum}, -1},
        {"row 6 dB above the column", {Pair(770, 1336, -6, -12)}, 5},
        {"row 10 dB above the column", {Pair(770, 1336, -4, -14)}, -1},
        {"column 2 dB above the row", {Pair(770, 1336, -12, -10)}, 5},
        {"column 6 dB above the row", {Pair(770, 1336, -12, -6)}, -1},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> block = Render(c.signal);
        ASSERT_EQ(block.size(), 320u);
        EXPECT_EQ(CDetectDigitInband::DecodeDigitBlock(block.data()), c.code);
    }
}

// ---- the detector, through a call's jitter buffer ----

// A call that is fed received packets and read every 10 ms step by the test
// itself, as its session would; the digits it reports are recorded with the
// step (from 0) in which they came.
class DetectorCall : public CCallObject {
  public:
    DetectorCall() : CCallObject(1, 1, nullptr), frame_(std::make_unique<CAudioFrameRx>(this)) {
        SetDetectInband(true);
    }

    void OnDigitInband(int32_t digit) override { reported.push_back({digit, step_}); }

    // One received µ-law packet of 10 ms (80 samples) of the signal.
    void Receive(const std::vector<int16_t>& signal, int32_t packet) {
        std::vector<uint8_t> payload(80);
        for (int32_t i = 0; i < 80; ++i) {
            payload[static_cast<size_t>(i)] =
                LinearToUlaw(signal[static_cast<size_t>(packet * 80 + i)]);
        }
        const auto rtp = MakeRtp(0, static_cast<uint16_t>(packet),
                                 static_cast<uint32_t>(80 * packet), 0x5EED, payload);
        ASSERT_TRUE(frame_->SetPacket(rtp.data(), static_cast<int32_t>(rtp.size())));
        AddToPlayout(*frame_);
    }

    // One 10 ms step: the block read, empty when the read gave no output.
    std::vector<int16_t> Step() {
        std::vector<int16_t> block(80);
        const bool output = ReadPlayout(reinterpret_cast<uint8_t*>(block.data()));
        ++step_;
        if (!output) block.clear();
        return block;
    }

    struct Report {
        int32_t digit;
        int32_t step;
    };
    std::vector<Report> reported;

  private:
    std::unique_ptr<CAudioFrameRx> frame_;
    int32_t step_ = 0;
};

// What a test case plays to the call and what it expects back.
struct DetectorCase {
    const char* name;
    std::vector<Segment> segments;
    // Packets in the jitter buffer before the first read (16 fill it: every
    // read delivers; with fewer the first 16 - n reads deliver nothing).
    int32_t prefill;
    std::vector<int32_t> digits;
    // Check that the audio passed on is the received audio 40 ms late, and
    // silent for every block that was all tone.
    bool check_audio;
};

// The decoded µ-law signal, as the call's jitter buffer holds it.
std::vector<int16_t> ThroughUlaw(const std::vector<int16_t>& signal) {
    std::vector<int16_t> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) out[i] = UlawToLinear(LinearToUlaw(signal[i]));
    return out;
}

TEST(InbandDetectorTest, EdgeCasesThroughTheJitterBuffer) {
    const double kLevel = -6.0;  // dBm0 per tone: well above the threshold
    const std::vector<DetectorCase> cases = {
        {"a 200 ms 5 is reported once and its blocks are silent",
         {Voice(200), Dtmf(5, 200, kLevel), Voice(200)},
         16,
         {5},
         true},
        {"speech only: the first four reads are silent, then everything is 40 ms late",
         {Voice(400)},
         16,
         {},
         true},
        {"D is muted but never reported",
         {Voice(200), Dtmf(15, 200, kLevel), Voice(200)},
         16,
         {},
         true},
        {"697 + 770 + 1209 Hz decodes to nothing and passes unmuted",
         {Voice(200), Tones({697, 770, 1209}, 200, kLevel), Voice(200)},
         16,
         {},
         true},
        // Confirmed in the 11th step after the detector started (three reads
        // found the jitter buffer filling): too soon, as after a confirmation.
        {"confirmed 11 steps after the start: not reported",
         {Dtmf(1, 80, kLevel), Voice(200)},
         12,
         {},
         false},
        {"confirmed 12 steps after the start: reported",
         {Dtmf(1, 80, kLevel), Voice(200)},
         11,
         {1},
         false},
        // 2 is confirmed; 3 follows at once and is confirmed 8 steps later;
        // 6 is confirmed 12 steps after 4 (one silent block between).
        {"a different digit 8 steps after a confirmation is dropped, 12 steps after it is reported",
         {Voice(120), Dtmf(2, 80, kLevel), Dtmf(3, 80, kLevel), Voice(120), Dtmf(4, 80, kLevel),
          Silence(40), Dtmf(6, 80, kLevel), Voice(120)},
         16,
         {2, 4, 6},
         true},
    };
    for (const DetectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> signal = Render(c.segments);
        ASSERT_EQ(signal.size() % 80, 0u);
        const int32_t packets = static_cast<int32_t>(signal.size() / 80);
        // Fewer than 99 deliveries: the jitter buffer keeps its depth throughout.
        ASSERT_LT(packets + 8, 99);

        DetectorCall call;
        int32_t fed = 0;
        for (; fed < c.prefill; ++fed) call.Receive(signal, fed);
        std::vector<std::vector<int16_t>> output;
        for (int32_t step = 0; step < packets + 8; ++step) {
            if (fed < packets) call.Receive(signal, fed++);
            output.push_back(call.Step());
        }

        std::vector<int32_t> digits;
        for (const auto& r : call.reported) digits.push_back(r.digit);
        EXPECT_EQ(digits, c.digits);
        if (!c.check_audio) continue;

        const std::vector<int16_t> heard = ThroughUlaw(signal);
        const std::vector<bool> tone = ToneMask(c.segments);
        for (int32_t step = 0; step < packets + 4; ++step) {
            SCOPED_TRACE(step);
            const std::vector<int16_t>& out = output[static_cast<size_t>(step)];
            ASSERT_EQ(out.size(), 80u);
            if (step < 4) {
                EXPECT_EQ(out, std::vector<int16_t>(80, 0));
                continue;
            }
            // The piece received four steps earlier and its 40 ms block.
            const int32_t piece = step - 4;
            const int32_t block = piece / 4;
            bool any_tone = false;
            bool all_tone = true;
            for (int32_t i = block * 320;
                 i < block * 320 + 320 && i < static_cast<int32_t>(tone.size()); ++i) {
                any_tone = any_tone || tone[static_cast<size_t>(i)];
                all_tone = all_tone && tone[static_cast<size_t>(i)];
            }
            const std::vector<int16_t> received =
                piece < packets ? std::vector<int16_t>(heard.begin() + piece * 80,
                                                       heard.begin() + piece * 80 + 80)
                                : std::vector<int16_t>(80, 0);
            if (!any_tone) {
                EXPECT_EQ(out, received) << "passed on 40 ms late";
            }
            if (all_tone) {
                EXPECT_EQ(out, std::vector<int16_t>(80, 0)) << "muted";
            }
        }
    }
}

// The delay line and report count, on the detector alone: pieces pass after
// four steps, and a piece whose block is not decoded yet (the jitter buffer
// delivered nothing meanwhile) gives no output.
TEST(InbandDetectorTest, PiecesLeaveFourStepsLaterAndWaitWhileTheirBlockIsIncomplete) {
    CDetectDigitInband detector;
    uint8_t piece[160];
    const uint8_t* delayed = nullptr;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(detector.NextDelayedPiece(&delayed), CDetectDigitInband::kMute);
        std::memset(piece, 10 + i, sizeof piece);
        EXPECT_EQ(detector.AddPiece(piece), -1);
    }
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(detector.NextDelayedPiece(&delayed), CDetectDigitInband::kPass);
        EXPECT_EQ(delayed[0], 10 + i);
        if (i < 2) {
            std::memset(piece, 20 + i, sizeof piece);
            detector.AddPiece(piece);
        }
    }
    // Two pieces of the next block are missing: its pieces stay pending.
    EXPECT_EQ(detector.NextDelayedPiece(&delayed), CDetectDigitInband::kPending);
    EXPECT_EQ(detector.NextDelayedPiece(&delayed), CDetectDigitInband::kPending);
    EXPECT_EQ(detector.GetPiecesSinceDigit(), 10);
    EXPECT_FALSE(detector.ReportDue());
    EXPECT_EQ(detector.GetPiecesSinceDigit(), 0);  // counted afresh in either case
    for (int32_t i = 0; i < 12; ++i) detector.NextDelayedPiece(&delayed);
    EXPECT_TRUE(detector.ReportDue());
}

}  // namespace
}  // namespace kiv::test
