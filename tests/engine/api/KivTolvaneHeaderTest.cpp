#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "brennic/KivTolvane.h"

namespace {

TEST(KivTolvaneHeaderTest, MethodsHaveDispidsTwoToOneFiftyFourInOrder) {
    DISPID expected = 2;
    for (const KivMemberInfo& m : kKivTolvaneMethods) EXPECT_EQ(m.dispid, expected++) << m.name;
}

TEST(KivTolvaneHeaderTest, EventsHaveDispidsOneToSeventyEightWithoutFiftyFive) {
    std::set<DISPID> ids;
    for (const KivMemberInfo& e : kKivTolvaneEvents) {
        EXPECT_TRUE(ids.insert(e.dispid).second) << e.name;
        EXPECT_EQ(e.result, VT_EMPTY) << e.name;
    }
    EXPECT_EQ(ids.size(), 77u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 78);
    EXPECT_EQ(ids.count(55), 0u);
}

// The virtual table holds the methods in DISPID order right after the three
// IUnknown and four IDispatch entries. Under the platform's C++ ABI a pointer
// to a virtual member holds 1 + the byte offset of its slot.
TEST(KivTolvaneHeaderTest, VirtualTableFollowsDispidOrder) {
    size_t slot = 7;
#define CHECK_SLOT(dispid, name, params)                                           \
    {                                                                              \
        auto member = &IKivTolvane::name;                                          \
        ptrdiff_t raw;                                                             \
        std::memcpy(&raw, &member, sizeof(raw));                                   \
        EXPECT_EQ(raw, static_cast<ptrdiff_t>(1 + slot * sizeof(void*))) << #name; \
        ++slot;                                                                    \
    }
    KIV_TOLVANE_METHODS(CHECK_SLOT)
#undef CHECK_SLOT
    EXPECT_EQ(slot, 7u + 153u);
}

TEST(KivTolvaneHeaderTest, ResultKindsMatchTheInterface) {
    size_t without_result = 0;
    for (const KivMemberInfo& m : kKivTolvaneMethods) without_result += m.result == VT_EMPTY;
    EXPECT_EQ(without_result, 18u);

    struct Case {
        const char* name;
        std::vector<VARTYPE> params;
        VARTYPE result;
    };
    const Case cases[] = {
        {"Initialize", {VT_BSTR, VT_BSTR, VT_I4, VT_BSTR, VT_I4}, VT_BOOL},
        {"UnInitialize", {}, VT_EMPTY},
        {"LoadWavePCM", {VT_I8, VT_I4, VT_I4}, VT_I4},
        {"GetUserData", {VT_BSTR}, VT_I8},
        {"GetVersionFile", {}, VT_BSTR},
        {"DialToneToCallSession", {VT_BOOL, VT_I4, VT_I4}, VT_BOOL},
    };
    for (const Case& c : cases) {
        const KivMemberInfo* m = kiv::FindMember(kKivTolvaneMethods, c.name);
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(std::vector<VARTYPE>(m->params, m->params + m->param_count), c.params) << c.name;
        EXPECT_EQ(m->result, c.result) << c.name;
    }
    const KivMemberInfo* pcm = kiv::FindMember(kKivTolvaneEvents, DISPID_OnCallSessionRecordedPCM);
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(std::vector<VARTYPE>(pcm->params, pcm->params + pcm->param_count),
              (std::vector<VARTYPE>{VT_I4, VT_I4, VT_I8, VT_I4, VT_I4}));
}

TEST(KivTolvaneHeaderTest, NamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(kiv::FindMember(kKivTolvaneMethods, u"addUSER")->dispid, 4);
    EXPECT_EQ(kiv::FindMember(kKivTolvaneMethods, "GetCallCount")->dispid, 153);
    EXPECT_EQ(kiv::FindMember(kKivTolvaneMethods, u"AddUse"), nullptr);
    EXPECT_EQ(kiv::FindMember(kKivTolvaneMethods, u"AddUsers"), nullptr);
    EXPECT_EQ(kiv::FindMember(kKivTolvaneEvents, u"onkiverrorlog")->dispid, 52);
    EXPECT_EQ(DISPID_OnCallSessionCreated, 44);
}

}  // namespace
