// Brennic: the engine's public interface.
//
// A host creates the engine in its own process by class identifier,
//
//     ComPtr<IKivTolvane> engine;
//     CoCreateInstance(CLSID_KivTolvane, nullptr, CLSCTX_INPROC_SERVER, IID_IKivTolvane,
//                      engine.ReleaseAndGetVoidAddress());
//
// finds the connection point of DIID__IKivTolvaneEvents through
// IConnectionPointContainer and advises its sink there. Every request is a
// method of IKivTolvane; every notification reaches the sink as IDispatch::Invoke
// with the event's DISPID and its arguments last-first. Events are delivered on
// the thread that called Initialize, from that thread's message loop
// (kiv/message_queue.h).
//
// The two tables below are the type library of the engine: KIV_TOLVANE_METHODS
// lists the methods of IKivTolvane in DISPID order (the order of its virtual
// table after IDispatch), KIV_TOLVANE_EVENTS the events of _IKivTolvaneEvents.
// Parameter types: BSTR a string, LONG a 32-bit integer (I4), LONGLONG a 64-bit
// integer (I8), VARIANT_BOOL a boolean (BOOL). A method's last parameter, when
// it is a pointer, is its Result. The engine's IDispatch answers GetIDsOfNames
// and Invoke from these same tables.
#pragma once

#include <array>
#include <cstddef>

#include "kiv/automation.h"

// ---------------------------------------------------------------------------
// Identifiers

// {F28B6723-33A4-46A7-9D93-97945213D12A}
inline constexpr CLSID CLSID_KivTolvane = {
    0xF28B6723, 0x33A4, 0x46A7, {0x9D, 0x93, 0x97, 0x94, 0x52, 0x13, 0xD1, 0x2A}};
// {69B38551-711F-47DF-8395-77586F1DC6C8}
inline constexpr IID IID_IKivTolvane = {
    0x69B38551, 0x711F, 0x47DF, {0x83, 0x95, 0x77, 0x58, 0x6F, 0x1D, 0xC6, 0xC8}};
// {6BB53B4E-89C7-4558-A589-1F1361D8915C}
inline constexpr IID DIID__IKivTolvaneEvents = {
    0x6BB53B4E, 0x89C7, 0x4558, {0xA5, 0x89, 0x1F, 0x13, 0x61, 0xD8, 0x91, 0x5C}};
// {F2792F8D-7EC0-4B0A-8918-10F350944138}, version 1.0
inline constexpr GUID LIBID_BrennicLib = {
    0xF2792F8D, 0x7EC0, 0x4B0A, {0x89, 0x18, 0x10, 0xF3, 0x50, 0x94, 0x41, 0x38}};

// IClassFactory::CreateInstance of CLSID_KivTolvane while another KivTolvane
// object of the process is still alive: the engine runs one object per process.
inline constexpr HRESULT KIV_E_ENGINE_IN_USE = MakeHresult(0x8004A001u);

// ---------------------------------------------------------------------------
// IKivTolvane: 153 methods, DISPIDs 2 to 154. Every method returns S_OK; a
// failure travels in Result (0, -1, an empty string or 0), in GetKivErrorCode
// and in the event OnKivErrorLog. A BOOL Result is 1 for success, not
// VARIANT_TRUE. [in] strings stay the caller's; a returned string becomes the
// caller's, who frees it with SysFreeString.

