// The engine library as a host uses it, with its real core: created by class
// identifier through a temporary class registry, started on 127.0.0.1, every
// request answered, failures reported with a code of the error table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "kiv/message_queue.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/EngineHost.h"
#include "tests/support/EngineNames.h"
#include "tests/support/RecordingEventSink.h"
#include "tests/support/UdpPeer.h"

namespace {

using kiv::test::EngineHost;
using kiv::test::PumpAll;
using kiv::test::RecordingEventSink;

constexpr DISPID kOnKivErrorLog = 52;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

class BrennicEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(host_.Create(engine_), S_OK);
        ASSERT_EQ(engine_->QueryInterface(IID_IDispatch, dispatch_.ReleaseAndGetVoidAddress()),
                  S_OK);
        sink_ = RecordingEventSink::Make();
        ASSERT_NE(EngineHost::Advise(engine_.Get(), sink_.Get()), 0u);
        // The engine answers its names only while it runs: they are read once,
        // by the first test of the program, before any test changed them.
        static const kiv::test::EngineNames names = [this] {
            Start();
            const kiv::test::EngineNames read = kiv::test::EngineNames::Read(engine_.Get());
            engine_->UnInitialize();
            return read;
        }();
        names_ = names;
    }
    void TearDown() override {
        if (engine_) {
            engine_->UnInitialize();
            if (Start() == 1) names_.Restore(engine_.Get());
            engine_->UnInitialize();
        }
        dispatch_.Reset();
        engine_.Reset();
        sink_.Reset();
        CoUninitialize();
    }

    VARIANT_BOOL Start() {
        VARIANT_BOOL ok = 0;
        BSTR ip = kiv::Utf8ToBstr("127.0.0.1");
        engine_->Initialize(nullptr, ip, kiv::test::FreeUdpPort(), nullptr,
                            kiv::test::kEngineRtpPorts, &ok);
        SysFreeString(ip);
        return ok;
    }
    LONG LastError() {
        LONG code = -1;
        engine_->GetKivErrorCode(&code);
        return code;
    }
    // Calls a method by name, late bound, with neutral arguments (empty
    // strings, 0, and 1 for every integer so that ids are not the -1 of
    // "none"); the result as the method gave it.
    VARIANT CallByName(const char* name) {
        VARIANT result;
        VariantInit(&result);
        const KivMemberInfo* member = kiv::FindMember(kKivTolvaneMethods, name);
        EXPECT_NE(member, nullptr) << name;
        if (!member) return result;
        std::vector<VARIANT> args(member->param_count);
        for (size_t i = 0; i < member->param_count; ++i) {
            VARIANT& v = args[member->param_count - 1 - i];  // last argument first
            VariantInit(&v);
            v.vt = member->params[i];
            if (v.vt == VT_BSTR) v.bstrVal = kiv::Utf8ToBstr("");
            if (v.vt == VT_I4) v.lVal = 1;
            if (v.vt == VT_I8) v.llVal = 1;
        }
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr,
                          static_cast<UINT>(args.size()), 0};
        EXPECT_EQ(dispatch_->Invoke(member->dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                    &params, &result, nullptr, nullptr),
                  S_OK)
            << name;
        for (VARIANT& v : args) VariantClear(&v);
        return result;
    }

    EngineHost host_{Library()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<IDispatch> dispatch_;
    ComPtr<RecordingEventSink> sink_;
    kiv::test::EngineNames names_;
};

