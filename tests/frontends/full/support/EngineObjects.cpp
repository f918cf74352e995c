#include "tests/frontends/full/support/EngineObjects.h"

namespace kiv::test {

EngineObjects::EngineObjects(FakeEngine* engine) : engine_(engine) {
    Objects(users, "AddUser", "RemoveUser", "SetUserData", "GetUserData", "TrvsUserStart",
            "TrvsUserNext");
    Objects(lines, "AddLine", "RemoveLine", "SetLineData", "GetLineData", "TrvsLineStart",
            "TrvsLineNext");
    Objects(proxies, "AddDirectProxySIP", "RemoveDirectProxySIP", "SetDirectProxyData",
            "GetDirectProxyData", "TrvsDirectProxyStart", "TrvsDirectProxyNext");
    Arm("SetCallSessionData", [this](const FakeCall& call) {
        auto it = sessions.find(call.args[0].toInt());
        if (it == sessions.end()) {
            Fail("SetCallSessionData");
            engine_->QueueResult("SetCallSessionData", 0);
            return;
        }
        it->second = call.args[1].toLongLong();
        engine_->QueueResult("SetCallSessionData", 1);
    });
    Arm("GetCallSessionData", [this](const FakeCall& call) {
        auto it = sessions.find(call.args[0].toInt());
        if (it == sessions.end()) Fail("GetCallSessionData");
        engine_->QueueResult("GetCallSessionData", it == sessions.end() ? 0 : it->second);
    });
    Arm("UnInitialize", [this](const FakeCall&) {
        users.clear();
        lines.clear();
        proxies.clear();
        sessions.clear();
    });
}

void EngineObjects::Refuse(const std::string& method, bool refuse) {
    if (refuse) {
        refused_.insert(method);
    } else {
        refused_.erase(method);
    }
}

bool EngineObjects::Refused(const std::string& method) {
    if (refused_.count(method)) return true;
    auto once = refused_once_.find(method);
    if (once == refused_once_.end() || once->second == 0) return false;
    --once->second;
    return true;
}

void EngineObjects::Flush() {
    std::vector<std::string> pending;
    pending.swap(pending_);
    for (const std::string& method : pending) {
        engine_->Raise(DISPID_OnKivErrorLog,
                       {Str(QString::fromStdString(method)), I4(253),
                        Str(QStringLiteral("Provided Id or value does not exist"))});
    }
}

void EngineObjects::Arm(const std::string& method, Hook hook) {
    engine_->During(method, [this, method, hook] {
        hook(engine_->calls.back());
        Arm(method, hook);
    });
}

void EngineObjects::Fail(const std::string& method) {
    pending_.push_back(method);
}

void EngineObjects::Objects(Table& table, const std::string& add, const std::string& remove,
                            const std::string& set, const std::string& get,
                            const std::string& start, const std::string& next) {
    Arm(add, [this, &table, add](const FakeCall& call) {
        const QString name = call.args[0];
        if (Refused(add)) {
            Fail(add);
            engine_->QueueResult(add, 0);
            return;
        }
        // A line or proxy added again keeps its custom data.
        table.emplace(name.toLower(), Object{name, 0});
        engine_->QueueResult(add, 1);
    });
    Arm(remove, [this, &table, remove](const FakeCall& call) {
        if (table.erase(call.args[0].toLower()) == 0) Fail(remove);
    });
    Arm(set, [this, &table, set](const FakeCall& call) {
        auto it = table.find(call.args[0].toLower());
        if (it == table.end()) {
            Fail(set);
            engine_->QueueResult(set, 0);
            return;
        }
        it->second.data = call.args[1].toLongLong();
        engine_->QueueResult(set, 1);
    });
    Arm(get, [this, &table, get](const FakeCall& call) {
        auto it = table.find(call.args[0].toLower());
        if (it == table.end()) Fail(get);
        engine_->QueueResult(get, it == table.end() ? 0 : it->second.data);
    });
    Arm(start, [this, &table, next](const FakeCall&) {
        for (const auto& [key, object] : table) engine_->QueueText(next, object.name);
    });
}

}  // namespace kiv::test