// clang-format off
#define KIV_TOLVANE_METHODS(X)                                                                     \
    X(2, Initialize, (BSTR DomainRealm, BSTR SIPListenIP, LONG SIPListenPort, BSTR RTPListenIP,    \
        LONG RTPListenPort, VARIANT_BOOL* Result))                                                 \
    X(3, UnInitialize, ())                                                                         \
    X(4, AddUser, (BSTR UserName, BSTR Password, BSTR CodecList, VARIANT_BOOL* Result))            \
    X(5, RemoveUser, (BSTR UserName))                                                              \
    X(6, AcceptRegister, (LONG RegId, VARIANT_BOOL* Result))                                       \
    X(7, RejectRegister, (LONG RegId, LONG StatusCode, BSTR ReasonPhrase, VARIANT_BOOL* Result))   \
    X(8, AuthRegister, (LONG RegId, VARIANT_BOOL* Result))                                         \
    X(9, AddLine, (BSTR LineName, BSTR DisplayName, BSTR UserName, BSTR AuthUser, BSTR AuthPwd,    \
        BSTR DomainRealm, BSTR ProxySIP, BSTR OutboundProxySIP, BSTR CodecList,                    \
        VARIANT_BOOL* Result))                                                                     \
    X(10, RemoveLine, (BSTR LineName))                                                             \
    X(11, RegisterLine, (BSTR LineName, LONG Expire, VARIANT_BOOL* Result))                        \
    X(12, UnRegisterLine, (BSTR LineName, VARIANT_BOOL* Result))                                   \
    X(13, AddDirectProxySIP, (BSTR ProxyName, BSTR AuthLogin, BSTR AuthPwd, BSTR DomainRealm,      \
        BSTR ProxyIP, LONG ProxyPort, BSTR CodecList, VARIANT_BOOL* Result))                       \
    X(14, RemoveDirectProxySIP, (BSTR ProxyName))                                                  \
    X(15, AcceptCallSession, (LONG SessionId, BSTR CallerName, BSTR CallerId, BSTR DialNo,         \
        LONG ToPeerType, BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result))                     \
    X(16, RejectCallSession, (LONG SessionId, LONG StatusCode, BSTR ReasonPhrase,                  \
        VARIANT_BOOL* Result))                                                                     \
    X(17, CloseCallSession, (LONG SessionId, VARIANT_BOOL* Result))                                \
    X(18, DialCallSession, (BSTR CallerName, BSTR CallerId, BSTR DialNo, LONG ToPeerType,          \
        BSTR ToPeerName, LONG Timeout, LONG* Result))                                              \
    X(19, AcceptTransferBlind, (LONG TransfererSessionId, BSTR CallerName, BSTR CallerId,          \
        BSTR TransferTo, LONG ToPeerType, BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result))    \
    X(20, AcceptTransferConsult, (LONG TransfererSessionId, LONG TransferToSessionId,              \
        VARIANT_BOOL* Result))                                                                     \
    X(21, RejectTransfer, (LONG SessionId))                                                        \
    X(22, PlayWaveStartToCallSession, (LONG SessionId, LONG ChannelId, LONG WaveId,                \
        VARIANT_BOOL LoopPlay, LONG PlayPos, VARIANT_BOOL* Result))                                \
    X(23, PlayWaveStopToCallSession, (LONG SessionId, LONG ChannelId, LONG WaveId))                \
    X(24, RecordWaveStartToCallSession, (LONG SessionId, LONG ChannelId, BSTR FileName,            \
        VARIANT_BOOL* Result))                                                                     \
    X(25, RecordWaveStopToCallSession, (LONG SessionId, LONG ChannelId))                           \
    X(26, RecordWavePauseToCallSession, (LONG SessionId, LONG ChannelId, VARIANT_BOOL Enable,      \
        VARIANT_BOOL* Result))                                                                     \
    X(27, LoadWaveFile, (BSTR FileName, LONG* Result))                                             \
    X(28, UnLoadWaveFile, (LONG WaveId))                                                           \
    X(29, LoadMusicHold, (BSTR FileName, VARIANT_BOOL* Result))                                    \
    X(30, UnLoadMusicHold, ())                                                                     \
    X(31, AcceptOnHoldRequest, (LONG SessionId, VARIANT_BOOL* Result))                             \
    X(32, AcceptOffHoldRequest, (LONG SessionId, VARIANT_BOOL* Result))                            \
    X(33, AcceptChatMessage, (LONG ChatMsgId, LONG ToPeerType, BSTR ToPeerName,                    \
        VARIANT_BOOL* Result))                                                                     \
    X(34, RejectChatMessage, (LONG ChatMsgId, LONG StatusCode, BSTR ReasonPhrase))                 \
    X(35, AcceptChatStatusSubscribe, (LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo, LONG ToPeerType,   \
        BSTR ToPeerName, VARIANT_BOOL* Result))                                                    \
    X(36, RejectChatStatusSubscribe, (LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo))                   \
    X(37, OpenConferenceRoom, (BSTR RoomName, VARIANT_BOOL* Result))                               \
    X(38, CloseConferenceRoom, (BSTR RoomName))                                                    \
    X(39, AddCallSessionToConferenceRoom, (BSTR RoomName, LONG SessionId, LONG VoiceTypeId,        \
        VARIANT_BOOL* Result))                                                                     \
    X(40, RemoveCallSessionFromConferenceRoom, (LONG SessionId, VARIANT_BOOL* Result))             \
    X(41, PlayWaveStartToConferenceRoom, (BSTR RoomName, LONG WaveId, VARIANT_BOOL LoopPlay,       \
        LONG PlayPos, VARIANT_BOOL* Result))                                                       \
    X(42, PlayWaveStopToConferenceRoom, (BSTR RoomName, LONG WaveId, VARIANT_BOOL* Result))        \
    X(43, RecordWaveStartToConferenceRoom, (BSTR RoomName, BSTR FileName, VARIANT_BOOL* Result))   \
    X(44, RecordWaveStopToConferenceRoom, (BSTR RoomName, VARIANT_BOOL* Result))                   \
    X(45, RecordWavePauseToConferenceRoom, (BSTR RoomName, VARIANT_BOOL Enable,                    \
        VARIANT_BOOL* Result))                                                                     \
    X(46, VoiceSessionLost, (VARIANT_BOOL Enable, LONG Timeout, VARIANT_BOOL* Result))             \
    X(47, StartNerlowTick, (LONG TickId, LONG Elapse, VARIANT_BOOL* Result))                       \
    X(48, StopNerlowTick, (LONG TickId, VARIANT_BOOL* Result))                                     \
    X(49, SetUserAgentName, (BSTR Name, VARIANT_BOOL* Result))                                     \
    X(50, GetUserAgentName, (BSTR* Result))                                                        \
    X(51, SetSessionNameSDP, (BSTR Name, VARIANT_BOOL* Result))                                    \
    X(52, GetSessionNameSDP, (BSTR* Result))                                                       \
    X(53, SendDTMFCallSession, (LONG SessionId, LONG ChannelId, LONG TypeDTMF, LONG Digit,         \
        VARIANT_BOOL* Result))                                                                     \
    X(54, DetectDigitDTMF, (LONG SessionId, LONG ChannelId, LONG TypeDTMF, VARIANT_BOOL Enable,    \
        LONG MilliSecTimeout, VARIANT_BOOL* Result))                                               \
    X(55, GetKivErrorCode, (LONG* Result))                                                         \
    X(56, DialToneToCallSession, (VARIANT_BOOL Enable, LONG SessionId, LONG WaveId,                \
        VARIANT_BOOL* Result))                                                                     \
    X(57, DiagnosticLogSIP, (VARIANT_BOOL Inbound, VARIANT_BOOL Outbound, VARIANT_BOOL* Result))   \
    X(58, SendInfoVM, (BSTR UserLogin, LONG NewMsgCount, LONG OldMsgCount,                         \
        VARIANT_BOOL MsgWaiting, LONG* Result))                                                    \
    X(59, SplitCallSession, (LONG SessionId, LONG ChannelId, LONG* Result))                        \
    X(60, RegisterUserExpiry, (LONG Expiry, VARIANT_BOOL* Result))                                 \
    X(61, CallSessionSendStatusResponse, (LONG SessionId, LONG StatusCode, BSTR ReasonPhrase,      \
        BSTR ContactURI, VARIANT_BOOL* Result))                                                    \
    X(62, CallSessionDetectAMD, (LONG SessionId, LONG ChannelId, VARIANT_BOOL Enable,              \
        LONG AnalysisTime, LONG SilenceTime, LONG SilenceCount, VARIANT_BOOL* Result))             \
    X(63, AddCustomHeader, (LONG ReqId, BSTR Name, BSTR Value, VARIANT_BOOL* Result))              \
    X(64, RemoveCustomHeader, (LONG ReqId, BSTR Name, VARIANT_BOOL* Result))                       \
    X(65, RemoveCustomHeaderAll, (LONG ReqId, VARIANT_BOOL* Result))                               \
    X(66, GetUserAgentNameCall, (LONG SessionId, LONG ChannelId, BSTR* Result))                    \
    X(67, GetCallSessionTxCodec, (LONG SessionId, LONG ChannelId, LONG* Result))                   \
    X(68, GetCallSessionRxCodec, (LONG SessionId, LONG ChannelId, LONG* Result))                   \
    X(69, BusyLampSubscribeAccept, (LONG SubscrbId, VARIANT_BOOL Authenticate, LONG Expires,       \
        VARIANT_BOOL* Result))                                                                     \
    X(70, BusyLampSubscribeReject, (LONG SubscrbId, LONG StatusCode, BSTR ReasonPhrase,            \
        VARIANT_BOOL* Result))                                                                     \
    X(71, LoadWavePCM, (LONGLONG DataPCM, LONG SizePCM, LONG TypePCM, LONG* Result))               \
    X(72, SetCallSessionData, (LONG SessionId, LONGLONG CustomData, VARIANT_BOOL* Result))         \
    X(73, GetCallSessionData, (LONG SessionId, LONGLONG* Result))                                  \
    X(74, SetUserData, (BSTR UserName, LONGLONG CustomData, VARIANT_BOOL* Result))                 \
    X(75, GetUserData, (BSTR UserName, LONGLONG* Result))                                          \
    X(76, SetLineData, (BSTR LineName, LONGLONG CustomData, VARIANT_BOOL* Result))                 \
    X(77, GetLineData, (BSTR LineName, LONGLONG* Result))                                          \
    X(78, SetDirectProxyData, (BSTR ProxyName, LONGLONG CustomData, VARIANT_BOOL* Result))         \
    X(79, GetDirectProxyData, (BSTR ProxyName, LONGLONG* Result))                                  \
    X(80, TrvsUserStart, (VARIANT_BOOL* Result))                                                   \
    X(81, TrvsUserNext, (BSTR* Result))                                                            \
    X(82, TrvsLineStart, (VARIANT_BOOL* Result))                                                   \
    X(83, TrvsLineNext, (BSTR* Result))                                                            \
    X(84, TrvsDirectProxyStart, (VARIANT_BOOL* Result))                                            \
    X(85, TrvsDirectProxyNext, (BSTR* Result))                                                     \
    X(86, TrvsCallSessionStart, (VARIANT_BOOL* Result))                                            \
    X(87, TrvsCallSessionNext, (LONG* Result))                                                     \
    X(88, GetUserCount, (LONG* Result))                                                            \
    X(89, GetLineCount, (LONG* Result))                                                            \
    X(90, GetDirectProxyCount, (LONG* Result))                                                     \
    X(91, GetCallSessionCount, (LONG* Result))                                                     \
    X(92, CustomListOpen, (LONG TableSize, LONG* Result))                                          \
    X(93, CustomListClose, (LONG ListId, VARIANT_BOOL* Result))                                    \
    X(94, CustomListAddData, (LONG ListId, BSTR Key, LONGLONG CustomData, VARIANT_BOOL* Result))   \
    X(95, CustomListRemoveData, (LONG ListId, BSTR Key, VARIANT_BOOL* Result))                     \
    X(96, CustomListFindData, (LONG ListId, BSTR Key, LONGLONG* Result))                           \
    X(97, CustomListCount, (LONG ListId, LONG* Result))                                            \
    X(98, CustomListTrvsStart, (LONG ListId, VARIANT_BOOL* Result))                                \
    X(99, CustomListTrvsNext, (LONG ListId, LONGLONG* Result))                                     \
    X(100, GetCallSessionHeaderCallId, (LONG SessionId, LONG ChannelId, BSTR* Result))             \
    X(101, SetConferenceRoomData, (BSTR RoomName, LONGLONG CustomData, VARIANT_BOOL* Result))      \
    X(102, GetConferenceRoomData, (BSTR RoomName, LONGLONG* Result))                               \
    X(103, TrvsConferenceRoomStart, (VARIANT_BOOL* Result))                                        \
    X(104, TrvsConferenceRoomNext, (BSTR* Result))                                                 \
    X(105, GetConferenceRoomCount, (LONG* Result))                                                 \
    X(106, CustomListReset, (LONG ListId, VARIANT_BOOL* Result))                                   \
    X(107, SetListenPortRangeRTP, (LONG ListenStartPort, LONG ListenEndPort,                       \
        VARIANT_BOOL* Result))                                                                     \
    X(108, SendChatMessageText, (BSTR MsgFrom, BSTR MsgTo, BSTR MsgText, LONG ToPeerType,          \
        BSTR ToPeerName, LONG* Result))                                                            \
    X(109, CallSessionMuteVoice, (LONG SessionId, LONG ChannelId, VARIANT_BOOL Listen,             \
        VARIANT_BOOL Speak, VARIANT_BOOL* Result))                                                 \
    X(110, VideoCOMM, (VARIANT_BOOL Enable, VARIANT_BOOL* Result))                                 \
    X(111, PlayWaveSetVolumeToCallSession, (LONG SessionId, LONG ChannelId, LONG WaveId,           \
        LONG Volume, VARIANT_BOOL* Result))                                                        \
    X(112, AddRingGroup, (BSTR GroupName, VARIANT_BOOL* Result))                                   \
    X(113, RemoveRingGroup, (BSTR GroupName))                                                      \
    X(114, AddRingGroupAgent, (BSTR GroupName, BSTR UserName, VARIANT_BOOL* Result))               \
    X(115, RemoveRingGroupAgent, (BSTR GroupName, BSTR UserName))                                  \
    X(116, SetRingGroupProcessMode, (BSTR GroupName, LONG ModeId, LONG ModeType,                   \
        VARIANT_BOOL* Result))                                                                     \
    X(117, SetRingGroupAgentPriority, (BSTR GroupName, BSTR UserName, LONG Priority,               \
        VARIANT_BOOL* Result))                                                                     \
    X(118, AddCallSessionToRingGroup, (BSTR GroupName, BSTR CallerName, BSTR CallerId,             \
        LONG SessionId, VARIANT_BOOL* Result))                                                     \
    X(119, AddCallPickUpGroup, (BSTR GroupName, VARIANT_BOOL* Result))                             \
    X(120, RemoveCallPickUpGroup, (BSTR GroupName))                                                \
    X(121, AddCallPickUpGroupMember, (BSTR GroupName, BSTR UserName, VARIANT_BOOL* Result))        \
    X(122, RemoveCallPickUpGroupMember, (BSTR GroupName, BSTR UserName))                           \
    X(123, PickUpCall, (LONG SessionId, BSTR UserName, VARIANT_BOOL* Result))                      \
    X(124, ParkCallSession, (LONG SessionId, LONG ChannelId, LONG SlotId, VARIANT_BOOL* Result))   \
    X(125, ConnectToParkedCallSession, (LONG SessionId, LONG ChannelId, LONG SlotId,               \
        VARIANT_BOOL* Result))                                                                     \
    X(126, AddQueue, (BSTR QueueName, VARIANT_BOOL* Result))                                       \
    X(127, RemoveQueue, (BSTR QueueName))                                                          \
    X(128, AddQueueAgent, (BSTR QueueName, BSTR UserName, VARIANT_BOOL* Result))                   \
    X(129, RemoveQueueAgent, (BSTR QueueName, BSTR UserName))                                      \
    X(130, SetQueueAgentPriority, (BSTR QueueName, BSTR UserName, LONG Priority,                   \
        VARIANT_BOOL* Result))                                                                     \
    X(131, SetQueueProcessMode, (BSTR QueueName, LONG ModeId, LONG ProcessModeType,                \
        VARIANT_BOOL* Result))                                                                     \
    X(132, AddCallSessionToQueue, (BSTR QueueName, BSTR CallerName, BSTR CallerId, LONG SessionId, \
        LONG Timeout, VARIANT_BOOL* Result))                                                       \
    X(133, AddStealthListener, (LONG StealthSessionId, LONG CapturePeerType, BSTR CapturePeerName, \
        LONG VoiceTypeId, VARIANT_BOOL* Result))                                                   \
    X(134, MoveCall, (LONG SrcSessionId, LONG ChannelId, LONG DscSessionId, VARIANT_BOOL* Result)) \
    X(135, PlayWaveSetVolumeToConferenceRoom, (BSTR RoomName, LONG WaveId, LONG Volume,            \
        VARIANT_BOOL* Result))                                                                     \
    X(136, PlayWaveSetModeTypeToCallSession, (LONG SessionId, LONG ChannelId, LONG PlayModeType,   \
        VARIANT_BOOL* Result))                                                                     \
    X(137, GetVersionFile, (BSTR* Result))                                                         \
    X(138, GetVersionSDK, (BSTR* Result))                                                          \
    X(139, SendReqTransferCallBlind, (LONG SessionId, LONG ChannelId, BSTR ToUserName,             \
        VARIANT_BOOL* Result))                                                                     \
    X(140, SendReqTransferCallConsult, (LONG SessionId, LONG ChannelId, LONG ToCallSessionId,      \
        LONG ToChannelId, VARIANT_BOOL* Result))                                                   \
    X(141, BusyLampSendStatus, (BSTR FromUserName, BSTR ToUserName, LONG StateId,                  \
        VARIANT_BOOL* Result))                                                                     \
    X(142, ConnectToServerREC, (LONG SessionId, LONG ChannelId, BSTR CallerName, BSTR CallerId,    \
        BSTR DialNo, LONG ToPeerType, BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result))        \
    X(143, SetExtDataREC, (LONG SessionId, LONG ChannelId, BSTR ExtData, VARIANT_BOOL* Result))    \
    X(144, AdjustCallSessionVoiceType, (LONG SessionId, LONG ChannelId, LONG VoiceTypeId,          \
        VARIANT_BOOL* Result))                                                                     \
    X(145, GetCallSessionPeerType, (LONG SessionId, LONG ChannelId, LONG* Result))                 \
    X(146, GetCallSessionPeerName, (LONG SessionId, LONG ChannelId, BSTR* Result))                 \
    X(147, RemoveCallSessionFromRingGroup, (LONG SessionId, VARIANT_BOOL* Result))                 \
    X(148, AddNetworkRouteSIP, (BSTR AssignedIP, BSTR RouterIP, VARIANT_BOOL* Result))             \
    X(149, AddNetworkRouteRTP, (BSTR AssignedIP, BSTR RouterIP, VARIANT_BOOL* Result))             \
    X(150, RemoveCallSessionFromQueue, (LONG SessionId, VARIANT_BOOL* Result))                     \
    X(151, SetQueueAgentStatus, (BSTR QueueName, BSTR AgentName, LONG StatusId,                    \
        VARIANT_BOOL* Result))                                                                     \
    X(152, RefreshCallSession, (LONG SessionId, LONG ChannelId, BSTR CallerName, BSTR CallerId,    \
        LONG Timeout, VARIANT_BOOL* Result))                                                       \
    X(153, GetCallCount, (LONG* Result))                                                           \
    X(154, SendNotifyMsgSIP, (BSTR MsgFrom, BSTR MsgTo, LONG ToPeerType, BSTR ToPeerName,          \
        LONG* Result))                                                                             \