// Requests on things that do not exist (empty names, session 1, id 0) fail
// with a code of the error table that names the failure, and say so through
// OnKivErrorLog; none answers success, none crashes.
TEST_F(BrennicEngineTest, RequestsOnWhatDoesNotExistFailWithATableCode) {
    ASSERT_EQ(Start(), 1);
    const std::map<std::string, LONG> refused = {
        // Lines and direct proxies are built: an empty name is refused as a duplicate.
        {"AddLine", 252},
        {"RegisterLine", 253},
        {"UnRegisterLine", 253},
        {"AddDirectProxySIP", 252},
        // Session 1 does not exist (253; 251 where a leg is looked up, channel
        // 1 here, and where the caller's call to answer or reject is looked
        // up; 222 for codec queries), peer type 1 names no kind of peer, a
        // move within one session is refused (247), no file has an empty name
        // (206) and a PCM block of one byte holds no 16-bit sample (247).
        {"AcceptCallSession", 251},
        {"RejectCallSession", 251},
        {"DialCallSession", 247},
        // Transfers are built: session 1 has no transfer request (256), and
        // sending a REFER finds no call on the channel (251).
        {"AcceptTransferBlind", 256},
        {"AcceptTransferConsult", 256},
        {"PlayWaveStartToCallSession", 251},
        {"RecordWaveStartToCallSession", 251},
        {"RecordWavePauseToCallSession", 251},
        {"LoadWaveFile", 206},
        {"LoadWavePCM", 247},
        // Hold is built: an empty file name does not load (206).
        {"LoadMusicHold", 206},
        {"AcceptOnHoldRequest", 253},
        {"AcceptOffHoldRequest", 253},
        {"AcceptChatMessage", 248},
        {"AcceptChatStatusSubscribe", 247},
        {"OpenConferenceRoom", 247},
        {"AddCallSessionToConferenceRoom", 253},
        {"RemoveCallSessionFromConferenceRoom", 253},
        {"PlayWaveStartToConferenceRoom", 253},
        {"PlayWaveStopToConferenceRoom", 253},
        {"RecordWaveStartToConferenceRoom", 253},
        {"RecordWaveStopToConferenceRoom", 253},
        {"RecordWavePauseToConferenceRoom", 253},
        {"SendDTMFCallSession", 253},
        {"DialToneToCallSession", 253},
        {"SendInfoVM", 224},
        {"SplitCallSession", 253},
        {"CallSessionSendStatusResponse", 253},
        {"CallSessionDetectAMD", 251},
        {"GetUserAgentNameCall", 251},
        {"GetCallSessionTxCodec", 222},
        {"GetCallSessionRxCodec", 222},
        {"BusyLampSubscribeAccept", 251},
        {"BusyLampSubscribeReject", 251},
        {"SetConferenceRoomData", 253},
        {"GetConferenceRoomData", 253},
        {"SendChatMessageText", 247},
        {"CallSessionMuteVoice", 253},
        {"PlayWaveSetVolumeToCallSession", 251},
        {"AddRingGroup", 247},
        {"AddRingGroupAgent", 253},
        {"SetRingGroupProcessMode", 253},
        {"SetRingGroupAgentPriority", 253},
        // Ring groups are built: a group that does not exist has no process mode.
        {"AddCallSessionToRingGroup", 247},
        {"AddCallPickUpGroup", 247},
        {"AddCallPickUpGroupMember", 253},
        {"PickUpCall", 253},
        {"ParkCallSession", 251},
        {"ConnectToParkedCallSession", 253},
        // Queues are built: the queue "" does not exist (253); adding a queue and
        // taking a session out of no queue succeed, so they are not here.
        {"AddQueueAgent", 253},
        {"SetQueueAgentPriority", 253},
        {"SetQueueProcessMode", 253},
        {"AddCallSessionToQueue", 253},
        {"MoveCall", 247},
        {"PlayWaveSetVolumeToConferenceRoom", 253},
        {"PlayWaveSetModeTypeToCallSession", 251},
        {"SendReqTransferCallBlind", 251},
        {"SendReqTransferCallConsult", 251},
        {"BusyLampSendStatus", 253},
        {"ConnectToServerREC", 251},
        {"SetExtDataREC", 251},
        {"AdjustCallSessionVoiceType", 251},
        {"GetCallSessionPeerType", 251},
        {"GetCallSessionPeerName", 251},
        {"RemoveCallSessionFromRingGroup", 253},
        {"SetQueueAgentStatus", 253},
        {"RefreshCallSession", 251},
        {"SendNotifyMsgSIP", 247},
        {"GetCallSessionHeaderCallId", 253},
    };
    for (const auto& [name, code] : refused) {
        sink_->events.clear();
        const LONG before = LastError();
        VARIANT result = CallByName(name.c_str());
        switch (result.vt) {
            case VT_BOOL:
                EXPECT_EQ(result.boolVal, 0) << name;
                break;
            case VT_I4:
                EXPECT_EQ(result.lVal, -1) << name;
                break;
            case VT_BSTR:
                EXPECT_EQ(SysStringLen(result.bstrVal), 0u) << name;
                break;
            case VT_I8:
                EXPECT_EQ(result.llVal, 0) << name;
                break;
            default:
                ADD_FAILURE() << name << " answers type " << result.vt;
        }
        VariantClear(&result);
        PumpAll();
        // The API reports the failures of these two through their result
        // alone: the last error stays the one before.
        if (name == "CallSessionMuteVoice" || name == "GetCallSessionHeaderCallId") {
            EXPECT_EQ(LastError(), before) << name;
            continue;
        }
        EXPECT_EQ(LastError(), code) << name;
        const auto logs = sink_->Of(kOnKivErrorLog);
        EXPECT_FALSE(logs.empty()) << name;
        if (logs.empty()) continue;
        // A few methods report under the name of the request they share.
        static const std::map<std::string, std::string> reported_as = {
            {"DetectDigitDTMF", "DetectDTMFCallSession"},
            {"GetCallSessionPeerName", "GetCallSessionPeerType"},
            {"GetCallSessionRxCodec", "GetCallSessionCodecNo"},
            {"GetCallSessionTxCodec", "GetCallSessionCodecNo"},
            {"LoadWavePCM", "LoadWaveFile"}};
        const auto alias = reported_as.find(name);
        EXPECT_EQ(logs.back().args[0], alias == reported_as.end() ? name : alias->second);
        EXPECT_EQ(logs.back().args[1], std::to_string(code)) << name;
    }
    // DTMF is built: switching detection off succeeds even where nothing detects.
    {
        VARIANT result = CallByName("DetectDigitDTMF");
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_NE(result.boolVal, 0);
        VariantClear(&result);
    }
    // Requests without a result of their own run and change nothing.
    for (const char* name :
         {"RemoveLine", "RemoveDirectProxySIP", "RejectTransfer", "PlayWaveStopToCallSession",
          "RecordWaveStopToCallSession", "UnLoadWaveFile", "UnLoadMusicHold", "RejectChatMessage",
          "RejectChatStatusSubscribe", "CloseConferenceRoom", "RemoveRingGroup",
          "RemoveRingGroupAgent", "RemoveCallPickUpGroup", "RemoveCallPickUpGroupMember",
          "RemoveQueue", "RemoveQueueAgent"}) {
        VARIANT result = CallByName(name);
        VariantClear(&result);
    }
    // A stealth listener is registered whether or not its session exists yet.
    VARIANT listener = CallByName("AddStealthListener");
    EXPECT_EQ(listener.vt, VT_BOOL);
    EXPECT_NE(listener.boolVal, 0);
    VariantClear(&listener);
    // Closing a session that does not exist does nothing and succeeds.
    VARIANT closed = CallByName("CloseCallSession");
    EXPECT_EQ(closed.vt, VT_BOOL);
    EXPECT_NE(closed.boolVal, 0);
    VariantClear(&closed);
    LONG count = -1;
    engine_->GetUserCount(&count);
    EXPECT_EQ(count, 0);
}

