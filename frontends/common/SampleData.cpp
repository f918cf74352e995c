#include "frontends/common/SampleData.h"

#include <arpa/inet.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "frontends/common/ProgramFiles.h"

namespace kiv {
namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;

bool IsDigits(const QString& text, qsizetype min_length, qsizetype max_length) {
    if (text.size() < min_length || text.size() > max_length) return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

bool IsFourDigits(const QString& text) {
    return IsDigits(text, 4, 4);
}

// A dotted-quad IPv4 address of the private ranges (10/8, 172.16/12,
// 192.168/16).
bool IsPrivateIpv4(const QString& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1) return false;
    const uint32_t ip = ntohl(address.s_addr);
    return (ip >> 24) == 10 || (ip >> 20) == ((172u << 4) | 1u) ||
           (ip >> 16) == ((192u << 8) | 168u);
}

// "section/key" to value.
using IniValues = QMap<QString, QString>;

bool ParseIni(const QString& text, IniValues& values, QString& error) {
    QString section;
    int number = 0;
    for (const QString& raw : text.split(u'\n')) {
        ++number;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3) {
                error = QStringLiteral("line %1 is not a section").arg(number);
                return false;
            }
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0 || section.isEmpty()) {
            error = QStringLiteral("line %1 is not a setting").arg(number);
            return false;
        }
        values.insert(section + u'/' + line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return true;
}

SampleDataLoad Failed(const QString& path, const QString& reason) {
    return SampleDataLoad{std::nullopt, QStringLiteral("Sample data not loaded from %1: %2")
                                            .arg(QDir::toNativeSeparators(path), reason)};
}

}  // namespace

QString SampleDataPath() {
    const QString overridden = qEnvironmentVariable(kSampleDataVariable);
    if (!overridden.isEmpty()) return overridden;
    return ProgramFilePath(QString::fromLatin1(kSampleDataFileName));
}

SampleDataLoad LoadSampleData(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return Failed(path, file.exists() ? QStringLiteral("the file cannot be read")
                                          : QStringLiteral("there is no such file"));
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) return Failed(path, QStringLiteral("the file is too large"));
    if (file.error() != QFileDevice::NoError) {
        return Failed(path, QStringLiteral("the file cannot be read"));
    }

    IniValues values;
    QString error;
    if (!ParseIni(QString::fromUtf8(bytes), values, error)) return Failed(path, error);

    SampleData data;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.key().startsWith(QStringLiteral("Logins/"))) continue;
        const QString login = it.key().mid(7);
        if (!IsDigits(login, 1, 9) || !IsFourDigits(it.value())) {
            return Failed(path,
                          QStringLiteral("the login %1 needs a password of 4 digits").arg(login));
        }
        data.login_passwords.insert(login.toInt(), it.value());
    }
    if (data.login_passwords.isEmpty()) return Failed(path, QStringLiteral("it names no login"));

    data.sip_rec_password = values.value(QStringLiteral("SipRec/Password"));
    if (!IsFourDigits(data.sip_rec_password)) {
        return Failed(path, QStringLiteral("SipRec/Password needs 4 digits"));
    }
    data.line_credential = values.value(QStringLiteral("Line/Credential"));
    if (!IsFourDigits(data.line_credential)) {
        return Failed(path, QStringLiteral("Line/Credential needs 4 digits"));
    }
    data.provider_address = values.value(QStringLiteral("Provider/Address"));
    if (!IsPrivateIpv4(data.provider_address)) {
        return Failed(path, QStringLiteral("Provider/Address needs a private IPv4 address"));
    }
    return SampleDataLoad{std::move(data), QString()};
}

}  // namespace kiv
