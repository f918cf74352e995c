// Front-end values at the automation boundary.
//
// The programs keep text as QString (UTF-16); the engine takes and returns
// automation strings (BSTR, UTF-16 too), so text crosses without loss. A
// boolean travels as an automation boolean: true is VARIANT_TRUE (-1), and
// any non-zero value that comes back counts as true.
#pragma once

#include <QString>

#include "kiv/automation.h"

namespace kiv {

// The text of an automation string, its whole length; a null one is empty.
QString BstrToQString(BSTR text);

// A new automation string of the text, owned by the caller (SysFreeString).
BSTR QStringToBstr(const QString& text);

inline VARIANT_BOOL ToVariantBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// An automation string made for one call and freed after it.
class BstrArg {
  public:
    explicit BstrArg(const QString& text) : text_(QStringToBstr(text)) {}
    ~BstrArg() { SysFreeString(text_); }
    BstrArg(BstrArg&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    BstrArg(const BstrArg&) = delete;
    BstrArg& operator=(const BstrArg&) = delete;
    BstrArg& operator=(BstrArg&&) = delete;

    BSTR get() const { return text_; }

  private:
    BSTR text_;
};

}  // namespace kiv