// Host input at its edges: every method but the two that start and stop the
// engine, late bound with null strings, then with very long strings and the
// extreme 32-bit integers. Each call returns and the engine still answers.
TEST_F(BrennicEngineTest, EveryMethodSurvivesNullHugeAndExtremeArguments) {
    ASSERT_EQ(Start(), 1);
    const std::string huge(70000, 'x');  // past any 16-bit length
    struct Round {
        const char* name;
        bool null_strings;
        LONG integer;
    };
    const Round rounds[] = {{"null strings", true, 0},
                            {"huge and lowest", false, INT32_MIN},
                            {"huge and highest", false, INT32_MAX},
                            {"huge and -1", false, -1}};
    for (const Round& round : rounds) {
        for (const KivMemberInfo& m : kKivTolvaneMethods) {
            const std::string name = m.name;
            if (name == "Initialize" || name == "UnInitialize") continue;
            std::vector<VARIANT> args(m.param_count);
            for (size_t i = 0; i < m.param_count; ++i) {
                VARIANT& v = args[m.param_count - 1 - i];  // last argument first
                VariantInit(&v);
                v.vt = m.params[i];
                if (v.vt == VT_BSTR)
                    v.bstrVal = round.null_strings ? nullptr : kiv::Utf8ToBstr(huge);
                if (v.vt == VT_I4) v.lVal = round.integer;
                // 64-bit arguments are custom data, or the address of a PCM
                // block, which only the null address leaves harmless.
                if (v.vt == VT_I8) v.llVal = 0;
                if (v.vt == VT_BOOL) v.boolVal = VARIANT_TRUE;
            }
            DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr,
                              static_cast<UINT>(args.size()), 0};
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(dispatch_->Invoke(m.dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                        &params, &result, nullptr, nullptr),
                      S_OK)
                << round.name << ": " << name;
            VariantClear(&result);
            for (VARIANT& v : args) VariantClear(&v);
        }
        PumpAll();
    }
    LONG count = -1;
    engine_->GetCallCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(BrennicEngineTest, ErrorCodeIsZeroUntilAFailureAndUnInitializeTwiceIsHarmless) {
    EXPECT_EQ(LastError(), 0);
    engine_->UnInitialize();
    engine_->UnInitialize();
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(LastError(), 0);
    BSTR name = nullptr;
    engine_->GetUserAgentName(&name);
    EXPECT_EQ(kiv::BstrToUtf8(name), "KivServerSDK/5.6");
    SysFreeString(name);
    engine_->UnInitialize();
    engine_->UnInitialize();
    engine_->GetUserAgentName(&name);
    EXPECT_EQ(kiv::BstrToUtf8(name), "");
    SysFreeString(name);
    EXPECT_EQ(LastError(), 212);
    ASSERT_EQ(Start(), 1);
}

