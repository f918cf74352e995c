// The codec table of the front-ends: each codec the engine offers is named by
// one decimal digit in the engine's codec lists and by a display name on the
// pages. A codec list string is the digits of the enabled codecs, most
// preferred first.
//
//   "0" "GSM6.10"   "1" "iLBC"   "2" "G711a-Law"   "3" "G711u-Law"   "4" "G729"
//
// Unknown digits and names map to an empty text, never to a neighbour's.
#pragma once

#include <QString>
#include <QStringList>

namespace kiv {

// Every digit, in digit order.
inline constexpr char kCodecDigits[] = "01234";

// The display name of a digit; empty for any other character.
QString CodecName(QChar digit);
// The digit of a display name (exact, letter case counts); empty for any
// other name.
QString CodecDigit(const QString& name);
// The display names of a codec list string, in its order; unknown characters
// and repeats are left out.
QStringList CodecNames(const QString& codec_list);
// The codec list string of display names, in their order; unknown names are
// left out.
QString CodecList(const QStringList& names);

}  // namespace kiv
