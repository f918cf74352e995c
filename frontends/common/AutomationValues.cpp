#include "frontends/common/AutomationValues.h"

#include <limits>

namespace kiv {

QString BstrToQString(BSTR text) {
    if (!text) return QString();
    return QString::fromUtf16(text, static_cast<qsizetype>(SysStringLen(text)));
}

BSTR QStringToBstr(const QString& text) {
    // Longer text than a BSTR can carry is cut at the limit.
    const qsizetype limit = std::numeric_limits<UINT>::max() / 2 - 8;
    const qsizetype length = text.size() < limit ? text.size() : limit;
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()),
                             static_cast<UINT>(length));
}

}  // namespace kiv
