// Helpers for the iLBC core's tests: whole signals through our encoder and
// decoder, RFC 3952 storage files, and the measures the tests compare with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/media/codecs/ilbc/IlbcDecoder.h"
#include "engine/media/codecs/ilbc/IlbcEncoder.h"

namespace kiv::test {

inline int IlbcBytes(int ms) {
    return ms == 20 ? 38 : 50;
}
inline int IlbcSamples(int ms) {
    return ms == 20 ? 160 : 240;
}

// Every whole frame of pcm through a fresh encoder.
inline std::vector<uint8_t> IlbcEncode(int ms, const std::vector<int16_t>& pcm) {
    ilbc::EncoderState encoder;
    const int n = ilbc::InitEncoder(encoder, ms);
    std::vector<uint8_t> frames;
    for (size_t p = 0; p + static_cast<size_t>(n) <= pcm.size(); p += static_cast<size_t>(n)) {
        float block[ilbc::kMaxBlockLen];
        for (int i = 0; i < n; ++i) block[i] = pcm[p + static_cast<size_t>(i)];
        uint8_t bytes[ilbc::kMaxBytes];
        ilbc::EncodeFrame(encoder, block, bytes);
        frames.insert(frames.end(), bytes, bytes + IlbcBytes(ms));
    }
    return frames;
}

// Limits to 16 bits and truncates, as the codec wrapper does.
inline int16_t LimitSample(float v) {
    if (!(v > -32768.0f)) return -32768;
    if (v > 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

// Decodes frames with a fresh decoder; a frame whose index is in `lost`
// (when given and true) is concealed. Raw float samples go to `raw` if asked.
inline std::vector<int16_t> IlbcDecode(int ms, const std::vector<uint8_t>& frames, bool enhance,
                                       const std::vector<bool>* lost = nullptr,
                                       std::vector<float>* raw = nullptr) {
    ilbc::DecoderState decoder;
    const int n = ilbc::InitDecoder(decoder, ms, enhance);
    const size_t bytes = static_cast<size_t>(IlbcBytes(ms));
    std::vector<int16_t> out;
    for (size_t f = 0; (f + 1) * bytes <= frames.size(); ++f) {
        float block[ilbc::kMaxBlockLen];
        const bool conceal = lost && f < lost->size() && (*lost)[f];
        ilbc::DecodeFrame(decoder, conceal ? nullptr : frames.data() + f * bytes, block);
        for (int i = 0; i < n; ++i) {
            out.push_back(LimitSample(block[i]));
            if (raw) raw->push_back(block[i]);
        }
    }
    return out;
}

// An RFC 3952 storage file: "#!iLBC20\n" or "#!iLBC30\n", then the frames.
inline std::vector<uint8_t> IlbcStorageFile(int ms, const std::vector<uint8_t>& frames) {
    const std::string header = ms == 20 ? "#!iLBC20\n" : "#!iLBC30\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), frames.begin(), frames.end());
    return file;
}

// Sets the empty-frame indicator (the frame's last bit) of frame f.
inline void MarkFrameEmpty(int ms, std::vector<uint8_t>& frames, size_t f) {
    frames[(f + 1) * static_cast<size_t>(IlbcBytes(ms)) - 1] |= 0x01;
}

// The best correlation coefficient (means removed) of b against a over
// delays of b of -max_lag..max_lag samples, from sample `skip` on.
inline double BestPearson(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t skip,
                          int max_lag, int* best_lag = nullptr) {
    double best = -2.0;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double sa = 0, sb = 0, sab = 0, saa = 0, sbb = 0;
        size_t count = 0;
        for (size_t i = skip; i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || static_cast<size_t>(j) >= b.size()) continue;
            const double x = a[i], y = b[static_cast<size_t>(j)];
            sa += x;
            sb += y;
            sab += x * y;
            saa += x * x;
            sbb += y * y;
            ++count;
        }
        if (count == 0) continue;
        const double n = static_cast<double>(count);
        const double cov = sab - sa * sb / n;
        const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        if (va <= 0 || vb <= 0) continue;
        const double r = cov / std::sqrt(va * vb);
        if (r > best) {
            best = r;
            if (best_lag) *best_lag = lag;
        }
    }
    return best;
}

// Segmental SNR in dB of `test` against `ref` (test delayed by lag), over
// 10 ms segments from sample `skip` on; segments quieter than -50 dBFS are
// left out and each segment's figure is kept within -10..60 dB.
inline double SegmentalSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test,
                           size_t skip, int lag = 0) {
    constexpr size_t kSeg = 80;
    double sum = 0;
    int segments = 0;
    for (size_t s = skip; s + kSeg <= ref.size(); s += kSeg) {
        double signal = 0, noise = 0;
        bool inside = true;
        for (size_t i = s; i < s + kSeg; ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || static_cast<size_t>(j) >= test.size()) {
                inside = false;
                break;
            }
            const double d = static_cast<double>(ref[i]) - test[static_cast<size_t>(j)];
            signal += static_cast<double>(ref[i]) * ref[i];
            noise += d * d;
        }
        if (!inside || signal < kSeg * 103.6 * 103.6) continue;  // -50 dBFS
        const double snr = 10.0 * std::log10(signal / (noise + 1e-9));
        sum += std::clamp(snr, -10.0, 60.0);
        ++segments;
    }
    return segments ? sum / segments : 0.0;
}

inline double FrameEnergy(const std::vector<int16_t>& pcm, size_t start, size_t len) {
    double e = 0;
    for (size_t i = start; i < start + len && i < pcm.size(); ++i) {
        e += static_cast<double>(pcm[i]) * pcm[i];
    }
    return e;
}

// The period (20..150 samples) of a span: the shortest lag whose normalised
// autocorrelation comes within 10 % of the highest, so that a multiple of
// the period does not count as the period.
inline int DominantPeriod(const std::vector<int16_t>& pcm, size_t start, size_t len) {
    std::vector<double> r(151, -2.0);
    double best_r = -2.0;
    for (int lag = 20; lag <= 150; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = start + static_cast<size_t>(lag); i < start + len; ++i) {
            const double x = pcm[i], y = pcm[i - static_cast<size_t>(lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx <= 0 || yy <= 0) continue;
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy);
        best_r = std::max(best_r, r[static_cast<size_t>(lag)]);
    }
    for (int lag = 21; lag < 150; ++lag) {
        const double v = r[static_cast<size_t>(lag)];
        if (v >= 0.9 * best_r && v >= r[static_cast<size_t>(lag) - 1] &&
            v >= r[static_cast<size_t>(lag) + 1])
            return lag;
    }
    return 0;
}

// Frequency of a tone from its upward zero crossings, interpolated between
// samples, over the whole span.
inline double ToneFrequency(const std::vector<int16_t>& pcm, size_t start) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = std::max<size_t>(start, 1); i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) {
            const double t = static_cast<double>(i - 1) +
                             static_cast<double>(-pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * 8000.0 / (last - first) : 0.0;
}

inline double RmsDb(const std::vector<int16_t>& pcm, size_t start) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = start; i < pcm.size(); ++i, ++n) sum += static_cast<double>(pcm[i]) * pcm[i];
    if (n == 0 || sum <= 0) return -200.0;
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(n)) / 32768.0);
}

// The largest step between neighbouring samples in [start, end).
inline int LargestStep(const std::vector<int16_t>& pcm, size_t start, size_t end) {
    int largest = 0;
    for (size_t i = std::max<size_t>(start, 1); i < end && i < pcm.size(); ++i) {
        largest = std::max(largest, std::abs(pcm[i] - pcm[i - 1]));
    }
    return largest;
}

}  // namespace kiv::test
