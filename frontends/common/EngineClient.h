// kiv::EngineClient: the front-end's typed client of the engine.
//
// One method per method of IKivTolvane, generated from the public header's
// method table (KIV_TOLVANE_METHODS) under the method's own name, so the
// client and the engine cannot disagree on names, order or types. A method
// takes the engine method's parameters in the same order without its Result:
// a string as QString (anything that converts to one), a boolean as bool
// (sent as VARIANT_TRUE or VARIANT_FALSE), a 32-bit integer as an integer of
// at most 32 bits, a 64-bit integer as any integer. The result is the
// engine's Result: BOOL gives bool (true when non-zero), I4 gives int32_t, I8
// gives int64_t, BSTR gives QString; a method without Result gives nothing.
// Argument types are checked when the call is compiled.
//
// Calls are early bound and synchronous, on the user-interface thread. When
// the engine is not there (not created, or its creation failed) or a call
// answers a failing HRESULT, OnEngineCallFailed runs with the method's name
// and the code, and the call gives its failure value: false, an empty string,
// 0 for 64-bit custom data and for counts, -1 for other 32-bit results
// (identifiers). A program that must abandon the operation under way throws
// from OnEngineCallFailed and catches at its slot; every call here frees what
// it made on the way out.
//
// The client is also the engine's event handler: a program derives from it
// and overrides the handlers it acts on (EngineEventHandler).
#pragma once

#include <QString>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "brennic/KivTolvane.h"
#include "frontends/common/AutomationValues.h"
#include "frontends/common/EngineConnection.h"
#include "frontends/common/EngineEventHandler.h"

namespace kiv {
namespace engine_call {

// The shape of an engine method: its [in] parameters and its Result type
// (void when it has none).
template <class... P>
struct MethodShape {
    static constexpr size_t kCount = sizeof...(P);
    using All = std::tuple<P...>;
    template <size_t N, bool = (N > 0)>
    struct LastOf {
        using Type = void;
    };
    template <size_t N>
    struct LastOf<N, true> {
        using Type = std::tuple_element_t<N - 1, All>;
    };
    using Last = typename LastOf<kCount>::Type;
    // A string is itself a pointer: only a pointer to one of the table's
    // types is a Result.
    static constexpr bool kHasResult = std::is_pointer_v<Last> && !std::is_same_v<Last, BSTR>;
    static constexpr size_t kInCount = kCount - (kHasResult ? 1 : 0);
    using Result = std::conditional_t<kHasResult, std::remove_pointer_t<Last>, void>;
};

// What the client returns for an engine Result type.
template <class R>
struct Front;
template <>
struct Front<void> {
    using Type = void;
};
template <>
struct Front<VARIANT_BOOL> {
    using Type = bool;
    static bool From(VARIANT_BOOL v) { return v != 0; }
    static bool Failure(const char*) { return false; }
};
template <>
struct Front<LONG> {
    using Type = int32_t;
    static int32_t From(LONG v) { return v; }
    static int32_t Failure(const char* method);  // 0 for a count, -1 otherwise
};
template <>
struct Front<LONGLONG> {
    using Type = int64_t;
    static int64_t From(LONGLONG v) { return v; }
    static int64_t Failure(const char*) { return 0; }
};
template <>
struct Front<BSTR> {
    using Type = QString;
    static QString From(BSTR v) { return BstrToQString(v); }
    static QString Failure(const char*) { return QString(); }
};

template <class A>
inline constexpr bool kIsInteger =
    std::is_integral_v<std::remove_cvref_t<A>> && !std::is_same_v<std::remove_cvref_t<A>, bool>;

// One argument converted to the engine's type: an automation string lives
// until the call has returned.
template <class P, class A>
auto ToEngine(A&& a) {
    if constexpr (std::is_same_v<P, BSTR>) {
        static_assert(std::is_convertible_v<A, QString>, "a string parameter takes a QString");
        return BstrArg(QString(std::forward<A>(a)));
    } else if constexpr (std::is_same_v<P, VARIANT_BOOL>) {
        static_assert(std::is_same_v<std::remove_cvref_t<A>, bool>,
                      "a boolean parameter takes a bool");
        return ToVariantBool(a);
    } else if constexpr (std::is_same_v<P, LONG>) {
        static_assert(kIsInteger<A> && sizeof(std::remove_cvref_t<A>) <= sizeof(LONG),
                      "a 32-bit parameter takes an integer of at most 32 bits");
        return static_cast<LONG>(a);
    } else {
        static_assert(std::is_same_v<P, LONGLONG>, "unknown parameter type");
        static_assert(kIsInteger<A>, "a 64-bit parameter takes an integer");
        return static_cast<LONGLONG>(a);
    }
}

inline BSTR Pass(const BstrArg& a) {
    return a.get();
}
template <class T>
T Pass(T value) {
    return value;
}

}  // namespace engine_call

class EngineClient : public EngineEventHandler {
  public:
    explicit EngineClient(EngineCreation creation,
                          EngineCreator creator = ClassRegistryEngineCreator());
    ~EngineClient() override;
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    EngineConnection& Connection() { return connection_; }

#define KIV_CLIENT_METHOD(dispid, name, params)                                 \
    template <class... A>                                                       \
    auto name(A&&... args) {                                                    \
        return CallEngine(&IKivTolvane::name, #name, std::forward<A>(args)...); \
    }
    KIV_TOLVANE_METHODS(KIV_CLIENT_METHOD)
#undef KIV_CLIENT_METHOD

  protected:
    // An engine call that could not be made (hr: why the engine is not there)
    // or that answered a failing HRESULT. Runs before the failure value is
    // returned.
    virtual void OnEngineCallFailed(const char* method, HRESULT hr);

  private:
    template <class... P, class... A>
    auto CallEngine(HRESULT (IKivTolvane::*method)(P...), const char* name, A&&... args) {
        using Shape = engine_call::MethodShape<P...>;
        static_assert(sizeof...(A) == Shape::kInCount, "wrong number of arguments");
        return CallWith<Shape>(method, name, std::make_index_sequence<Shape::kInCount>{},
                               std::forward<A>(args)...);
    }

    template <class Shape, class Method, size_t... I, class... A>
    auto CallWith(Method method, const char* name, std::index_sequence<I...>, A&&... args) {
        using Result = typename Shape::Result;
        using Front = engine_call::Front<Result>;
        IKivTolvane* engine = connection_.Engine();
        if (!engine) {
            OnEngineCallFailed(name, connection_.LastError());
            if constexpr (std::is_void_v<Result>) {
                return;
            } else {
                return Front::Failure(name);
            }
        }
        auto converted =
            std::make_tuple(engine_call::ToEngine<std::tuple_element_t<I, typename Shape::All>>(
                std::forward<A>(args))...);
        if constexpr (std::is_void_v<Result>) {
            const HRESULT hr = (engine->*method)(engine_call::Pass(std::get<I>(converted))...);
            if (FAILED(hr)) OnEngineCallFailed(name, hr);
        } else {
            Result result{};
            const HRESULT hr =
                (engine->*method)(engine_call::Pass(std::get<I>(converted))..., &result);
            typename Front::Type value = SUCCEEDED(hr) ? Front::From(result) : Front::Failure(name);
            if constexpr (std::is_same_v<Result, BSTR>) SysFreeString(result);
            if (FAILED(hr)) OnEngineCallFailed(name, hr);
            return value;
        }
    }

    EngineConnection connection_;
};

}  // namespace kiv
