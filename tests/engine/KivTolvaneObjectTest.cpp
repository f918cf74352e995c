// The automation object as a host sees it: its interfaces, aggregation, the
// one-object rule, late binding, and how values cross the boundary.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/engine/EngineFixture.h"

namespace {

using kiv::test::Args;
using kiv::test::BoolArg;
using kiv::test::EngineTest;
using kiv::test::I4Arg;
using kiv::test::I8Arg;
using kiv::test::PumpAll;
using kiv::test::StrArg;

using ObjectTest = EngineTest;

IUnknown* Identity(IUnknown* object) {
    IUnknown* unknown = nullptr;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (unknown) unknown->Release();
    return unknown;
}

TEST_F(ObjectTest, AnswersItsFourInterfacesWithOneIdentity) {
    IUnknown* identity = Identity(engine_.Get());
    ASSERT_NE(identity, nullptr);
    for (const IID* iid :
         {&IID_IUnknown, &IID_IKivTolvane, &IID_IDispatch, &IID_IConnectionPointContainer}) {
        ComPtr<IUnknown> got;
        ASSERT_EQ(engine_->QueryInterface(*iid, got.ReleaseAndGetVoidAddress()), S_OK);
        EXPECT_EQ(Identity(got.Get()), identity);
    }
    for (const IID* iid : {&IID_IClassFactory, &IID_IConnectionPoint, &DIID__IKivTolvaneEvents,
                           &CLSID_KivTolvane, &IID_NULL}) {
        void* got = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(engine_->QueryInterface(*iid, &got), E_NOINTERFACE);
        EXPECT_EQ(got, nullptr);
    }
    EXPECT_EQ(engine_->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

TEST_F(ObjectTest, ConnectionPointBelongsToItsContainer) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(engine_->QueryInterface(IID_IConnectionPointContainer,
                                      container.ReleaseAndGetVoidAddress()),
              S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IKivTolvane, point.ReleaseAndGetAddressOf()),
              CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(point);
    ASSERT_EQ(
        container->FindConnectionPoint(DIID__IKivTolvaneEvents, point.ReleaseAndGetAddressOf()),
        S_OK);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Identity(back.Get()), Identity(engine_.Get()));
    IEnumConnectionPoints* points = nullptr;
    EXPECT_EQ(container->EnumConnectionPoints(&points), E_NOTIMPL);
}

TEST_F(ObjectTest, SecondLiveObjectIsRefusedUntilTheFirstGoes) {
    ComPtr<IKivTolvane> second;
    EXPECT_EQ(host_.Create(second), KIV_E_ENGINE_IN_USE);
    EXPECT_FALSE(second);
    // The first one still gets its own events.
    Start();
    RaiseOnEngine({kiv::test::EventSpec{3061, {int64_t{5}}, {}}});
    PumpAll();
    EXPECT_EQ(sink_->events.size(), 1u);
    dispatch_.Reset();
    engine_.Reset();
    EXPECT_EQ(host_.Create(second), S_OK);
}

// A minimal outer object that aggregates the engine.
class Outer final : public IUnknown {
  public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    IUnknown* inner = nullptr;
    ULONG refs = 1;
};

TEST_F(ObjectTest, AggregatedObjectDelegatesToItsOuter) {
    dispatch_.Reset();
    engine_.Reset();  // one object per process: the fixture's goes first
    Outer outer;
    void* none = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_KivTolvane, &outer, CLSCTX_INPROC_SERVER, IID_IKivTolvane, &none),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(none, nullptr);
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_KivTolvane, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)),
              S_OK);
    outer.inner = inner;
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));

    // The object's interfaces count on the outer and name it as their identity.
    IKivTolvane* engine = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IKivTolvane, reinterpret_cast<void**>(&engine)), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    EXPECT_EQ(Identity(engine), static_cast<IUnknown*>(&outer));
    ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(
        outer.QueryInterface(IID_IConnectionPointContainer, container.ReleaseAndGetVoidAddress()),
        S_OK);
    EXPECT_EQ(outer.refs, 3u);
    BSTR version = nullptr;
    ASSERT_EQ(engine->GetVersionSDK(&version), S_OK);
    EXPECT_EQ(kiv::BstrToUtf8(version), "5.8");
    SysFreeString(version);
    container.Reset();
    engine->Release();
    EXPECT_EQ(outer.refs, 1u);

    // The outer's reference on the inner unknown ends the object.
    EXPECT_EQ(inner->Release(), 0u);
    ComPtr<IKivTolvane> again;
    EXPECT_EQ(host_.Create(again), S_OK);
}

