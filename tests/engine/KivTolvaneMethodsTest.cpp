// Every method of IKivTolvane, called by a host through the object created by
// class identifier: the request reaches its core operation on the engine
// thread with the arguments in order, the result comes back, and a failure is
// kept for GetKivErrorCode and reported by OnKivErrorLog after the method has
// returned, under the method's name.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/engine/EngineFixture.h"

namespace {

using kiv::test::Args;
using kiv::test::CoreCall;
using kiv::test::EngineTest;

struct MethodCase {
    const char* method;
    const char* core_op;    // the operation that the request reaches
    const char* core_args;  // "$i": the method's i-th argument; anything else literally
    const char* report;     // FuncName of OnKivErrorLog; "" when the method reports nothing
    const char* fails_as;   // Result on failure; "" for no Result, "-" for a count
};

// The methods that send a request to the engine core (the eight that send
// none and the four Trvs...Next steps are tested on their own below).
const MethodCase kMethods[] = {
    {"Initialize", "Initialize", "$0,$1,$2,$3,$4", "Initialize", "0"},
    {"UnInitialize", "UnInitialize", "", "", ""},
    {"AddUser", "AddUser", "$0,$1,$2", "AddUser", "0"},
    {"RemoveUser", "RemoveUser", "$0", "", ""},
    {"AcceptRegister", "AcceptRegister", "$0", "AcceptRegister", "0"},
    {"RejectRegister", "RejectRegister", "$0,$1,$2", "RejectRegister", "0"},
    {"AuthRegister", "AuthRegister", "$0", "AuthRegister", "0"},
    {"AddLine", "AddLine", "$0,$1,$2,$3,$4,$5,$6,$7,$8", "AddLine", "0"},
    {"RemoveLine", "RemoveLine", "$0", "", ""},
    {"RegisterLine", "RegisterLine", "$0,$1", "RegisterLine", "0"},
    {"UnRegisterLine", "UnRegisterLine", "$0", "UnRegisterLine", "0"},
    {"AddDirectProxySIP", "AddDirectProxySIP", "$0,$1,$2,$3,$4,$5,$6", "AddDirectProxySIP", "0"},
    {"RemoveDirectProxySIP", "RemoveDirectProxySIP", "$0", "", ""},
    {"AcceptCallSession", "AcceptCallSession", "$0,$1,$2,$3,$4,$5,$6", "AcceptCallSession", "0"},
    {"RejectCallSession", "RejectCallSession", "$0,$1,$2", "RejectCallSession", "0"},
    {"CloseCallSession", "CloseCallSession", "$0,2009", "CloseCallSession", "0"},
    {"DialCallSession", "DialCallSession", "$0,$1,$2,$3,$4,$5", "DialCallSession", "-1"},
    {"AcceptTransferBlind", "AcceptTransferBlind", "$0,$1,$2,$3,$4,$5,$6", "AcceptTransferBlind",
     "0"},
    {"AcceptTransferConsult", "AcceptTransferConsult", "$0,$1", "AcceptTransferConsult", "0"},
    {"RejectTransfer", "RejectTransfer", "$0", "", ""},
    {"PlayWaveStartToCallSession", "PlayWaveStartToCallSession", "$0,$1,$2,$3,$4",
     "PlayWaveStartToCallSession", "0"},
    {"PlayWaveStopToCallSession", "PlayWaveStopToCallSession", "$0,$1,$2", "", ""},
    {"RecordWaveStartToCallSession", "RecordWaveStartToCallSession", "$0,$1,$2",
     "RecordWaveStartToCallSession", "0"},
    {"RecordWaveStopToCallSession", "RecordWaveStopToCallSession", "$0,$1", "", ""},
    {"RecordWavePauseToCallSession", "RecordWavePauseToCallSession", "$0,$1,$2",
     "RecordWavePauseToCallSession", "0"},
    {"LoadWaveFile", "LoadWaveFile", "$0,0,0", "LoadWaveFile", "-1"},
    {"UnLoadWaveFile", "UnLoadWaveFile", "$0", "", ""},
    {"LoadMusicHold", "LoadMusicHold", "$0,0,0", "LoadMusicHold", "0"},
    {"UnLoadMusicHold", "UnLoadMusicHold", "", "", ""},
    {"AcceptOnHoldRequest", "AcceptOnHoldRequest", "$0", "AcceptOnHoldRequest", "0"},
    {"AcceptOffHoldRequest", "AcceptOffHoldRequest", "$0", "AcceptOffHoldRequest", "0"},
    {"AcceptChatMessage", "AcceptChatMessage", "$0,$1,$2", "AcceptChatMessage", "0"},
    {"RejectChatMessage", "RejectChatMessage", "$0,$1,$2", "", ""},
    {"AcceptChatStatusSubscribe", "AcceptChatStatusSubscribe", "$0,$1,$2,$3,$4",
     "AcceptChatStatusSubscribe", "0"},
    {"RejectChatStatusSubscribe", "RejectChatStatusSubscribe", "$0,$1,$2", "", ""},
    {"OpenConferenceRoom", "OpenConferenceRoom", "$0", "OpenConferenceRoom", "0"},
    {"CloseConferenceRoom", "CloseConferenceRoom", "$0", "", ""},
    {"AddCallSessionToConferenceRoom", "AddCallSessionToConferenceRoom", "$0,$1,$2",
     "AddCallSessionToConferenceRoom", "0"},
    {"RemoveCallSessionFromConferenceRoom", "RemoveCallSessionFromConferenceRoom", "$0",
     "RemoveCallSessionFromConferenceRoom", "0"},
    {"PlayWaveStartToConferenceRoom", "PlayWaveStartToConferenceRoom", "$0,$1,$2,$3",
     "PlayWaveStartToConferenceRoom", "0"},
    {"PlayWaveStopToConferenceRoom", "PlayWaveStopToConferenceRoom", "$0,$1",
     "PlayWaveStopToConferenceRoom", "0"},
    {"RecordWaveStartToConferenceRoom", "RecordWaveStartToConferenceRoom", "$0,$1",
     "RecordWaveStartToConferenceRoom", "0"},
    {"RecordWaveStopToConferenceRoom", "RecordWaveStopToConferenceRoom", "$0",
     "RecordWaveStopToConferenceRoom", "0"},
    {"RecordWavePauseToConferenceRoom", "RecordWavePauseToConferenceRoom", "$0,$1",
     "RecordWavePauseToConferenceRoom", "0"},
    {"VoiceSessionLost", "VoiceSessionLost", "$0,$1", "VoiceSessionLost", "0"},
    {"StartNerlowTick", "StartNerlowTick", "$0,$1", "StartNerlowTick", "0"},
    {"StopNerlowTick", "StopNerlowTick", "$0", "StopNerlowTick", "0"},
    {"SetUserAgentName", "SetUserAgentName", "$0", "SetUserAgentName", "0"},
    {"GetUserAgentName", "GetUserAgentName", "", "GetUserAgentName", "\"\""},
    {"SetSessionNameSDP", "SetSessionNameSDP", "$0", "SetSessionNameSDP", "0"},
    {"GetSessionNameSDP", "GetSessionNameSDP", "", "GetSessionNameSDP", "\"\""},
    {"SendDTMFCallSession", "SendDTMFCallSession", "$0,$1,$2,$3", "SendDTMFCallSession", "0"},
    {"DetectDigitDTMF", "DetectDigitDTMF", "$0,$1,$2,$3,$4", "DetectDTMFCallSession", "0"},
    {"DialToneToCallSession", "DialToneToCallSession", "$0,$1,$2", "DialToneToCallSession", "0"},
    {"DiagnosticLogSIP", "DiagnosticLogSIP", "$0,$1", "DiagnosticLogSIP", "0"},
    {"SendInfoVM", "SendInfoVM", "$0,$1,$2,$3", "SendInfoVM", "-1"},
    {"SplitCallSession", "SplitCallSession", "$0,$1", "SplitCallSession", "-1"},
    {"RegisterUserExpiry", "RegisterUserExpiry", "$0", "RegisterUserExpiry", "0"},
    {"CallSessionSendStatusResponse", "CallSessionSendStatusResponse", "$0,$1,$2,$3",
     "CallSessionSendStatusResponse", "0"},
    {"CallSessionDetectAMD", "CallSessionDetectAMD", "$0,$1,$2,$3,$4,$5", "CallSessionDetectAMD",
     "0"},
    {"AddCustomHeader", "AddCustomHeader", "$0,$1,$2", "AddCustomHeader", "0"},
    {"RemoveCustomHeader", "RemoveCustomHeader", "$0,$1", "RemoveCustomHeader", "0"},
    {"RemoveCustomHeaderAll", "RemoveCustomHeaderAll", "$0", "RemoveCustomHeaderAll", "0"},
    {"GetUserAgentNameCall", "GetUserAgentNameCall", "$0,$1", "GetUserAgentNameCall", "\"\""},
    {"GetCallSessionTxCodec", "GetCallSessionCodecNo", "$0,$1,1", "GetCallSessionCodecNo", "-1"},
    {"GetCallSessionRxCodec", "GetCallSessionCodecNo", "$0,$1,0", "GetCallSessionCodecNo", "-1"},
    {"BusyLampSubscribeAccept", "BusyLampSubscribeAccept", "$0,$1,$2", "BusyLampSubscribeAccept",
     "0"},
    {"BusyLampSubscribeReject", "BusyLampSubscribeReject", "$0,$1,$2", "BusyLampSubscribeReject",
     "0"},
    {"LoadWavePCM", "LoadWaveFile", ",$0,$1", "LoadWaveFile", "-1"},
    {"SetUserData", "SetUserData", "$0,$1", "SetUserData", "0"},
    {"GetUserData", "GetUserData", "$0", "GetUserData", "0"},
    {"SetLineData", "SetLineData", "$0,$1", "SetLineData", "0"},
    {"GetLineData", "GetLineData", "$0", "GetLineData", "0"},
    {"SetDirectProxyData", "SetDirectProxyData", "$0,$1", "SetDirectProxyData", "0"},
    {"GetDirectProxyData", "GetDirectProxyData", "$0", "GetDirectProxyData", "0"},
    {"TrvsUserStart", "TrvsUserStart", "", "", "0"},
    {"TrvsLineStart", "TrvsLineStart", "", "", "0"},
    {"TrvsDirectProxyStart", "TrvsDirectProxyStart", "", "", "0"},
    {"GetUserCount", "GetUserCount", "", "", "-"},
    {"GetLineCount", "GetLineCount", "", "", "-"},
    {"GetDirectProxyCount", "GetDirectProxyCount", "", "", "-"},
    {"CustomListOpen", "CustomListOpen", "$0", "", "-1"},
    {"CustomListClose", "CustomListClose", "$0", "", "0"},
    {"CustomListAddData", "CustomListAddData", "$0,$1,$2", "", "0"},
    {"CustomListRemoveData", "CustomListRemoveData", "$0,$1", "", "0"},
    {"CustomListFindData", "CustomListFindData", "$0,$1", "", "0"},
    {"CustomListCount", "CustomListCount", "$0", "", "-1"},
    {"CustomListTrvsStart", "CustomListTrvsStart", "$0", "", "0"},
    {"CustomListTrvsNext", "CustomListTrvsNext", "$0", "", "0"},
    {"GetCallSessionHeaderCallId", "GetCallSessionHeaderCallId", "$0,$1", "", "\"\""},
    {"SetConferenceRoomData", "SetConferenceRoomData", "$0,$1", "SetConferenceRoomData", "0"},
    {"GetConferenceRoomData", "GetConferenceRoomData", "$0", "GetConferenceRoomData", "0"},
    {"TrvsConferenceRoomStart", "TrvsConferenceRoomStart", "", "", "0"},
    {"GetConferenceRoomCount", "GetConferenceRoomCount", "", "", "-"},
    {"CustomListReset", "CustomListReset", "$0", "", "0"},
    {"SetListenPortRangeRTP", "SetListenPortRangeRTP", "$0,$1", "SetListenPortRangeRTP", "0"},
    {"SendChatMessageText", "SendChatMessageText", "1,0,$0,$1,$2,$3,$4", "SendChatMessageText",
     "-1"},
    {"CallSessionMuteVoice", "CallSessionMuteVoice", "$0,$1,$2,$3", "", "0"},
    {"VideoCOMM", "VideoCOMM", "$0", "", "0"},
    {"PlayWaveSetVolumeToCallSession", "PlayWaveSetVolumeToCallSession", "$0,$1,$2,$3",
     "PlayWaveSetVolumeToCallSession", "0"},
    {"AddRingGroup", "AddRingGroup", "$0", "AddRingGroup", "0"},
    {"RemoveRingGroup", "RemoveRingGroup", "$0", "", ""},
    {"AddRingGroupAgent", "AddRingGroupAgent", "$0,$1", "AddRingGroupAgent", "0"},
    {"RemoveRingGroupAgent", "RemoveRingGroupAgent", "$0,$1", "", ""},
    {"SetRingGroupProcessMode", "SetRingGroupProcessMode", "$0,$1,$2", "SetRingGroupProcessMode",
     "0"},
    {"SetRingGroupAgentPriority", "SetRingGroupAgentPriority", "$0,$1,$2",
     "SetRingGroupAgentPriority", "0"},
    {"AddCallSessionToRingGroup", "AddCallSessionToRingGroup", "$3,$1,$2,$0",
     "AddCallSessionToRingGroup", "0"},
    {"AddCallPickUpGroup", "AddCallPickUpGroup", "$0", "AddCallPickUpGroup", "0"},
    {"RemoveCallPickUpGroup", "RemoveCallPickUpGroup", "$0", "", ""},
    {"AddCallPickUpGroupMember", "AddCallPickUpGroupMember", "$0,$1", "AddCallPickUpGroupMember",
     "0"},
    {"RemoveCallPickUpGroupMember", "RemoveCallPickUpGroupMember", "$0,$1", "", ""},
    {"PickUpCall", "PickUpCall", "$0,$1", "PickUpCall", "0"},
    {"ParkCallSession", "ParkCallSession", "$0,$1,$2", "ParkCallSession", "0"},
    {"ConnectToParkedCallSession", "ConnectToParkedCallSession", "$0,$1,$2",
     "ConnectToParkedCallSession", "0"},
    {"AddQueue", "AddQueue", "$0", "AddQueue", "0"},
    {"RemoveQueue", "RemoveQueue", "$0", "", ""},
    {"AddQueueAgent", "AddQueueAgent", "$0,$1", "AddQueueAgent", "0"},
    {"RemoveQueueAgent", "RemoveQueueAgent", "$0,$1", "", ""},
    {"SetQueueAgentPriority", "SetQueueAgentPriority", "$0,$1,$2", "SetQueueAgentPriority", "0"},
    {"SetQueueProcessMode", "SetQueueProcessMode", "$0,$1,$2", "SetQueueProcessMode", "0"},
    {"AddCallSessionToQueue", "AddCallSessionToQueue", "$0,$2,$1,$3,$4", "AddCallSessionToQueue",
     "0"},
    {"AddStealthListener", "AddStealthListener", "$0,$1,$2,$3", "AddStealthListener", "0"},
    {"MoveCall", "MoveCall", "$0,$1,$2", "MoveCall", "0"},
    {"PlayWaveSetVolumeToConferenceRoom", "PlayWaveSetVolumeToConferenceRoom", "$0,$1,$2",
     "PlayWaveSetVolumeToConferenceRoom", "0"},
    {"PlayWaveSetModeTypeToCallSession", "PlayWaveSetModeTypeToCallSession", "$0,$1,$2",
     "PlayWaveSetModeTypeToCallSession", "0"},
    {"SendReqTransferCallBlind", "SendReqTransferCallBlind", "$0,$1,$2", "SendReqTransferCallBlind",
     "0"},
    {"SendReqTransferCallConsult", "SendReqTransferCallConsult", "$0,$1,$2,$3",
     "SendReqTransferCallConsult", "0"},
    {"BusyLampSendStatus", "BusyLampSendStatus", "$0,$1,$2", "BusyLampSendStatus", "0"},
    {"ConnectToServerREC", "ConnectToServerREC", "$0,$1,$2,$3,$4,$5,$6,$7", "ConnectToServerREC",
     "0"},
    {"SetExtDataREC", "SetExtDataREC", "$0,$1,$2", "SetExtDataREC", "0"},
    {"AdjustCallSessionVoiceType", "AdjustCallSessionVoiceType", "$0,$1,$2",
     "AdjustCallSessionVoiceType", "0"},
    {"GetCallSessionPeerType", "GetCallSessionPeer", "$0,$1", "GetCallSessionPeerType", "-1"},
    {"GetCallSessionPeerName", "GetCallSessionPeer", "$0,$1", "GetCallSessionPeerType", "\"\""},
    {"RemoveCallSessionFromRingGroup", "RemoveCallSessionFromRingGroup", "$0",
     "RemoveCallSessionFromRingGroup", "0"},
    {"AddNetworkRouteSIP", "AddNetworkRouteSIP", "$0,$1", "AddNetworkRouteSIP", "0"},
    {"AddNetworkRouteRTP", "AddNetworkRouteRTP", "$0,$1", "AddNetworkRouteRTP", "0"},
    {"RemoveCallSessionFromQueue", "RemoveCallSessionFromQueue", "$0", "RemoveCallSessionFromQueue",
     "0"},
    {"SetQueueAgentStatus", "SetQueueAgentStatus", "$0,$1,$2", "SetQueueAgentStatus", "0"},
    {"RefreshCallSession", "RefreshCallSession", "$0,$1,$2,$3,,,$4", "RefreshCallSession", "0"},
    {"GetCallCount", "GetCallCount", "", "", "-"},
    {"SendNotifyMsgSIP", "SendNotifyMsgSIP", "$0,$1,$2,$3", "SendNotifyMsgSIP", "-1"},
};

// Texts of a few codes of the error table, used as scripted failures.
const std::pair<LONG, const char*> kCodes[] = {
    {222, "Provided SessionId does not exist"},
    {230, "Provided line already exist"},
    {247, "One of the provided parameter(s) value is not correct"},
    {253, "Provided Id or value does not exist"},
    {229, "Error to create SIP response"},
};

// The argument of each parameter type, and the text the core records for it.
VARIANT ArgFor(VARTYPE type, size_t i, std::string& text) {
    switch (type) {
        case VT_BSTR:
            text = "arg" + std::to_string(i) + "-Grüße";
            return kiv::test::StrArg(text);
        case VT_I4:
            text = std::to_string(100 + i);
            return kiv::test::I4Arg(static_cast<LONG>(100 + i));
        case VT_I8:
            text = std::to_string((int64_t{1} << 40) + static_cast<int64_t>(i));
            return kiv::test::I8Arg((int64_t{1} << 40) + static_cast<int64_t>(i));
        default:  // VT_BOOL: VARIANT_TRUE reaches the engine as -1
            text = "-1";
            return kiv::test::BoolArg(VARIANT_TRUE);
    }
}

Args Expand(const std::string& pattern, const Args& given) {
    Args out;
    if (pattern.empty()) return out;
    std::stringstream in(pattern);
    std::string item;
    while (std::getline(in, item, ',')) {
        out.push_back(!item.empty() && item[0] == '$' ? given.at(std::stoul(item.substr(1)))
                                                      : item);
    }
    if (pattern.back() == ',') out.push_back("");
    return out;
}

std::string ResultText(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY:
            return "";
        case VT_BOOL:
            return std::to_string(v.boolVal);
        case VT_I4:
            return std::to_string(v.lVal);
        case VT_I8:
            return std::to_string(v.llVal);
        case VT_BSTR:
            return "\"" + kiv::BstrToUtf8(v.bstrVal) + "\"";
        default:
            return "(vt " + std::to_string(v.vt) + ")";
    }
}

