// kiv::test::EngineObjects: the fake engine made to hold objects.
//
// It hooks the fake's methods that add, remove, list and tag users, lines,
// direct proxies and call sessions, and answers them as the engine does: names
// of users, lines and direct proxies match without regard to case, each
// object keeps one 64-bit custom-data value (0 until set), a lookup of an
// object the engine does not hold answers 0 and reports the failure, which
// Flush then raises as OnKivErrorLog (the engine posts its reports, so they
// arrive after the call). UnInitialize forgets every object.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/frontends/common/support/FakeEngine.h"

namespace kiv::test {

class EngineObjects {
  public:
    struct Object {
        QString name;
        int64_t data = 0;
    };
    using Table = std::map<QString, Object>;  // by lower-cased name

    explicit EngineObjects(FakeEngine* engine);

    // The engine refuses the method's next calls (answers false).
    void Refuse(const std::string& method, bool refuse = true);
    // The engine refuses the method's next call only.
    void RefuseNext(const std::string& method) { ++refused_once_[method]; }
    // Raises the failures reported so far as OnKivErrorLog, in order.
    void Flush();

    Table users;
    Table lines;
    Table proxies;
    std::map<int32_t, int64_t> sessions;  // sessions made with OpenSession
    void OpenSession(int32_t id) { sessions[id] = 0; }

  private:
    using Hook = std::function<void(const FakeCall&)>;
    void Arm(const std::string& method, Hook hook);
    void Fail(const std::string& method);
    void Objects(Table& table, const std::string& add, const std::string& remove,
                 const std::string& set, const std::string& get, const std::string& start,
                 const std::string& next);

    FakeEngine* engine_;
    // Whether the method's call now is refused (a refusal of one call used up).
    bool Refused(const std::string& method);

    std::set<std::string> refused_;
    std::map<std::string, int> refused_once_;
    std::vector<std::string> pending_;
};

}  // namespace kiv::test
