#include "frontends/common/CpuUsage.h"

#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <utility>

CCpuUsage::Sampler CCpuUsage::ProcSampler() {
    return []() -> std::optional<Times> {
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return std::nullopt;
        QFile file(QStringLiteral("/proc/self/stat"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray stat = file.read(4096);
        // "pid (comm) state ppid ...": the name may hold blanks and
        // parentheses, so the fields are counted from the last ')'. utime and
        // stime are fields 14 and 15, the 12th and 13th after the name.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0) return std::nullopt;
        const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
        if (fields.size() < 13) return std::nullopt;
        bool user_ok = false;
        bool kernel_ok = false;
        const qulonglong user_ticks = fields[11].toULongLong(&user_ok);
        const qulonglong kernel_ticks = fields[12].toULongLong(&kernel_ok);
        const long ticks_per_second = sysconf(_SC_CLK_TCK);
        if (!user_ok || !kernel_ok || ticks_per_second <= 0) return std::nullopt;
        const uint64_t ns_per_tick = 1000000000ull / static_cast<uint64_t>(ticks_per_second);
        Times times;
        times.wall_ns =
            static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
        times.kernel_ns = kernel_ticks * ns_per_tick;
        times.user_ns = user_ticks * ns_per_tick;
        return times;
    };
}

int32_t CCpuUsage::OnlineProcessors() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

CCpuUsage::CCpuUsage(Sampler sampler, int32_t processors)
    : sampler_(std::move(sampler)), processors_(processors > 0 ? processors : 1) {
    if (sampler_) last_ = sampler_();
}

int32_t CCpuUsage::GetUsage() {
    const std::optional<Times> now = sampler_ ? sampler_() : std::nullopt;
    if (!now) return 0;
    const int32_t usage = last_ ? Usage(*last_, *now, processors_) : 0;
    last_ = now;
    return usage;
}

int32_t CCpuUsage::Usage(const Times& last, const Times& now, int32_t processors) {
    if (processors <= 0 || now.wall_ns <= last.wall_ns || now.kernel_ns < last.kernel_ns ||
        now.user_ns < last.user_ns) {
        return 0;
    }
    const double busy = static_cast<double>(now.kernel_ns - last.kernel_ns) +
                        static_cast<double>(now.user_ns - last.user_ns);
    const double wall = static_cast<double>(now.wall_ns - last.wall_ns);
    const double percent = busy / wall / processors * 100.0;
    if (percent >= 100.0) return 100;
    return static_cast<int32_t>(percent);
}
