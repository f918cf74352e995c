// The available-memory figure of the General pages: the memory the system can
// give to programs without swapping (MemAvailable of /proc/meminfo), in whole
// mebibytes, rounded down. The reader of the file can be replaced in tests.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>

namespace kiv {

// The text of /proc/meminfo, or nothing when it cannot be read.
using MemInfoReader = std::function<std::optional<QByteArray>()>;
MemInfoReader ProcMemInfoReader();

// MemAvailable of a meminfo text in MiB; nothing when the line is missing or
// malformed.
std::optional<int64_t> MemAvailableMiB(const QByteArray& meminfo);

// The figure as the pages show it: nothing when the file cannot be read.
std::optional<int64_t> AvailableMemoryMiB(const MemInfoReader& reader = ProcMemInfoReader());

}  // namespace kiv