TEST_F(ObjectTest, LateBindingFindsEveryMethodByName) {
    for (const KivMemberInfo& m : kKivTolvaneMethods) {
        std::string lower = m.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& name : {std::string(m.name), lower}) {
            std::u16string wide = kiv::Utf8ToUtf16(name);
            LPOLESTR names[] = {wide.data()};
            DISPID id = 0;
            EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK)
                << name;
            EXPECT_EQ(id, m.dispid) << name;
        }
    }
    std::u16string unknown = u"AddUsers", method = u"AddUser", param = u"UserName";
    LPOLESTR one[] = {unknown.data()};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, one, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // Arguments go by position: parameter names are not offered.
    LPOLESTR two[] = {method.data(), param.data()};
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, two, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
    UINT count = 9;
    EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(dispatch_->GetTypeInfo(0, 0, &info), E_NOTIMPL);
}

TEST_F(ObjectTest, InvokeCallsByDispidAndChecksItsArguments) {
    Start();
    script_->Reset();
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Invoke(4, {StrArg("bob"), StrArg("pw"), StrArg("3")}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, 1);
    ASSERT_EQ(CallsOf("AddUser").size(), 1u);
    EXPECT_EQ(CallsOf("AddUser")[0].args, (Args{"bob", "pw", "3"}));

    UINT arg_error = 99;
    EXPECT_EQ(Invoke(4, {StrArg("bob"), StrArg("pw")}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(4, {I4Arg(1), StrArg("pw"), StrArg("3")}, &result, &arg_error),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(arg_error, 2u);  // the first parameter, last in the array
    EXPECT_EQ(Invoke(6, {I8Arg(int64_t{1} << 40)}, &result, &arg_error), DISP_E_OVERFLOW);
    EXPECT_EQ(arg_error, 0u);
    EXPECT_EQ(Invoke(1, {}, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(155, {}, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(CallsOf("AddUser").size(), 1u);  // none of these reached the engine

    VARIANT arg = I4Arg(5);
    DISPID named = 0;
    DISPPARAMS with_names{&arg, &named, 1, 1};
    EXPECT_EQ(
        dispatch_->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &with_names, &result, nullptr, nullptr),
        DISP_E_NONAMEDARGS);
    DISPPARAMS plain{&arg, nullptr, 1, 0};
    EXPECT_EQ(
        dispatch_->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYGET, &plain, &result, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(
        dispatch_->Invoke(6, IID_IDispatch, 0, DISPATCH_METHOD, &plain, &result, nullptr, nullptr),
        DISP_E_UNKNOWNINTERFACE);

    // Reasonable coercions: an integer for a BOOL, nothing for a string.
    VARIANT empty;
    VariantInit(&empty);
    ASSERT_EQ(Invoke(56, {I4Arg(1), I4Arg(5), I4Arg(6)}, &result), S_OK);
    ASSERT_EQ(Invoke(4, {empty, StrArg("pw"), StrArg("")}, &result), S_OK);
    EXPECT_EQ(CallsOf("DialToneToCallSession")[0].args, (Args{"-1", "5", "6"}));
    EXPECT_EQ(CallsOf("AddUser")[1].args, (Args{"", "pw", ""}));

    // A method without Result leaves the result empty.
    VariantClear(&result);
    ASSERT_EQ(Invoke(5, {StrArg("bob")}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // A string Result is the caller's.
    script_->SetText("GetUserAgentName", "UA/1");
    ASSERT_EQ(Invoke(50, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(kiv::BstrToUtf8(result.bstrVal), "UA/1");
    VariantClear(&result);
}

TEST_F(ObjectTest, BooleansAndStringsCrossTheBoundaryAsSpecified) {
    Start();
    script_->Reset();
    VARIANT_BOOL ok = 0;
    ASSERT_EQ(engine_->DialToneToCallSession(VARIANT_TRUE, 5, 6, &ok), S_OK);
    EXPECT_EQ(ok, 1);  // success reads 1, which is not VARIANT_TRUE
    EXPECT_NE(ok, VARIANT_TRUE);
    engine_->DialToneToCallSession(1, 5, 6, &ok);
    engine_->DialToneToCallSession(VARIANT_FALSE, 5, 6, &ok);
    auto dial = CallsOf("DialToneToCallSession");
    ASSERT_EQ(dial.size(), 3u);
    EXPECT_EQ(dial[0].args[0], "-1");
    EXPECT_EQ(dial[1].args[0], "1");
    EXPECT_EQ(dial[2].args[0], "0");

    BSTR empty = SysAllocString(u"");
    const char16_t with_nul[] = {u'a', u'b', u'\0', u'c', u'd'};
    BSTR cut = SysAllocStringLen(with_nul, 5);
    BSTR wide = SysAllocString(u"J\u00fcrgen \u4f1a\u8b70 \U0001F4DE");
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y'};
    BSTR broken = SysAllocStringLen(lone, 3);
    engine_->AddUser(nullptr, empty, cut, &ok);
    engine_->AddUser(wide, broken, empty, &ok);
    SysFreeString(empty);
    SysFreeString(cut);
    SysFreeString(wide);
    SysFreeString(broken);
    auto add = CallsOf("AddUser");
    ASSERT_EQ(add.size(), 2u);
    EXPECT_EQ(add[0].args, (Args{"", "", "ab"}));  // null is empty; text ends at a NUL
    EXPECT_EQ(add[1].args, (Args{"J\xC3\xBCrgen \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x93\x9E",
                                 "x\xEF\xBF\xBDy", ""}));

    // Text from the engine comes back the same.
    script_->SetText("GetUserAgentName",
                     "Gr\xC3\xBC\xC3\x9F"
                     "e \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x93\x9E");
    BSTR text = nullptr;
    ASSERT_EQ(engine_->GetUserAgentName(&text), S_OK);
    EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"Gr\u00fc\u00dfe \u4f1a\u8b70 \U0001F4DE");
    SysFreeString(text);
    // A failed string getter gives an empty string, never null.
    script_->SetFailure("GetUserAgentName", 215);
    ASSERT_EQ(engine_->GetUserAgentName(&text), S_OK);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 0u);
    SysFreeString(text);
    EXPECT_EQ(engine_->AddUser(nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

TEST_F(ObjectTest, VersionsAndEngineNamesHoldTheirDefaults) {
    auto text = [&](HRESULT (IKivTolvane::*method)(BSTR*)) {
        BSTR value = nullptr;
        EXPECT_EQ((engine_.Get()->*method)(&value), S_OK);
        std::string out = kiv::BstrToUtf8(value);
        SysFreeString(value);
        return out;
    };
    // Before Initialize, after UnInitialize, and again.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(text(&IKivTolvane::GetVersionFile), "5.6.5.8");
        EXPECT_EQ(text(&IKivTolvane::GetVersionSDK), "5.8");
        EXPECT_EQ(text(&IKivTolvane::GetUserAgentName), "KivServerSDK/5.6");
        EXPECT_EQ(text(&IKivTolvane::GetSessionNameSDP), "Zentrav");
        if (round == 0) Start();
        if (round == 1) engine_->UnInitialize();
    }
    // The names belong to the process: a new value outlives UnInitialize.
    BSTR name = SysAllocString(u"Brennic-Test/1.0");
    VARIANT_BOOL ok = 0;
    engine_->SetUserAgentName(name, &ok);
    SysFreeString(name);
    EXPECT_EQ(ok, 1);
    engine_->UnInitialize();
    Start();
    EXPECT_EQ(text(&IKivTolvane::GetUserAgentName), "Brennic-Test/1.0");
}

TEST_F(ObjectTest, InitializeAndUnInitializeMayEachRunTwice) {
    Start();
    Start();
    engine_->UnInitialize();
    engine_->UnInitialize();
    EXPECT_EQ(CallsOf("Initialize").size(), 2u);
    EXPECT_EQ(CallsOf("UnInitialize").size(), 4u);
    Start();
    RaiseOnEngine({kiv::test::EventSpec{3061, {int64_t{1}}, {}}});
    PumpAll();
    EXPECT_EQ(sink_->events.size(), 1u);
}

}  // namespace
