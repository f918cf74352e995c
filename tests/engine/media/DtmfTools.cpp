#include "tests/engine/media/DtmfTools.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/media/codecs/CodecTables.h"
#include "tests/support/RunTool.h"

namespace kiv::test {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool WritePcm(const std::string& path, const std::vector<int16_t>& pcm) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
    return WriteBytes(path, std::vector<uint8_t>(bytes, bytes + pcm.size() * 2));
}

std::vector<int16_t> ReadPcm(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return pcm;
}

std::string Sox(const std::vector<std::string>& args) {
    const std::string sox = FindProgram("sox");
    if (sox.empty()) return "sox is not installed";
    std::vector<std::string> argv = {sox, "-R", "-D", "-V1"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolResult r = RunTool(argv, std::chrono::seconds(120));
    if (r.exit_code == 0) return "";
    return "sox failed: " + r.output;
}

std::vector<std::string> RawPcmArgs() {
    return {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1"};
}

std::vector<int16_t> DecodeByTool(const TempDir& dir, int32_t codec,
                                  const std::vector<uint8_t>& payloads) {
    const std::string in = dir / "payloads.bin";
    const std::string out = dir / "decoded.raw";
    if (!WriteBytes(in, payloads)) return {};
    std::vector<std::string> input;
    if (codec == kiv::kCodecPCMU || codec == kiv::kCodecPCMA) {
        input = {"-t", "raw", "-r", "8000", "-e", codec == kiv::kCodecPCMU ? "u-law" : "a-law",
                 "-b", "8",   "-c", "1",    in};
    } else if (codec == kiv::kCodecGSM) {
        input = {"-t", "gsm", "-r", "8000", "-c", "1", in};
    } else if (codec == kiv::kCodecG729) {
        const std::string ffmpeg = FindProgram("ffmpeg");
        if (ffmpeg.empty()) return {};
        const ToolResult r = RunTool({ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-f", "g729",
                                      "-i", in, "-f", "s16le", "-ar", "8000", "-ac", "1", out});
        return r.exit_code == 0 ? ReadPcm(out) : std::vector<int16_t>{};
    } else {
        return {};
    }
    std::vector<std::string> args = input;
    const std::vector<std::string> raw = RawPcmArgs();
    args.insert(args.end(), raw.begin(), raw.end());
    args.push_back(out);
    return Sox(args).empty() ? ReadPcm(out) : std::vector<int16_t>{};
}

std::string MultimonDigits(const TempDir& dir, const std::vector<int16_t>& pcm) {
    const std::string multimon = FindProgram("multimon-ng");
    if (multimon.empty()) return "(multimon-ng is not installed)";
    std::vector<int16_t> padded(1600, 0);
    padded.insert(padded.end(), pcm.begin(), pcm.end());
    padded.insert(padded.end(), 1600, 0);
    const std::string in = dir / "multimon-in.raw";
    const std::string resampled = dir / "multimon-22050.raw";
    if (!WritePcm(in, padded)) return "(cannot write)";
    // multimon-ng reads raw audio at 22050 Hz.
    std::vector<std::string> args = RawPcmArgs();
    args.push_back(in);
    for (const char* a : {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1"}) {
        args.push_back(a);
    }
    args.push_back(resampled);
    const std::string error = Sox(args);
    if (!error.empty()) return "(" + error + ")";
    const ToolResult r = RunTool({multimon, "-q", "-c", "-a", "DTMF", "-t", "raw", resampled},
                                 std::chrono::seconds(60));
    if (r.exit_code != 0) return "(multimon-ng failed: " + r.output + ")";
    std::string digits;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DTMF: ", 0) == 0 && line.size() >= 7) digits.push_back(line[6]);
    }
    return digits;
}

}  // namespace kiv::test
