// The engine's User-Agent and SDP session names belong to the process: they
// outlive every engine object and every Initialize, so a test that changes
// them would leave them changed for the tests after it in the same program.
// A fixture reads them before its test and puts back what the test changed.
#pragma once

#include <string>

#include "brennic/KivTolvane.h"

namespace kiv::test {

struct EngineNames {
    std::string user_agent;
    std::string session;

    static EngineNames Read(IKivTolvane* engine) {
        return {Text(engine, &IKivTolvane::GetUserAgentName),
                Text(engine, &IKivTolvane::GetSessionNameSDP)};
    }
    // Sets each name that differs from what the engine answers now.
    void Restore(IKivTolvane* engine) const {
        const EngineNames now = Read(engine);
        if (now.user_agent != user_agent) Set(engine, &IKivTolvane::SetUserAgentName, user_agent);
        if (now.session != session) Set(engine, &IKivTolvane::SetSessionNameSDP, session);
    }

  private:
    static std::string Text(IKivTolvane* engine, HRESULT (IKivTolvane::*get)(BSTR*)) {
        BSTR value = nullptr;
        (engine->*get)(&value);
        std::string text = kiv::BstrToUtf8(value);
        SysFreeString(value);
        return text;
    }
    static void Set(IKivTolvane* engine, HRESULT (IKivTolvane::*set)(BSTR, VARIANT_BOOL*),
                    const std::string& text) {
        BSTR value = kiv::Utf8ToBstr(text);
        VARIANT_BOOL ok = 0;
        (engine->*set)(value, &ok);
        SysFreeString(value);
    }
};

}  // namespace kiv::test
