// TKivServerCOM: the full program's engine client, the first class of its
// chain TKivServerCOM <- TKivServerExCOM <- TCaldrin.
//
// Every engine method is reached through the common typed client under its
// own name, front-end values in and out. This class adds what the program's
// wrappers do differently from that rule, and its way of failing: the engine
// is made at the first call (constructing the client touches nothing), and a
// call that cannot be made or that answers a failing HRESULT throws
// EngineCallError out of the wrapper, so the operation under way stops there.
// The program catches it at its slot and timer boundaries (RunGuarded); an
// event handler that throws is stopped by the event dispatch.
//
// The engine's own refusals are not errors here: they come back as the
// method's result (false, -1 or empty) and as the event OnKivErrorLog.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

#include "frontends/common/EngineClient.h"

namespace kiv {

// An error the program shows in its error box and goes on.
class FrontEndError : public std::runtime_error {
  public:
    explicit FrontEndError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& Text() const { return text_; }

  private:
    QString text_;
};

// An engine call that could not be made, or that answered a failing HRESULT.
class EngineCallError : public FrontEndError {
  public:
    EngineCallError(const char* method, HRESULT hr);
    const QString& Method() const { return method_; }
    HRESULT Code() const { return hr_; }

  private:
    QString method_;
    HRESULT hr_;
};

}  // namespace kiv

class TKivServerCOM : public kiv::EngineClient {
  public:
    explicit TKivServerCOM(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator());

    // The wrappers that differ from the typed client's rule.

    // Registers for 1800 seconds, whatever the line.
    bool RegisterLine(const QString& sLineName);
    // The engine's answer is not used.
    void RejectCallSession(int32_t nSessionId, int32_t nStatusCode, const QString& sReasonPhrase);
    void CloseCallSession(int32_t nSessionId);
    // The automation boolean as the engine answered it (-1 or 0).
    int32_t AddCallSessionToRingGroup(const QString& sGroupName, const QString& sCallerName,
                                      const QString& sCallerId, int32_t nSessionId);

  protected:
    void OnEngineCallFailed(const char* method, HRESULT hr) override;
};
