#include "engine/media/codecs/ilbc/IlbcPacking.h"

#include "engine/media/codecs/ilbc/IlbcGains.h"

namespace kiv::ilbc {

namespace {

// Bits are taken and written a byte's worth at a time rather than one by one.
// The stream is most significant bit first; bit counts the bits before.
unsigned ReadBits(const uint8_t* bytes, int& bit, int width) {
    unsigned value = 0;
    while (width > 0) {
        const int room = 8 - (bit & 7);
        const int take = width < room ? width : room;
        const unsigned byte = bytes[bit >> 3];
        value = (value << take) | ((byte >> (room - take)) & ((1u << take) - 1u));
        bit += take;
        width -= take;
    }
    return value;
}

void WriteBits(uint8_t* bytes, int& bit, unsigned value, int width) {
    while (width > 0) {
        const int room = 8 - (bit & 7);
        const int put = width < room ? width : room;
        const unsigned part = (value >> (width - put)) & ((1u << put) - 1u);
        bytes[bit >> 3] |= static_cast<uint8_t>(part << (room - put));
        bit += put;
        width -= put;
    }
}

}  // namespace

void Pack(const Mode& mode, const int* slots, uint8_t* bytes) {
    for (int i = 0; i < mode.bytes; ++i) bytes[i] = 0;
    int bit = 0;
    for (int f = 0; f < mode.packing_fields; ++f) {
        const PackField& field = mode.packing[f];
        const unsigned value = static_cast<unsigned>(slots[field.slot]);
        const int width = field.hi - field.lo + 1;
        WriteBits(bytes, bit, (value >> field.lo) & ((1u << width) - 1u), width);
    }
}

void Unpack(const Mode& mode, const uint8_t* bytes, int* slots) {
    for (int s = 0; s < kSlots; ++s) slots[s] = 0;
    int bit = 0;
    for (int f = 0; f < mode.packing_fields; ++f) {
        const PackField& field = mode.packing[f];
        const int width = field.hi - field.lo + 1;
        slots[field.slot] |= static_cast<int>(ReadBits(bytes, bit, width) << field.lo);
    }
}

int SentIndex(int searched) {
    if (searched >= 108 && searched <= 171) return searched - 64;
    if (searched >= 236) return searched - 128;
    return searched;
}

int SearchedIndex(int sent) {
    if (sent >= 44 && sent <= 107) return sent + 64;
    if (sent >= 108) return sent + 128;
    return sent;
}

int CodebookSize(int mem_len, int target_len) {
    int base = mem_len - target_len + 1;
    if (target_len == kSubLen) base += kAugmentedVectors;
    return 2 * base;
}

bool FrameValid(const Mode& mode, const int* slots) {
    if (slots[kSlotEmpty] != 0) return false;
    if (slots[kSlotStart] < 1 || slots[kSlotStart] > mode.nsub - 1) return false;
    if (slots[kSlotScale] < 0 || slots[kSlotScale] >= 64) return false;
    for (int i = 0; i < mode.state_short; ++i) {
        if (slots[kSlotState + i] < 0 || slots[kSlotState + i] >= 8) return false;
    }
    for (int s = 0; s < kLsfSplits * mode.lpc_n; ++s) {
        if (slots[kSlotLsf + s] < 0 || slots[kSlotLsf + s] >= tables::kLsfCbSizes[s % kLsfSplits])
            return false;
    }
    const int extra = CodebookSize(kExtraMemLen, kStateLen - mode.state_short);
    const int full = CodebookSize(kCbMemLen, kSubLen);
    for (int stage = 0; stage < kStages; ++stage) {
        if (slots[kSlotExtraCb + stage] < 0 || slots[kSlotExtraCb + stage] >= extra) return false;
        if (slots[kSlotExtraGain + stage] >= GainLevels(stage)) return false;
        for (int sub = 0; sub < mode.nasub; ++sub) {
            int index = slots[kSlotCb + 3 * sub + stage];
            if (sub == 0 && stage > 0) index = SearchedIndex(index);
            if (index < 0 || index >= full) return false;
            const int gain = slots[kSlotGain + 3 * sub + stage];
            if (gain < 0 || gain >= GainLevels(stage)) return false;
        }
    }
    return true;
}

}  // namespace kiv::ilbc
