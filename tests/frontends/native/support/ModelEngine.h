// kiv::caldrin_test::ModelEngine: a fake engine with the state the native
// program's model leans on, behind a light header.
//
// Every call is recorded with its arguments as text (as the common layer's
// FakeEngine records them, which this fake is built on) and can be scripted.
// Behind the methods listed in ModelEngine.cpp it keeps what an engine keeps:
// users, lines and direct proxies by name (letter case ignored, an existing
// name refused) with their custom data and traversals; call sessions with
// their custom data; open conference rooms; and custom lists of string keys
// (letter case ignored) to 64-bit values, which survive UnInitialize as the
// engine's do. A scripted refusal (a queued false) wins over the state.
//
// The fake itself lives in ModelEngine.cpp only: the generated fake is heavy
// to compile, and the tests need no more than this.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "frontends/common/EngineConnection.h"

namespace kiv::caldrin_test {

// Names with custom data, in the order they were added.
class NamedTable {
  public:
    bool Add(const QString& name);
    bool Remove(const QString& name);
    bool Has(const QString& name) const;
    // Null for a name not held.
    int64_t* DataOf(const QString& name);
    void Start() { cursor_ = 0; }
    QString Next();
    int32_t Count() const { return static_cast<int32_t>(names_.size()); }
    QStringList Names() const { return names_; }
    void Clear();

  private:
    QStringList names_;
    std::map<QString, int64_t> data_;  // by lower-cased name
    qsizetype cursor_ = 0;
};

struct CustomList {
    std::map<QString, int64_t> values;  // by lower-cased key
    std::map<QString, int64_t>::const_iterator cursor;
    bool started = false;
};

// One recorded call: the method and its arguments.
struct EngineCall {
    std::string method;
    QStringList args;
};

// One event argument with the automation type it travels as.
struct EventArg {
    VARTYPE vt = VT_EMPTY;
    int64_t number = 0;
    QString text;
};
inline EventArg Str(const QString& text) {
    return EventArg{VT_BSTR, 0, text};
}
inline EventArg I4(int32_t value) {
    return EventArg{VT_I4, value, QString()};
}
inline EventArg I8(int64_t value) {
    return EventArg{VT_I8, value, QString()};
}
inline EventArg Flag(bool value) {
    return EventArg{VT_BOOL, value ? VARIANT_TRUE : VARIANT_FALSE, QString()};
}

// What the engine holds.
struct EngineState {
    NamedTable users;
    NamedTable lines;
    NamedTable proxies;
    std::map<int32_t, int64_t> sessions;  // session id to its custom data
    std::set<QString> rooms;              // lower-cased
    std::map<LONG, CustomList> lists;
    bool initialized = false;
};

class ModelEngine : public EngineState {
  public:
    ModelEngine();
    ~ModelEngine();
    ModelEngine(const ModelEngine&) = delete;
    ModelEngine& operator=(const ModelEngine&) = delete;

    // A creator for the client that hands out this engine, or fails with
    // *creation_error while that is a failure code.
    EngineCreator Creator(const HRESULT* creation_error);
    int Created() const;

    size_t CallCount() const;
    std::vector<EngineCall> CallsFrom(size_t mark) const;
    std::vector<EngineCall> CallsOf(const std::string& method) const;
    // The next call of the method answers this (BOOL, I4 or I8 result).
    void QueueResult(const std::string& method, int64_t value);

    // Fires an event at the advised client; arguments in declared order.
    void Raise(DISPID dispid, const std::vector<EventArg>& args);
    // A session as the engine makes one: held, then OnCallSessionCreated.
    void CreateSession(int32_t sessionId);
    // OnCallSessionClosed, then the session is gone.
    void CloseSession(int32_t sessionId);
    size_t OpenLists() const { return lists.size(); }

    class Fake;

  private:
    Fake* fake_;  // one reference held
};

}  // namespace kiv::caldrin_test