// ---------------------------------------------------------------------------
// _IKivTolvaneEvents: 77 events, DISPIDs 1 to 78 (55 unused). Each event is a
// DISPATCH_METHOD Invoke on the sink with these parameters, last-first in the
// argument array. DataPCM of the two recorded-PCM events is the address of a
// block in the host's own process, valid only while the event runs.

#define KIV_TOLVANE_EVENTS(X)                                                                      \
    X(1, OnRegisterUser, (BSTR UserLogin, BSTR Domain, BSTR UserAgentName, BSTR FromIP,            \
        LONG FromPort, LONG RegId))                                                                \
    X(2, OnRegisterUserSuccess, (BSTR UserLogin, BSTR FromIP, LONG FromPort, LONG RegId))          \
    X(3, OnRegisterUserFailed, (BSTR UserLogin, BSTR FromIP, LONG FromPort, LONG RegId))           \
    X(4, OnUnRegisterUser, (BSTR UserLogin))                                                       \
    X(5, OnIncomingCall, (LONG SessionId, BSTR CallerName, BSTR CallerId, BSTR DialNo,             \
        LONG FromPeerType, BSTR FromPeerName, BSTR UserAgentName, BSTR FromIP, LONG FromPort))     \
    X(6, OnCallSessionFailed, (LONG SessionId, LONG ChannelId, LONG StatusCode,                    \
        BSTR ReasonPhrase))                                                                        \
    X(7, OnCallSessionConnected, (LONG SessionId))                                                 \
    X(8, OnCallSessionClosed, (LONG SessionId, LONG ChannelId, LONG ReasonCode))                   \
    X(9, OnCallSessionOnHold, (LONG SessionId, LONG ChannelId))                                    \
    X(10, OnCallSessionOffHold, (LONG SessionId, LONG ChannelId))                                  \
    X(11, OnCallSessionTransferBlind, (LONG TransfererSessionId, LONG TransfererChannelId,         \
        BSTR Transferer, BSTR Transferee, BSTR TransferTo))                                        \
    X(12, OnCallSessionTransferConsult, (LONG TransfererSessionId, LONG TransfererChannelId,       \
        LONG TransferToSessionId, LONG TransferToChannelId, BSTR Transferer, BSTR Transferee,      \
        BSTR TransferTo))                                                                          \
    X(13, OnLineRegisterTrying, (BSTR LineName))                                                   \
    X(14, OnLineRegisterFailed, (BSTR LineName, LONG StatusCode, BSTR ReasonPhrase))               \
    X(15, OnLineRegisterSuccess, (BSTR LineName))                                                  \
    X(16, OnLineUnRegisterTrying, (BSTR LineName))                                                 \
    X(17, OnLineUnRegisterFailed, (BSTR LineName, LONG StatusCode, BSTR ReasonPhrase))             \
    X(18, OnLineUnRegisterSuccess, (BSTR LineName))                                                \
    X(19, OnChatMessageText, (LONG ChatMsgId, BSTR MsgFrom, BSTR MsgTo, BSTR MsgText,              \
        LONG FromPeerType, BSTR FromPeerName, BSTR FromIP, LONG FromPort))                         \
    X(20, OnChatMessageTyping, (LONG ChatMsgId, BSTR MsgFrom, BSTR MsgTo,                          \
        VARIANT_BOOL IsTypingStart, LONG FromPeerType, BSTR FromPeerName, BSTR FromIP,             \
        LONG FromPort))                                                                            \
    X(21, OnChatStatusSubscribe, (LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo, LONG FromPeerType,     \
        BSTR FromPeerName, BSTR FromIP, LONG FromPort))                                            \
    X(22, OnChatMessageSuccess, (LONG ChatMsgId))                                                  \
    X(23, OnChatMessageFailed, (LONG ChatMsgId, LONG StatusCode, BSTR ReasonPhrase))               \
    X(24, OnChatMessageTimeout, (LONG ChatMsgId))                                                  \
    X(25, OnOutgoingDiagnosticLog, (BSTR MsgSIP, BSTR ToIP, LONG ToPort))                          \
    X(26, OnIncomingDiagnosticLog, (BSTR MsgSIP, BSTR FromIP, LONG FromPort))                      \
    X(27, OnDetectedDigitDTMF, (LONG SessionId, LONG ChannelId, BSTR DigitDTMF))                   \
    X(28, OnNerlowTick, (LONG TickId))                                                             \
    X(29, OnSendTimeoutVM, (LONG MsgIdVM))                                                         \
    X(30, OnSendSuccessVM, (LONG MsgIdVM))                                                         \
    X(31, OnCallSessionDialToneStart, (LONG SessionId, LONG ChannelId, LONG WaveId))               \
    X(32, OnCallSessionDialToneStop, (LONG SessionId, LONG ChannelId, LONG WaveId))                \
    X(33, OnCallSessionPlayWaveDone, (LONG SessionId, LONG ChannelId, LONG WaveId))                \
    X(34, OnConferenceRoomPlayWaveDone, (BSTR RoomName, LONG WaveId))                              \
    X(35, OnCallSessionConnecting, (LONG SessionId, LONG ChannelId, LONG StatusCode,               \
        BSTR ReasonPhrase))                                                                        \
    X(36, OnCallSessionLost, (LONG SessionId, LONG ChannelId))                                     \
    X(37, OnCallSessionHangup, (LONG SessionId, LONG ChannelId))                                   \
    X(38, OnCallSessionTimeout, (LONG SessionId, LONG ChannelId))                                  \
    X(39, OnCallSessionCancelled, (LONG SessionId))                                                \
    X(40, OnCallSessionTransfering, (LONG SessionId, LONG TransferType, LONG ChannelId,            \
        LONG StatusCode, BSTR ReasonPhrase))                                                       \
    X(41, OnCallSessionTransferFailed, (LONG SessionId, LONG TransferType, LONG ChannelId,         \
        LONG StatusCode, BSTR ReasonPhrase))                                                       \
    X(42, OnCallSessionTransferTimeout, (LONG SessionId, LONG TransferType, LONG ChannelId))       \
    X(43, OnCallSessionTransfered, (LONG SessionId, LONG TransferType))                            \
    X(44, OnCallSessionCreated, (LONG SessionId, LONG ReasonCode))                                 \
    X(45, OnCallSessionDetectedAMD, (LONG SessionId, LONG ChannelId, VARIANT_BOOL IsHuman))        \
    X(46, OnBusyLampSubscribe, (LONG SubscrbId, BSTR UserName, BSTR ToUserName, BSTR FromIP,       \
        LONG FromPort))                                                                            \
    X(47, OnBusyLampUnSubscribe, (LONG SubscrbId, BSTR UserName, BSTR ToUserName, BSTR FromIP,     \
        LONG FromPort))                                                                            \
    X(48, OnBusyLampSubscribeSuccess, (LONG SubscrbId, BSTR UserName))                             \
    X(49, OnBusyLampSubscribeFailed, (LONG SubscrbId, BSTR UserName))                              \
    X(50, OnCallSessionRecordedPCM, (LONG SessionId, LONG ChannelId, LONGLONG DataPCM,             \
        LONG SizePCM, LONG TypePCM))                                                               \
    X(51, OnConferenceRoomRecordedPCM, (BSTR RoomName, LONGLONG DataPCM, LONG SizePCM,             \
        LONG TypePCM))                                                                             \
    X(52, OnKivErrorLog, (BSTR FuncName, LONG ErrorCode, BSTR ErrorMsg))                           \
    X(53, OnAddCallSessionToQueueSuccess, (BSTR QueueName, LONG SessionId))                        \
    X(54, OnAddCallSessionToQueueFailed, (BSTR QueueName, LONG SessionId))                         \
    X(56, OnAddCallSessionToRingGroupSuccess, (BSTR GroupName, LONG SessionId))                    \
    X(57, OnAddCallSessionToRingGroupFailed, (BSTR GroupName, LONG SessionId))                     \
    X(58, OnSendReqTransferCallTimeout, (LONG SessionId, LONG ChannelId))                          \
    X(59, OnSendReqTransferCallAccepted, (LONG SessionId, LONG ChannelId))                         \
    X(60, OnSendReqTransferCallFailed, (LONG SessionId, LONG ChannelId, LONG StatusCode,           \
        BSTR ReasonPhrase))                                                                        \
    X(61, OnQualityReportPUBLISH, (BSTR MsgSIP, BSTR MsgSDP, BSTR FromIP, LONG FromPort))          \
    X(62, OnBusyLampSendStatus, (BSTR FromUserName, BSTR ToUserName, LONG StateId))                \
    X(63, OnServerConnectingREC, (LONG SessionId, LONG ChannelId, LONG StatusCode,                 \
        BSTR ReasonPhrase))                                                                        \
    X(64, OnServerConnectedREC, (LONG SessionId, LONG ChannelId))                                  \
    X(65, OnServerFailedREC, (LONG SessionId, LONG ChannelId, LONG StatusCode, BSTR ReasonPhrase)) \
    X(66, OnServerTimeoutREC, (LONG SessionId, LONG ChannelId))                                    \
    X(67, OnServerHungupREC, (LONG SessionId, LONG ChannelId))                                     \
    X(68, OnQueuePlayWaveStart, (LONG EventType, BSTR QueueName, LONG SessionId))                  \
    X(69, OnQueuePlayWaveStop, (LONG EventType, BSTR QueueName, LONG SessionId))                   \
    X(70, OnQueueAgentConnectStarted, (BSTR QueueName, BSTR AgentName, LONG SessionId))            \
    X(71, OnQueueAgentConnectTrying, (BSTR QueueName, BSTR AgentName, LONG SessionId,              \
        LONG StatusCode, BSTR ReasonPhrase))                                                       \
    X(72, OnQueueAgentConnectFailed, (BSTR QueueName, BSTR AgentName, LONG SessionId,              \
        LONG StatusCode, BSTR ReasonPhrase))                                                       \
    X(73, OnQueueAgentConnectTimeout, (BSTR QueueName, BSTR AgentName, LONG SessionId))            \
    X(74, OnQueueAgentConnectSuccess, (BSTR QueueName, BSTR AgentName, LONG SessionId))            \
    X(75, OnChatStatusSendSubscribeSuccess, (LONG SubscrbId))                                      \
    X(76, OnChatStatusSendSubscribeFailed, (LONG SubscrbId, LONG StatusCode, BSTR ReasonPhrase))   \
    X(77, OnSendNotifyMsgSuccess, (LONG MsgId))                                                    \
    X(78, OnSendNotifyMsgFailed, (LONG MsgId, LONG StatusCode, BSTR ReasonPhrase))                 \
