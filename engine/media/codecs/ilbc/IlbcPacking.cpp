#include "engine/media/codecs/ilbc/IlbcPacking.h"

#include "engine/media/codecs/ilbc/IlbcGains.h"

namespace kiv::ilbc {

void Pack(const Mode& mode, const int* slots, uint8_t* bytes) {
    for (int i = 0; i < mode.bytes; ++i) bytes[i] = 0;
    int bit = 0;
    for (int f = 0; f < mode.packing_fields; ++f) {
        const PackField& field = mode.packing[f];
        const unsigned value = static_cast<unsigned>(slots[field.slot]);
        for (int b = field.hi; b >= field.lo; --b, ++bit) {
            if ((value >> b) & 1u) bytes[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
        }
    }
}

void Unpack(const Mode& mode, const uint8_t* bytes, int* slots) {
    for (int s = 0; s < kSlots; ++s) slots[s] = 0;
    int bit = 0;
    for (int f = 0; f < mode.packing_fields; ++f) {
        const PackField& field = mode.packing[f];
        int value = slots[field.slot];
        for (int b = field.hi; b >= field.lo; --b, ++bit) {
            if ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u) value |= 1 << b;
        }
        slots[field.slot] = value;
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
