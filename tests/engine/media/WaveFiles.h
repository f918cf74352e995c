// WAV files for the wave and recording tests: made by hand (RIFF chunks with
// whatever sizes a case needs), by sox and ffmpeg, and read back as samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"

namespace kiv::test {

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

inline uint32_t GetLe32(const std::vector<uint8_t>& in, size_t at) {
    return static_cast<uint32_t>(in[at]) | (static_cast<uint32_t>(in[at + 1]) << 8) |
           (static_cast<uint32_t>(in[at + 2]) << 16) | (static_cast<uint32_t>(in[at + 3]) << 24);
}

// A 16-byte format body.
inline std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> body;
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    PutLe16(body, tag);
    PutLe16(body, channels);
    PutLe32(body, rate);
    PutLe32(body, rate * align);
    PutLe16(body, align);
    PutLe16(body, bits);
    return body;
}

// One chunk: id, the size field as given, the body and, for an odd body, a pad byte.
inline std::vector<uint8_t> Chunk(const char* id, uint32_t size_field,
                                  const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(id, id + 4);
    PutLe32(out, size_field);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
    return Chunk(id, static_cast<uint32_t>(body.size()), body);
}

// "RIFF", the size (the true one unless given), "WAVE", then the chunks.
inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks,
                                 int64_t riff_size = -1) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    PutLe32(out,
            riff_size >= 0 ? static_cast<uint32_t>(riff_size) : static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

inline std::vector<int16_t> BytesToSamples(const uint8_t* data, size_t bytes) {
    std::vector<int16_t> out(bytes / 2);
    if (!out.empty()) std::memcpy(out.data(), data, out.size() * 2);
    return out;
}

// A WAV file of 8 kHz 16-bit mono samples in the plain form.
inline std::vector<uint8_t> PcmWav(const std::vector<int16_t>& samples) {
    return Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 16)), Chunk("data", SampleBytes(samples))});
}

// Runs a tool; false (with its output in the message) when it fails.
inline ::testing::AssertionResult Runs(const std::vector<std::string>& argv) {
    const auto result = RunTool(argv, std::chrono::seconds(60));
    if (!result.started) return ::testing::AssertionFailure() << argv[0] << " does not start";
    if (result.timed_out) return ::testing::AssertionFailure() << argv[0] << " timed out";
    if (result.exit_code != 0) return ::testing::AssertionFailure() << result.output;
    return ::testing::AssertionSuccess();
}

// The samples of a sound file as sox decodes them to 8 kHz 16-bit mono.
inline std::vector<int16_t> SoxSamples(const std::string& sox, const std::string& file,
                                       const std::string& scratch) {
    if (!Runs({sox, "-D", file, "-t", "raw", "-r", "8000", "-c", "1", "-e", "signed-integer", "-b",
               "16", "-L", scratch})) {
        return {};
    }
    const std::vector<uint8_t> raw = ReadFileBytes(scratch);
    return BytesToSamples(raw.data(), raw.size());
}

}  // namespace kiv::test
