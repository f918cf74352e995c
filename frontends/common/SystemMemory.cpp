#include "frontends/common/SystemMemory.h"

#include <QFile>
#include <QList>
#include <limits>

namespace kiv {

MemInfoReader ProcMemInfoReader() {
    return []() -> std::optional<QByteArray> {
        QFile file(QStringLiteral("/proc/meminfo"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        // A /proc file reports no size: read until the end, with a bound.
        QByteArray text = file.read(1 << 16);
        if (text.isEmpty()) return std::nullopt;
        return text;
    };
}

std::optional<int64_t> MemAvailableMiB(const QByteArray& meminfo) {
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:")) continue;
        // "MemAvailable:   8192500 kB"
        const QList<QByteArray> fields = line.mid(13).simplified().split(' ');
        if (fields.size() != 2 || fields[1] != "kB") return std::nullopt;
        bool ok = false;
        const qulonglong kib = fields[0].toULongLong(&ok);
        if (!ok || kib > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<int64_t>(kib / 1024);
    }
    return std::nullopt;
}

std::optional<int64_t> AvailableMemoryMiB(const MemInfoReader& reader) {
    const std::optional<QByteArray> text = reader ? reader() : std::nullopt;
    if (!text) return std::nullopt;
    return MemAvailableMiB(*text);
}

}  // namespace kiv
