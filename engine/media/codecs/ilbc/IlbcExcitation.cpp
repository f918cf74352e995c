#include "engine/media/codecs/ilbc/IlbcExcitation.h"

namespace kiv::ilbc {

int StatePosition(const Mode& mode, int start, int state_first) {
    const int pair = (start - 1) * kSubLen;
    return state_first ? pair : pair + kStateLen - mode.state_short;
}

int CodingOrder(const Mode& mode, int start, int state_first, Target* targets) {
    const int pair = (start - 1) * kSubLen;
    const int rest = kStateLen - mode.state_short;
    int count = 0;
    if (state_first) {
        targets[count++] = Target{0, start, pair + mode.state_short, rest, false};
    } else {
        targets[count++] = Target{0, start - 1, pair, rest, true};
    }
    for (int j = start + 1; j < mode.nsub; ++j) {
        targets[count] = Target{count, j, j * kSubLen, kSubLen, false};
        ++count;
    }
    for (int j = start - 2; j >= 0; --j) {
        targets[count] = Target{count, j, j * kSubLen, kSubLen, true};
        ++count;
    }
    return count;
}

void TargetMemory(const Mode& mode, const Target& target, int start, int state_first,
                  const float* decoded, float* mem, int* mem_len) {
    const int n = target.row == 0 ? kExtraMemLen : kCbMemLen;
    *mem_len = n;
    for (int i = 0; i < n; ++i) mem[i] = 0.0f;
    if (target.row == 0) {
        const int state = StatePosition(mode, start, state_first);
        const int len = mode.state_short;
        for (int k = 0; k < len; ++k) {
            mem[n - len + k] = target.reversed ? decoded[state + len - 1 - k] : decoded[state + k];
        }
        return;
    }
    if (!target.reversed) {
        const int pair = (start - 1) * kSubLen;
        const int available = target.start - pair;
        const int take = available < n ? available : n;
        for (int k = 0; k < take; ++k) mem[n - take + k] = decoded[target.start - take + k];
        return;
    }
    const int from = target.start + kSubLen;
    const int available = mode.block_len - from;
    const int take = available < n ? available : n;
    for (int k = 0; k < take; ++k) mem[n - 1 - k] = decoded[from + k];
}

void ReadTarget(const Target& target, const float* frame, float* out) {
    for (int i = 0; i < target.length; ++i) {
        out[i] =
            target.reversed ? frame[target.start + target.length - 1 - i] : frame[target.start + i];
    }
}

void WriteTarget(const Target& target, const float* vector, float* frame) {
    for (int i = 0; i < target.length; ++i) {
        if (target.reversed) {
            frame[target.start + target.length - 1 - i] = vector[i];
        } else {
            frame[target.start + i] = vector[i];
        }
    }
}

}  // namespace kiv::ilbc
