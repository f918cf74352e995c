#include "frontends/common/EngineClient.h"

#include <cstring>

namespace kiv {
namespace engine_call {

int32_t Front<LONG>::Failure(const char* method) {
    // The engine's counts answer 0 when they fail; its identifiers -1.
    static constexpr const char* kCounts[] = {
        "GetCallCount",        "GetUserCount",           "GetLineCount",    "GetDirectProxyCount",
        "GetCallSessionCount", "GetConferenceRoomCount", "CustomListCount",
    };
    for (const char* count : kCounts) {
        if (std::strcmp(count, method) == 0) return 0;
    }
    return -1;
}

}  // namespace engine_call

EngineClient::EngineClient(EngineCreation creation, EngineCreator creator)
    : connection_(this, creation, std::move(creator)) {}

EngineClient::~EngineClient() {
    connection_.Disconnect();
}

void EngineClient::OnEngineCallFailed(const char*, HRESULT) {}

}  // namespace kiv