TEST_F(BrennicEngineTest, CustomListsSurviveUnInitializeAndInitializeAgain) {
    ASSERT_EQ(Start(), 1);
    LONG list = -1;
    engine_->CustomListOpen(0, &list);  // a table size below 1 still gives a working list
    ASSERT_NE(list, -1);
    VARIANT_BOOL ok = 0;
    BSTR key = kiv::Utf8ToBstr("abc");
    BSTR upper = kiv::Utf8ToBstr("ABC");
    engine_->CustomListAddData(list, key, 77, &ok);
    EXPECT_EQ(ok, 1);
    engine_->CustomListAddData(list, upper, 78, &ok);
    EXPECT_EQ(ok, 0);
    engine_->UnInitialize();
    ASSERT_EQ(Start(), 1);
    LONGLONG value = 0;
    engine_->CustomListFindData(list, upper, &value);
    EXPECT_EQ(value, 77);
    LONG count = 0;
    engine_->CustomListCount(list, &count);
    EXPECT_EQ(count, 1);
    engine_->CustomListTrvsStart(list, &ok);
    EXPECT_EQ(ok, 1);
    engine_->CustomListTrvsNext(list, &value);
    EXPECT_EQ(value, 77);
    engine_->CustomListTrvsNext(list, &value);
    EXPECT_EQ(value, 0);
    engine_->CustomListReset(list, &ok);
    engine_->CustomListCount(list, &count);
    EXPECT_EQ(count, 0);
    SysFreeString(key);
    SysFreeString(upper);
}

TEST_F(BrennicEngineTest, UsersByNameLengthCaseAndRegistrationIds) {
    ASSERT_EQ(Start(), 1);
    auto add = [&](const std::string& name) {
        VARIANT_BOOL ok = 0;
        BSTR n = kiv::Utf8ToBstr(name), p = kiv::Utf8ToBstr("pw"), c = kiv::Utf8ToBstr("");
        engine_->AddUser(n, p, c, &ok);
        SysFreeString(n);
        SysFreeString(p);
        SysFreeString(c);
        return ok;
    };
    EXPECT_EQ(add(std::string(1024, 'a')), 1);
    EXPECT_EQ(add(std::string(1025, 'b')), 0);
    EXPECT_EQ(LastError(), 225);
    EXPECT_EQ(add("Bob"), 1);
    EXPECT_EQ(add("bob"), 0);
    EXPECT_EQ(LastError(), 252);
    LONG count = 0;
    engine_->GetUserCount(&count);
    EXPECT_EQ(count, 2);
    // Custom data under any spelling of the name; unknown names give 0 and 253.
    BSTR upper = kiv::Utf8ToBstr("BOB"), unknown = kiv::Utf8ToBstr("carol");
    VARIANT_BOOL ok = 0;
    engine_->SetUserData(upper, 99, &ok);
    EXPECT_EQ(ok, 1);
    LONGLONG value = 0;
    BSTR lower = kiv::Utf8ToBstr("bob");
    engine_->GetUserData(lower, &value);
    EXPECT_EQ(value, 99);
    engine_->GetUserData(unknown, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(LastError(), 253);
    // The names as added, one per traversal step, then empty text.
    engine_->TrvsUserStart(&ok);
    EXPECT_EQ(ok, 1);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        BSTR name = nullptr;
        engine_->TrvsUserNext(&name);
        names.push_back(kiv::BstrToUtf8(name));
        SysFreeString(name);
    }
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, (std::vector<std::string>{"Bob", std::string(1024, 'a'), "", ""}));
    // A registration id that is not pending.
    engine_->AuthRegister(4711, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LastError(), 231);
    engine_->AcceptRegister(4711, &ok);
    EXPECT_EQ(LastError(), 231);
    engine_->RemoveUser(unknown);  // nothing happens
    engine_->RemoveUser(upper);
    engine_->GetUserCount(&count);
    EXPECT_EQ(count, 1);
    // UnInitialize forgets the users.
    engine_->UnInitialize();
    engine_->GetUserCount(&count);
    EXPECT_EQ(count, 0);
    SysFreeString(upper);
    SysFreeString(lower);
    SysFreeString(unknown);
}

TEST_F(BrennicEngineTest, InitializeOnAPortInUseFailsWith216) {
    kiv::test::UdpPeer holder;
    VARIANT_BOOL ok = 1;
    BSTR ip = kiv::Utf8ToBstr("127.0.0.1");
    engine_->Initialize(nullptr, ip, holder.Port(), nullptr, kiv::test::kEngineRtpPorts, &ok);
    SysFreeString(ip);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(LastError(), 216);
}

}  // namespace
