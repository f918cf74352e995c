// The automation object KivTolvane: the engine as a host sees it.
//
// It answers IUnknown, IKivTolvane, IDispatch (late-bound calls by name and
// DISPID from the public header's table) and IConnectionPointContainer, whose
// one connection point is that of _IKivTolvaneEvents. Each method converts its
// automation arguments into engine values, calls the same-named method of its
// CNerlowSIP and converts the result into Result; no method fails at the
// automation level except for a null Result pointer or exhausted memory.
//
// It may be aggregated: given a controlling outer object, its interfaces
// delegate reference counting and QueryInterface to the outer, and the outer
// holds its non-delegating IUnknown. One object lives per process at a time.
// The object is apartment-threaded: all calls come from one thread.
#pragma once

#include <cstdint>

#include "brennic/KivTolvane.h"
#include "engine/api/NerlowSIP.h"
#include "engine/api/Proxy_IKivTolvaneEvents.h"

class CBrennicModule;

class CKivTolvane final : public IKivTolvane,
                          public IConnectionPointContainer,
                          public CProxy_IKivTolvaneEvents<CKivTolvane> {
  public:
    // The class factory's creator: the object keeps module locked while it
    // lives and builds its engine with the module's engine factory. With an
    // outer object riid must be IUnknown (CLASS_E_NOAGGREGATION otherwise).
    // KIV_E_ENGINE_IN_USE while another object of the process lives.
    static HRESULT CreateInstance(CBrennicModule& module, IUnknown* outer, REFIID riid,
                                  void** object);
    // True while an object of this process lives.
    static bool IsAlive();

    // The IUnknown that counts references: the outer object's when aggregated.
    IUnknown* ControllingUnknown() const { return outer_; }
    CNerlowSIP& Engine() { return nerlow_; }

    // IUnknown, delegating to the controlling unknown.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

    // IKivTolvane
#define KIV_TOLVANE_OVERRIDE_METHOD(dispid, name, params) HRESULT name params override;
    KIV_TOLVANE_METHODS(KIV_TOLVANE_OVERRIDE_METHOD)
#undef KIV_TOLVANE_OVERRIDE_METHOD

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  private:
    // The non-delegating IUnknown: owns the reference count and the object.
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(CKivTolvane* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

      private:
        CKivTolvane* owner_;
        ULONG refs_ = 0;
    };

    CKivTolvane(CBrennicModule& module, IUnknown* outer);
    ~CKivTolvane();

    CBrennicModule& module_;
    InnerUnknown inner_;
    IUnknown* outer_;
    CNerlowSIP nerlow_;
};