// clang-format on

#define KIV_TOLVANE_DECLARE_METHOD(dispid, name, params) virtual HRESULT name params = 0;

struct IKivTolvane : IDispatch {
    KIV_TOLVANE_METHODS(KIV_TOLVANE_DECLARE_METHOD)

protected:
    ~IKivTolvane() = default;
};

#define KIV_TOLVANE_EVENT_ID(dispid, name, params) DISPID_##name = dispid,

enum KivTolvaneEventId : DISPID { KIV_TOLVANE_EVENTS(KIV_TOLVANE_EVENT_ID) };

// ---------------------------------------------------------------------------
// The tables as data: name, DISPID and parameter types of every method and
// event.

struct KivMemberInfo {
    DISPID dispid;
    const char* name;
    const VARTYPE* params;  // [in] parameter types, in order
    size_t param_count;
    VARTYPE result;  // VT_EMPTY for a method without Result, and for events
};

namespace kiv {

template <class T>
struct AutomationType;
template <>
struct AutomationType<BSTR> {
    static constexpr VARTYPE kVarType = VT_BSTR;
    static constexpr bool kIsResult = false;
};
template <>
struct AutomationType<LONG> {
    static constexpr VARTYPE kVarType = VT_I4;
    static constexpr bool kIsResult = false;
};
template <>
struct AutomationType<LONGLONG> {
    static constexpr VARTYPE kVarType = VT_I8;
    static constexpr bool kIsResult = false;
};
template <>
struct AutomationType<VARIANT_BOOL> {
    static constexpr VARTYPE kVarType = VT_BOOL;
    static constexpr bool kIsResult = false;
};
template <class T>
struct AutomationType<T*> {
    static constexpr VARTYPE kVarType = AutomationType<T>::kVarType;
    static constexpr bool kIsResult = true;
};

// The parameter types of a method or event given as a function type.
template <class Signature>
struct MemberSignature;
template <class... P>
struct MemberSignature<void(P...)> {
    static constexpr std::array<VARTYPE, sizeof...(P)> kAll = {AutomationType<P>::kVarType...};
    static constexpr std::array<bool, sizeof...(P)> kIsResult = {AutomationType<P>::kIsResult...};
    static constexpr bool kHasResult = sizeof...(P) > 0 && kIsResult[sizeof...(P) - 1];
    static constexpr size_t kParamCount = sizeof...(P) - (kHasResult ? 1 : 0);
    static constexpr VARTYPE kResult = kHasResult ? kAll[sizeof...(P) - 1] : VARTYPE{VT_EMPTY};
    static constexpr const VARTYPE* Params() { return kParamCount ? kAll.data() : nullptr; }
};

}  // namespace kiv