class MethodTableTest : public EngineTest {
  protected:
    // Calls the method with fresh arguments; returns the texts of its arguments.
    HRESULT Call(const KivMemberInfo& info, VARIANT* result, Args& given) {
        std::vector<VARIANT> args;
        given.clear();
        for (size_t i = 0; i < info.param_count; ++i) {
            std::string text;
            args.push_back(ArgFor(info.params[i], i, text));
            given.push_back(text);
        }
        return Invoke(info.dispid, std::move(args), result);
    }
    // A fresh engine state for each case: initialized, no calls recorded.
    void Fresh() {
        script_->Reset();
        Start();
        kiv::test::PumpAll();
        sink_->events.clear();
        script_->Reset();
    }
    std::vector<CoreCall> CallsBut(const std::string& skipped) {
        std::vector<CoreCall> out;
        for (CoreCall& c : script_->Calls()) {
            if (c.op != skipped) out.push_back(std::move(c));
        }
        return out;
    }
};

TEST_F(MethodTableTest, EveryRequestReachesItsCoreOperationAndReportsFailures) {
    std::set<std::string> covered;
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.method);
        covered.insert(c.method);
        const KivMemberInfo* info = kiv::FindMember(kKivTolvaneMethods, c.method);
        ASSERT_NE(info, nullptr);
        const std::string op = c.core_op;
        const bool is_initialize = op == "Initialize";

        // Success: the answer of the core comes back as Result.
        Fresh();
        std::string expected;
        switch (info->result) {
            case VT_BOOL:
                expected = "1";
                break;
            case VT_I4:
                script_->SetResult(op, 4000 + info->dispid);
                expected = std::to_string(4000 + info->dispid);
                break;
            case VT_I8:
                script_->SetResult(op, (int64_t{1} << 41) + info->dispid);
                expected = std::to_string((int64_t{1} << 41) + info->dispid);
                break;
            case VT_BSTR:
                script_->SetText(op, "text-" + std::to_string(info->dispid) + "-ü");
                expected = "\"text-" + std::to_string(info->dispid) + "-ü\"";
                break;
            default:
                break;
        }
        const LONG error_before = LastError();
        VARIANT result;
        VariantInit(&result);
        Args given;
        ASSERT_EQ(Call(*info, &result, given), S_OK);
        EXPECT_EQ(ResultText(result), expected);
        VariantClear(&result);
        // A dialled or split session is announced before the method returns.
        const std::map<std::string, std::string> announces = {{"DialCallSession", "1002"},
                                                              {"SplitCallSession", "1003"}};
        if (auto a = announces.find(c.method); a != announces.end()) {
            ASSERT_EQ(sink_->events.size(), 1u);
            EXPECT_EQ(sink_->events[0].dispid, DISPID_OnCallSessionCreated);
            EXPECT_EQ(sink_->events[0].args, (Args{expected, a->second}));
            sink_->events.clear();
        }
        auto calls = CallsBut(is_initialize ? "UnInitialize" : "");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, op);
        EXPECT_EQ(calls[0].args, Expand(c.core_args, given));
        EXPECT_TRUE(calls[0].on_engine_thread);
        kiv::test::PumpAll();
        EXPECT_TRUE(sink_->events.empty());
        EXPECT_EQ(LastError(), error_before);

        // Failure.
        if (std::string(c.fails_as) == "-") continue;  // a count does not fail
        Fresh();
        const auto& [code, text] = kCodes[info->dispid % std::size(kCodes)];
        script_->SetFailure(op, code);
        const LONG before = LastError();
        ASSERT_EQ(Call(*info, &result, given), S_OK);  // never a failing HRESULT
        EXPECT_EQ(ResultText(result), c.fails_as);
        VariantClear(&result);
        if (*c.report) {
            // Initialize delivers its report before it returns; every other
            // method only afterwards, from the message loop.
            EXPECT_EQ(sink_->events.size(), is_initialize ? 1u : 0u);
            EXPECT_EQ(LastError(), code);
            EXPECT_TRUE(kiv::test::PumpFor([&] { return !sink_->events.empty(); }));
            kiv::test::PumpAll();
            ASSERT_EQ(sink_->events.size(), 1u);
            EXPECT_EQ(sink_->events[0].dispid, DISPID_OnKivErrorLog);
            // A wave that did not load from its file names the file.
            const bool wave_file =
                std::string(c.method) == "LoadWaveFile" || std::string(c.method) == "LoadMusicHold";
            const std::string reported =
                wave_file ? text + std::string(" (") + given[0] + ")" : text;
            EXPECT_EQ(sink_->events[0].args, (Args{c.report, std::to_string(code), reported}));
            EXPECT_EQ(CallsOf("GetKivErrorCode").size(), 1u);
        } else {
            kiv::test::PumpAll();
            EXPECT_TRUE(sink_->events.empty());
            EXPECT_EQ(LastError(), before);
        }
    }
    EXPECT_EQ(covered.size(), std::size(kMethods));
}

