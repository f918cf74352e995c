// kiv::EngineConnection: the front-end's binding to the engine object.
//
// On the user-interface thread it enters the automation runtime
// (CoInitialize), creates the engine by its class identifier as an in-process
// server, takes IKivTolvane from it and advises a sink on _IKivTolvaneEvents
// that hands every event to the given handler. Disconnect unadvises, cuts the
// sink from the handler and releases the engine, so no event reaches the
// handler afterwards.
//
// When the engine is created is a policy of the program:
//  - kAtFirstCall: the first engine call creates it; after a failure the next
//    call tries again (the full and reduced programs).
//  - kAtConstruction: created once when the connection is made; a failure
//    stays until the program makes a new connection (the native program).
//
// A connection counts as made only when all three steps succeed: an engine
// whose events cannot be advised is released again, since a front-end that
// never hears of registrations or calls cannot serve them.
#pragma once

#include <functional>

#include "brennic/KivTolvane.h"
#include "frontends/common/ClientEventSink.h"
#include "frontends/common/EngineEventHandler.h"

namespace kiv {

enum class EngineCreation {
    kAtFirstCall,
    kAtConstruction,
};

// Makes the engine object. The default creates CLSID_KivTolvane through the
// class registry; tests hand in a double.
using EngineCreator = std::function<HRESULT(ComPtr<IUnknown>& object)>;
EngineCreator ClassRegistryEngineCreator();

class EngineConnection {
  public:
    EngineConnection(EngineEventHandler* handler, EngineCreation creation,
                     EngineCreator creator = ClassRegistryEngineCreator());
    ~EngineConnection();
    EngineConnection(const EngineConnection&) = delete;
    EngineConnection& operator=(const EngineConnection&) = delete;

    // The engine for a call: with kAtFirstCall it is created now when it is
    // not there; with kAtConstruction only what the construction made. Null
    // when there is none; LastError tells why.
    IKivTolvane* Engine();

    // Creates and advises now, whatever the policy; first disconnects. S_OK
    // when connected, else the failing step's code.
    HRESULT Connect();
    void Disconnect();

    bool IsConnected() const { return static_cast<bool>(engine_); }
    // The code of the last attempt to connect: S_OK, or why it failed
    // (REGDB_E_CLASSNOTREG for an engine that is not registered).
    HRESULT LastError() const { return last_error_; }
    // How many times creation was tried.
    int Attempts() const { return attempts_; }
    EngineCreation Creation() const { return creation_; }

  private:
    EngineEventHandler* handler_;
    EngineCreation creation_;
    EngineCreator creator_;
    bool entered_runtime_ = false;
    HRESULT last_error_ = S_OK;
    int attempts_ = 0;
    ComPtr<IKivTolvane> engine_;
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    ComPtr<ClientEventSink> sink_;
};

}  // namespace kiv
