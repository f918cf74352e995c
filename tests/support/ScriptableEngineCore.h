// A scriptable stand-in for the engine core and the custom-list store.
//
// Every operation the engine thread calls is recorded with its arguments (as
// text, in order) and whether it ran on the engine thread, and answers what the
// test scripted: a result, a text, or a failure with an error code. Unscripted,
// BOOL operations succeed (1), identifiers are 1, counts 0, strings empty (the
// User-Agent and SDP session names come from the engine's globals). A hook runs
// once, during the next call of its operation, on the engine thread, with the
// event sink that Initialize stored, to raise events there.
//
// The script is process-wide: every engine thread given ScriptableEngineFactory()
// builds its doubles with it. The test module built with this file names that
// factory in its assembly and exports the script to its host as
// KivTestCoreScript (extern "C").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "engine/features/EngineCore.h"

namespace kiv::test {

struct CoreCall {
    std::string op;
    std::vector<std::string> args;
    bool on_engine_thread = false;
};

// One event to raise through the API's engine-thread entry point of its code,
// with the entry point's arguments in order (the two PCM events take their
// bytes from pcm, without data or size argument).
struct EventSpec {
    int32_t code = 0;
    std::vector<std::variant<int64_t, std::string>> args;
    std::vector<uint8_t> pcm;
};

// What a host may do with the script across a module boundary.
class CoreScript {
  public:
    // Forgets the calls, the scripts and the last error.
    virtual void Reset() = 0;
    virtual void SetResult(const std::string& op, int64_t value) = 0;
    virtual void SetText(const std::string& op, const std::string& text) = 0;
    // The operation answers its failure value and leaves code as last error.
    virtual void SetFailure(const std::string& op, int32_t code) = 0;
    virtual void SetNames(const std::string& op, const std::vector<std::string>& names) = 0;
    // During the next call of op, on the engine thread: raise these events.
    virtual void RaiseDuring(const std::string& op, const std::vector<EventSpec>& events) = 0;
    // During the next call of op: DeferCallback(after_host, ...) of a call that
    // records itself as op "deferred" with the tag when it runs, or as
    // "released" when it is dropped.
    virtual void DeferDuring(const std::string& op, int32_t after_host, const std::string& tag) = 0;
    virtual std::vector<CoreCall> Calls() = 0;
    virtual int32_t LiveCores() = 0;

  protected:
    ~CoreScript() = default;
};

class ScriptState final : public CoreScript {
  public:
    using Hook = std::function<void(kiv::EngineEventSink* sink)>;

    void Reset() override;
    void SetResult(const std::string& op, int64_t value) override;
    void SetText(const std::string& op, const std::string& text) override;
    void SetFailure(const std::string& op, int32_t code) override;
    void SetNames(const std::string& op, const std::vector<std::string>& names) override;
    void RaiseDuring(const std::string& op, const std::vector<EventSpec>& events) override;
    void DeferDuring(const std::string& op, int32_t after_host, const std::string& tag) override;
    std::vector<CoreCall> Calls() override;
    int32_t LiveCores() override;

    // Runs once, during the next call of op, on the engine thread.
    void SetHook(const std::string& op, Hook hook);
    // The calls of one operation.
    std::vector<CoreCall> CallsOf(const std::string& op);
    // Records a call of op with one argument, as the operations do.
    void Note(const std::string& op, const std::string& arg);
};

// The script of this process.
ScriptState& Script();

// The scriptable core and custom-list store, for an engine thread.
kiv::EngineFactory ScriptableEngineFactory();

// Raises one event through the entry point of its code. Engine thread.
void RaiseEvent(kiv::EngineEventSink* sink, const EventSpec& event);

}  // namespace kiv::test
