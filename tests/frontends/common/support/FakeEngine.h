// kiv::test::FakeEngine: an IKivTolvane double for front-end tests.
//
// Every method of the public header's table is implemented, generated from
// that table: a call is recorded with its method name and its [in] arguments
// as text, in order (strings as they are, integers in decimal, booleans as
// their automation value, "-1" or "0"), then answered from the script: a
// queued answer first, else the method's standing answer, else BOOL 1, I4 0,
// I8 0 and the empty string. A method can be scripted to answer a failing
// HRESULT, and a hook can run during its next call (to raise events while the
// host is inside the call).
//
// The fake offers the event connection point as the engine does; Raise fires
// any event at every advised sink through IDispatch::Invoke with the
// arguments last-first, as the engine does.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "brennic/KivTolvane.h"
#include "frontends/common/AutomationValues.h"
#include "frontends/common/EngineConnection.h"

namespace kiv::test {

struct FakeCall {
    std::string method;
    QStringList args;
};

// One event argument, with the automation type it travels as.
struct EventValue {
    VARTYPE vt = VT_EMPTY;
    int64_t number = 0;
    QString text;
};
inline EventValue Str(const QString& text) {
    return EventValue{VT_BSTR, 0, text};
}
inline EventValue I4(int32_t value) {
    return EventValue{VT_I4, value, QString()};
}
inline EventValue I8(int64_t value) {
    return EventValue{VT_I8, value, QString()};
}
inline EventValue Bool(VARIANT_BOOL value) {
    return EventValue{VT_BOOL, value, QString()};
}

// The state every generated method reaches.
class FakeEngineCore : public IKivTolvane {
  public:
    std::vector<FakeCall> calls;

    void SetResult(const std::string& method, int64_t value) { standing_[method] = value; }
    void SetText(const std::string& method, const QString& text) { standing_text_[method] = text; }
    void QueueResult(const std::string& method, int64_t value) { queued_[method].push_back(value); }
    void QueueText(const std::string& method, const QString& text) {
        queued_text_[method].push_back(text);
    }
    void SetHresult(const std::string& method, HRESULT hr) { hresults_[method] = hr; }
    // Runs once, during the next call of the method, before it answers.
    void During(const std::string& method, std::function<void()> hook) {
        hooks_[method] = std::move(hook);
    }

    std::vector<FakeCall> CallsOf(const std::string& method) const;
    std::vector<std::string> Methods() const;

    // Fires an event at every advised sink; arguments in declared order. The
    // result of the last Invoke (S_OK when no sink is advised).
    HRESULT Raise(DISPID dispid, const std::vector<EventValue>& args);
    size_t SinkCount() const { return sinks_.size(); }

  protected:
    template <class... P>
    HRESULT Handle(const char* method, P... args) {
        FakeCall call{method, {}};
        (Record(call.args, args), ...);
        calls.push_back(call);
        if (auto hook = hooks_.find(method); hook != hooks_.end()) {
            std::function<void()> run = std::move(hook->second);
            hooks_.erase(hook);
            run();
        }
        if (auto hr = hresults_.find(method); hr != hresults_.end()) return hr->second;
        (Answer(method, args), ...);
        return S_OK;
    }

    std::map<DWORD, ComPtr<IDispatch>> sinks_;
    DWORD next_cookie_ = 1;

  private:
    static void Record(QStringList& out, BSTR value) { out.append(BstrToQString(value)); }
    static void Record(QStringList& out, LONG value) { out.append(QString::number(value)); }
    static void Record(QStringList& out, LONGLONG value) { out.append(QString::number(value)); }
    static void Record(QStringList& out, VARIANT_BOOL value) { out.append(QString::number(value)); }
    template <class T>
    static void Record(QStringList&, T*) {}  // the Result

    template <class T>
    void Answer(const std::string&, T) {}
    void Answer(const std::string& method, BSTR* result);
    void Answer(const std::string& method, VARIANT_BOOL* result);
    void Answer(const std::string& method, LONG* result);
    void Answer(const std::string& method, LONGLONG* result);
    int64_t NumberFor(const std::string& method, int64_t fallback);

    std::map<std::string, int64_t> standing_;
    std::map<std::string, QString> standing_text_;
    std::map<std::string, std::deque<int64_t>> queued_;
    std::map<std::string, std::deque<QString>> queued_text_;
    std::map<std::string, HRESULT> hresults_;
    std::map<std::string, std::function<void()>> hooks_;
};

// One small class per method, each overriding its method on the shared,
// virtual FakeEngineCore; FakeEngine derives from all of them side by side.
// Side by side rather than in a chain of 153 levels: a chain makes every level
// a class of its own with its own full virtual table and costs the compiler
// minutes, where siblings cost seconds.
#define KIV_FAKE_SLOT(dispid, name, params)                                           \
    template <class Method>                                                           \
    struct FakeSlot_##name;                                                           \
    template <class... P>                                                             \
    struct FakeSlot_##name<HRESULT (IKivTolvane::*)(P...)> : virtual FakeEngineCore { \
        HRESULT name(P... args) override { return this->Handle(#name, args...); }     \
    };
KIV_TOLVANE_METHODS(KIV_FAKE_SLOT)
#undef KIV_FAKE_SLOT
#define KIV_FAKE_BASE(dispid, name, params) \
  public                                    \
    FakeSlot_##name<decltype(&IKivTolvane::name)>,

class FakeEngine final : KIV_TOLVANE_METHODS(KIV_FAKE_BASE) public IConnectionPointContainer,
                         public IConnectionPoint {
  public:
    // A fake with one reference, held by the returned pointer.
    static ComPtr<FakeEngine> Make();

    // A creator for EngineConnection that hands out this fake, or fails with
    // *creation_error when that is a failure code.
    EngineCreator Creator(const HRESULT* creation_error = nullptr);
    int Created() const { return created_; }
    // Advise answers this code (and keeps no sink) while it is a failure.
    HRESULT advise_error = S_OK;
    ULONG References() const { return refs_; }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  private:
    FakeEngine() = default;
    ~FakeEngine() = default;

    ULONG refs_ = 1;
    int created_ = 0;
};

}  // namespace kiv::test