#define KIV_TOLVANE_MEMBER_INFO(dispid, name, params)                                  \
    KivMemberInfo{dispid, #name, kiv::MemberSignature<void params>::Params(),          \
                  kiv::MemberSignature<void params>::kParamCount,                      \
                  kiv::MemberSignature<void params>::kResult},

inline constexpr KivMemberInfo kKivTolvaneMethods[] = {
    KIV_TOLVANE_METHODS(KIV_TOLVANE_MEMBER_INFO)};
inline constexpr KivMemberInfo kKivTolvaneEvents[] = {KIV_TOLVANE_EVENTS(KIV_TOLVANE_MEMBER_INFO)};

static_assert(std::size(kKivTolvaneMethods) == 153);
static_assert(std::size(kKivTolvaneEvents) == 77);

namespace kiv {

// Member of a table by DISPID, or null.
template <size_t N>
constexpr const KivMemberInfo* FindMember(const KivMemberInfo (&table)[N], DISPID dispid) {
    for (const KivMemberInfo& m : table) {
        if (m.dispid == dispid) return &m;
    }
    return nullptr;
}

// Member of a table by name, compared without regard to ASCII case, or null.
template <size_t N, class Char>
const KivMemberInfo* FindMember(const KivMemberInfo (&table)[N], const Char* name) {
    if (!name) return nullptr;
    auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (const KivMemberInfo& m : table) {
        size_t i = 0;
        while (m.name[i] && name[i] &&
               lower(static_cast<unsigned char>(m.name[i])) == lower(static_cast<char32_t>(name[i]))) {
            ++i;
        }
        if (!m.name[i] && !name[i]) return &m;
    }
    return nullptr;
}

}  // namespace kiv
