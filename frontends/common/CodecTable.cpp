#include "frontends/common/CodecTable.h"

#include <array>

namespace kiv {
namespace {

struct Codec {
    QChar digit;
    const char* name;
};

const std::array<Codec, 5> kCodecs = {{
    {u'0', "GSM6.10"},
    {u'1', "iLBC"},
    {u'2', "G711a-Law"},
    {u'3', "G711u-Law"},
    {u'4', "G729"},
}};

}  // namespace

QString CodecName(QChar digit) {
    for (const Codec& codec : kCodecs) {
        if (codec.digit == digit) return QString::fromLatin1(codec.name);
    }
    return QString();
}

QString CodecDigit(const QString& name) {
    for (const Codec& codec : kCodecs) {
        if (name == QLatin1String(codec.name)) return QString(codec.digit);
    }
    return QString();
}

QStringList CodecNames(const QString& codec_list) {
    QStringList names;
    for (QChar digit : codec_list) {
        const QString name = CodecName(digit);
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    return names;
}

QString CodecList(const QStringList& names) {
    QString list;
    for (const QString& name : names) list += CodecDigit(name);
    return list;
}

}  // namespace kiv
