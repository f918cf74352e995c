// Distinct values for every event of the public header's table: what to raise
// and what each handler must receive, in declared order and type. Strings
// carry non-ASCII text (a surrogate pair included), 32-bit values are distinct
// and some negative, 64-bit values lie above 2^32, booleans travel as
// VARIANT_TRUE (-1).
#pragma once

#include <QString>
#include <vector>

#include "brennic/KivTolvane.h"
#include "tests/frontends/common/support/FakeEngine.h"
#include "tests/frontends/common/support/RecordingEventHandler.h"

namespace kiv::test {

struct PlannedEvent {
    const KivMemberInfo* info = nullptr;
    std::vector<EventValue> raised;
    std::vector<HandlerValue> expected;
};

inline PlannedEvent PlanEvent(const KivMemberInfo& e) {
    PlannedEvent plan;
    plan.info = &e;
    for (size_t i = 0; i < e.param_count; ++i) {
        const int n = static_cast<int>(i);
        switch (e.params[i]) {
            case VT_BSTR: {
                const QString text =
                    QStringLiteral("%1/%2 Grüße 電話 \U0001F4DE").arg(e.name).arg(n);
                plan.raised.push_back(Str(text));
                plan.expected.push_back(text);
                break;
            }
            case VT_I4: {
                const int32_t value = (n % 2 ? -1 : 1) * (e.dispid * 1000 + n);
                plan.raised.push_back(I4(value));
                plan.expected.push_back(value);
                break;
            }
            case VT_I8: {
                const int64_t value = (int64_t{0x5A5A} << 32) + e.dispid * 1000 + n;
                plan.raised.push_back(I8(value));
                plan.expected.push_back(value);
                break;
            }
            case VT_BOOL:
                plan.raised.push_back(Bool(VARIANT_TRUE));
                plan.expected.push_back(true);
                break;
            default:
                ADD_FAILURE() << e.name << ": a parameter type the front-end does not know";
        }
    }
    return plan;
}

}  // namespace kiv::test