// The eight methods the object or the facade answers without a request.
TEST_F(MethodTableTest, MethodsWithoutRequestNeverReachTheEngine) {
    Start();
    script_->Reset();
    LONG code = -1;
    EXPECT_EQ(engine_->GetKivErrorCode(&code), S_OK);
    EXPECT_EQ(code, 0);
    BSTR text = nullptr;
    EXPECT_EQ(engine_->GetVersionFile(&text), S_OK);
    EXPECT_EQ(kiv::BstrToUtf8(text), "5.6.5.8");
    SysFreeString(text);
    EXPECT_EQ(engine_->GetVersionSDK(&text), S_OK);
    EXPECT_EQ(kiv::BstrToUtf8(text), "5.8");
    SysFreeString(text);
    VARIANT_BOOL ok = 0;
    EXPECT_EQ(engine_->TrvsCallSessionStart(&ok), S_OK);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(engine_->SetCallSessionData(77, int64_t{1} << 50, &ok), S_OK);
    EXPECT_EQ(ok, 1);
    LONGLONG value = 0;
    EXPECT_EQ(engine_->GetCallSessionData(77, &value), S_OK);
    EXPECT_EQ(value, int64_t{1} << 50);
    LONG count = 0;
    EXPECT_EQ(engine_->GetCallSessionCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(engine_->TrvsCallSessionStart(&ok), S_OK);
    EXPECT_EQ(ok, 1);
    LONG id = 0;
    EXPECT_EQ(engine_->TrvsCallSessionNext(&id), S_OK);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(engine_->TrvsCallSessionNext(&id), S_OK);
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(script_->Calls().empty());
    // An unknown session: 0, kept as 253 and reported.
    EXPECT_EQ(engine_->GetCallSessionData(78, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(LastError(), 253);
    EXPECT_TRUE(kiv::test::PumpFor([&] { return sink_->events.size() == 1; }));
    EXPECT_EQ(sink_->events[0].args,
              (Args{"GetCallSessionData", "253", "Provided Id or value does not exist"}));
    EXPECT_TRUE(script_->Calls().empty());
}

TEST_F(MethodTableTest, TraversalStepsHandOutTheEnginesNames) {
    Start();
    const std::pair<const char*, HRESULT (IKivTolvane::*)(BSTR*)> next[] = {
        {"TrvsUserStart", &IKivTolvane::TrvsUserNext},
        {"TrvsLineStart", &IKivTolvane::TrvsLineNext},
        {"TrvsDirectProxyStart", &IKivTolvane::TrvsDirectProxyNext},
        {"TrvsConferenceRoomStart", &IKivTolvane::TrvsConferenceRoomNext},
    };
    const std::map<std::string, HRESULT (IKivTolvane::*)(VARIANT_BOOL*)> start = {
        {"TrvsUserStart", &IKivTolvane::TrvsUserStart},
        {"TrvsLineStart", &IKivTolvane::TrvsLineStart},
        {"TrvsDirectProxyStart", &IKivTolvane::TrvsDirectProxyStart},
        {"TrvsConferenceRoomStart", &IKivTolvane::TrvsConferenceRoomStart},
    };
    for (const auto& [op, step] : next) {
        SCOPED_TRACE(op);
        script_->SetNames(op, {std::string(op) + "-1", "Zoë"});
        VARIANT_BOOL ok = 0;
        ASSERT_EQ((engine_.Get()->*start.at(op))(&ok), S_OK);
        EXPECT_EQ(ok, 1);
        Args names;
        for (int i = 0; i < 3; ++i) {
            BSTR name = nullptr;
            ASSERT_EQ((engine_.Get()->*step)(&name), S_OK);
            ASSERT_NE(name, nullptr);  // empty, never null
            names.push_back(kiv::BstrToUtf8(name));
            SysFreeString(name);
        }
        EXPECT_EQ(names, (Args{std::string(op) + "-1", "Zoë", ""}));
    }
    // After UnInitialize every list is empty until the next start.
    engine_->TrvsUserStart(nullptr);
    VARIANT_BOOL ok = 0;
    engine_->TrvsUserStart(&ok);
    engine_->UnInitialize();
    BSTR name = nullptr;
    engine_->TrvsUserNext(&name);
    EXPECT_EQ(kiv::BstrToUtf8(name), "");
    SysFreeString(name);
}

}  // namespace
