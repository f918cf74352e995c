// kiv::test::RefusingEngine: the engine library as built, with refusals of
// the test's choosing.
//
// Every method of IKivTolvane goes to a real engine object, except a call the
// test has asked to refuse: that one answers its method's failure value (BOOL
// false, -1, 0 or an empty string) without reaching the engine, as the engine
// answers a request it does not take. What the engine itself would refuse
// (a value it holds already, a name it does not know) is refused by the
// engine. The engine's connection point is the real one, so the engine's
// events reach the program as they do without this wrapper.
//
// For the programs' end-to-end tests, where no value a page lets through makes
// the engine refuse some operation (the update of a login, for one), yet the
// program's answer to such a refusal is what the test is about.
#pragma once

#include <map>
#include <string>

#include "brennic/KivTolvane.h"
#include "frontends/common/EngineConnection.h"

namespace kiv::test {

// The state every generated method reaches.
class RefusingEngineCore : public IKivTolvane {
  public:
    // The next `times` calls of the method are refused.
    void RefuseNext(const std::string& method, int times = 1) { refuse_[method] += times; }
    // How many calls of the method were refused so far.
    int Refused(const std::string& method) const {
        const auto it = refused_.find(method);
        return it == refused_.end() ? 0 : it->second;
    }

  protected:
    template <class... P, class... A>
    HRESULT Forward(const char* name, HRESULT (IKivTolvane::*method)(P...), A... args) {
        if (auto it = refuse_.find(name); it != refuse_.end() && it->second > 0) {
            --it->second;
            ++refused_[name];
            (Fail(args), ...);
            return S_OK;
        }
        if (!inner_) return E_UNEXPECTED;
        return (inner_->*method)(args...);
    }

    IKivTolvane* inner_ = nullptr;  // owned by the wrapper

  private:
    template <class T>
    static void Fail(T) {}
    static void Fail(VARIANT_BOOL* result) {
        if (result) *result = 0;
    }
    static void Fail(LONG* result) {
        if (result) *result = -1;
    }
    static void Fail(LONGLONG* result) {
        if (result) *result = 0;
    }
    static void Fail(BSTR* result) {
        if (result) *result = nullptr;
    }

    std::map<std::string, int> refuse_;
    std::map<std::string, int> refused_;
};

// One small class per method on the shared, virtual core, side by side (as
// the fake engine's slots, for the compiler's sake).
#define KIV_REFUSING_SLOT(dispid, name, params)                                               \
    template <class Method>                                                                   \
    struct RefusingSlot_##name;                                                               \
    template <class... P>                                                                     \
    struct RefusingSlot_##name<HRESULT (IKivTolvane::*)(P...)> : virtual RefusingEngineCore { \
        HRESULT name(P... args) override {                                                    \
            return this->Forward(#name, &IKivTolvane::name, args...);                         \
        }                                                                                     \
    };
KIV_TOLVANE_METHODS(KIV_REFUSING_SLOT)
#undef KIV_REFUSING_SLOT
#define KIV_REFUSING_BASE(dispid, name, params) \
  public                                        \
    RefusingSlot_##name<decltype(&IKivTolvane::name)>,

class RefusingEngine final
    : KIV_TOLVANE_METHODS(KIV_REFUSING_BASE) public virtual RefusingEngineCore {
  public:
    // A wrapper with one reference, held by the returned pointer; it holds no
    // engine until its creator makes one.
    static ComPtr<RefusingEngine> Make();

    // A creator for the programs: makes the engine through the class
    // registry (as the programs do) and hands out this wrapper over it.
    EngineCreator Creator();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* error, UINT* argument) override;

  private:
    RefusingEngine() = default;
    HRESULT Create(ComPtr<IUnknown>& object);
    ~RefusingEngine();

    ULONG refs_ = 1;
    ComPtr<IUnknown> object_;  // the engine object
};

}  // namespace kiv::test
