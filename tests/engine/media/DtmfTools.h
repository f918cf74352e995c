// The outside tools that judge in-band DTMF and speech tests: sox makes and
// converts audio, ffmpeg decodes G.729, multimon-ng decodes DTMF
// independently of our detector. All run through RunTool, bounded in time,
// on files in a temporary folder of the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kiv::test {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool WritePcm(const std::string& path, const std::vector<int16_t>& pcm);
std::vector<int16_t> ReadPcm(const std::string& path);

// Runs sox with the arguments (repeatable, no dither, warnings off); an
// empty string on success, else what it said.
std::string Sox(const std::vector<std::string>& args);
// Arguments that describe raw 8 kHz 16-bit mono samples to sox.
std::vector<std::string> RawPcmArgs();

// The 8 kHz PCM of a codec's payloads laid end to end, decoded by sox
// (G.711, GSM 06.10) or ffmpeg (G.729); empty on failure.
std::vector<int16_t> DecodeByTool(const TempDir& dir, int32_t codec,
                                  const std::vector<uint8_t>& payloads);

// The digits multimon-ng finds in 8 kHz PCM ("0".."9", "*", "#", "A".."D"),
// in order; the audio gets 200 ms of silence on both sides.
std::string MultimonDigits(const TempDir& dir, const std::vector<int16_t>& pcm);

}  // namespace kiv::test
