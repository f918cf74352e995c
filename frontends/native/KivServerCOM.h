// CKivServerCOM: the native program's binding to the engine.
//
// The typed client of the common layer, bound once when the object is made
// (the native policy: a missing engine stays missing until the program is
// started again). Every engine method is a method here under its own name.
// An engine that is not there answers every call with its failure value and
// the load check's error line, handed to OnKivErrorLog with an empty method
// name and code -1, as if the engine had reported it; starting the engine
// also shows that text once in a message box.
#pragma once

#include <QString>

#include "frontends/common/EngineClient.h"
#include "frontends/common/Prompt.h"

class CKivServerCOM : public kiv::EngineClient {
  public:
    // The text of the load check.
    static QString LoadFailureText();

    // prompt: where the load failure is shown at start; may be null.
    explicit CKivServerCOM(kiv::EngineCreator creator = kiv::ClassRegistryEngineCreator(),
                           kiv::Prompt* prompt = nullptr);

    // True when the engine is there; otherwise the load check's error line,
    // and false.
    bool IsLoaded();

  protected:
    // The engine's Initialize; when the engine is not there the load check's
    // text is also shown in a message box.
    bool InitializeEngine(const QString& domainRealm, const QString& sipListenIp,
                          int32_t sipListenPort, const QString& rtpListenIp, int32_t rtpListenPort);

    void OnEngineCallFailed(const char* method, HRESULT hr) override;

  private:
    kiv::Prompt* prompt_;
};
