// Makes the waves that come with the operator programs (ProgramWaves.h) in
// the folder it is given; the build runs it and copies the waves beside each
// program.
//
//   MakeProgramWaves FOLDER
#include <cstdio>
#include <string>

#include "frontends/common/ProgramWaves.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::string error;
    if (!kiv::WriteProgramWave(folder + "/" + kiv::kHoldWaveName, kiv::HoldMusicSamples(), error) ||
        !kiv::WriteProgramWave(folder + "/" + kiv::kDialToneWaveName, kiv::DialToneSamples(),
                               error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
