// Late-bound calls of an interface method through IDispatch::Invoke: the
// arguments (last-first in DISPPARAMS) are converted to the method's declared
// types, the method is called, and its Result is handed back as a variant.
// Declared types: BSTR, LONG, LONGLONG, VARIANT_BOOL, and a pointer to one of
// them as the last parameter for the Result.
#pragma once

#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "brennic/KivTolvane.h"

namespace kiv {

// One argument: the types a late-bound caller may reasonably pass for each
// declared type.
inline HRESULT FromVariant(const VARIANT& v, BSTR& out) {
    if (v.vt == VT_BSTR) {
        out = v.bstrVal;
        return S_OK;
    }
    if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        out = nullptr;  // reads as the empty string
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

inline HRESULT FromVariant(const VARIANT& v, LONGLONG& out) {
    switch (v.vt) {
        case VT_I8:
            out = v.llVal;
            return S_OK;
        case VT_I4:
            out = v.lVal;
            return S_OK;
        case VT_I2:
            out = v.iVal;
            return S_OK;
        case VT_BOOL:
            out = v.boolVal;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

inline HRESULT FromVariant(const VARIANT& v, LONG& out) {
    LONGLONG wide = 0;
    if (HRESULT hr = FromVariant(v, wide); FAILED(hr)) return hr;
    if (wide < std::numeric_limits<LONG>::min() || wide > std::numeric_limits<LONG>::max()) {
        return DISP_E_OVERFLOW;
    }
    out = static_cast<LONG>(wide);
    return S_OK;
}

inline HRESULT FromVariant(const VARIANT& v, VARIANT_BOOL& out) {
    switch (v.vt) {
        case VT_BOOL:
            out = v.boolVal;
            return S_OK;  // as given, VARIANT_TRUE stays -1
        case VT_I2:
            out = v.iVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case VT_I4:
            out = v.lVal != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

// The Result, moved into the caller's variant (which may be null: then a
// string result is freed).
inline void ToVariant(VARIANT* out, VARIANT_BOOL value) {
    if (!out) return;
    VariantClear(out);
    out->vt = VT_BOOL;
    out->boolVal = value;
}
inline void ToVariant(VARIANT* out, LONG value) {
    if (!out) return;
    VariantClear(out);
    out->vt = VT_I4;
    out->lVal = value;
}
inline void ToVariant(VARIANT* out, LONGLONG value) {
    if (!out) return;
    VariantClear(out);
    out->vt = VT_I8;
    out->llVal = value;
}
inline void ToVariant(VARIANT* out, BSTR value) {
    if (!out) {
        SysFreeString(value);
        return;
    }
    VariantClear(out);
    out->vt = VT_BSTR;
    out->bstrVal = value;
}

template <class T>
struct ResultOf;
template <class T>
struct ResultOf<T*> {
    using type = T;
};

template <class Object, class... P, size_t... I>
HRESULT InvokeWith(Object* self, HRESULT (Object::*method)(P...), const DISPPARAMS& params,
                   VARIANT* result, UINT* arg_error, std::index_sequence<I...>) {
    using All = std::tuple<P...>;
    constexpr size_t kIn = sizeof...(I);
    std::tuple<std::tuple_element_t<I, All>...> in{};
    HRESULT hr = S_OK;
    [[maybe_unused]] auto convert = [&](auto index) {
        constexpr size_t i = decltype(index)::value;
        const size_t slot = kIn - 1 - i;  // rgvarg[0] is the last parameter
        hr = FromVariant(params.rgvarg[slot], std::get<i>(in));
        if (FAILED(hr) && arg_error) *arg_error = static_cast<UINT>(slot);
        return SUCCEEDED(hr);
    };
    if (!(convert(std::integral_constant<size_t, I>{}) && ...)) return hr;
    if constexpr (kIn < sizeof...(P)) {
        typename ResultOf<std::tuple_element_t<kIn, All>>::type out{};
        hr = (self->*method)(std::get<I>(in)..., &out);
        if (SUCCEEDED(hr)) ToVariant(result, out);
        return hr;
    } else {
        return (self->*method)(std::get<I>(in)...);
    }
}

// Calls a method with the arguments of an Invoke. DISP_E_BADPARAMCOUNT for a
// wrong number of arguments, DISP_E_NONAMEDARGS for named ones,
// DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW (with the argument's index in
// arg_error) for an argument that does not convert.
template <class Object, class... P>
HRESULT InvokeMember(Object* self, HRESULT (Object::*method)(P...), const DISPPARAMS* params,
                     VARIANT* result, UINT* arg_error) {
    using Signature = MemberSignature<void(P...)>;
    constexpr size_t kIn = Signature::kParamCount;
    const DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& p = params ? *params : none;
    if (p.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (p.cArgs != kIn) return DISP_E_BADPARAMCOUNT;
    if (kIn > 0 && !p.rgvarg) return E_INVALIDARG;
    return InvokeWith(self, method, p, result, arg_error, std::make_index_sequence<kIn>());
}

}  // namespace kiv
