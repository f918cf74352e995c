#include "tests/frontends/native/support/ModelEngine.h"

#include <deque>
#include <utility>

#include "frontends/common/AutomationValues.h"

namespace kiv::caldrin_test {
namespace {

QString Text(BSTR value) {
    return BstrToQString(value);
}

VARIANT_BOOL AsBool(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

bool NamedTable::Add(const QString& name) {
    if (name.isEmpty() || Has(name)) return false;
    names_.append(name);
    data_[name.toLower()] = 0;
    return true;
}

bool NamedTable::Remove(const QString& name) {
    if (!Has(name)) return false;
    for (qsizetype i = 0; i < names_.size(); ++i) {
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) {
            names_.removeAt(i);
            break;
        }
    }
    data_.erase(name.toLower());
    return true;
}

bool NamedTable::Has(const QString& name) const {
    return data_.count(name.toLower()) != 0;
}

int64_t* NamedTable::DataOf(const QString& name) {
    const auto it = data_.find(name.toLower());
    return it == data_.end() ? nullptr : &it->second;
}

QString NamedTable::Next() {
    return cursor_ < names_.size() ? names_[cursor_++] : QString();
}

void NamedTable::Clear() {
    names_.clear();
    data_.clear();
    cursor_ = 0;
}

// Every method of the engine, answering with its result untouched and noting
// only its name: one flat class, so it costs little to compile.
class QuietEngine : public IKivTolvane {
  public:
    std::vector<EngineCall> calls;

  protected:
    void Note(const char* method) { calls.push_back(EngineCall{method, {}}); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KIV_QUIET_METHOD(dispid, name, params) \
    HRESULT name params override {             \
        Note(#name);                           \
        return S_OK;                           \
    }
    KIV_TOLVANE_METHODS(KIV_QUIET_METHOD)
#undef KIV_QUIET_METHOD
#pragma GCC diagnostic pop
};

// One argument as the tests read it.
QString ArgText(BSTR value) {
    return BstrToQString(value);
}
QString ArgText(LONG value) {
    return QString::number(value);
}
QString ArgText(LONGLONG value) {
    return QString::number(value);
}
QString ArgText(VARIANT_BOOL value) {
    return QString::number(value);
}

#define KIV_ARGS(...) __VA_ARGS__

// The engine's state behind the methods the model leans on; every one of them
// is recorded with its arguments, and a queued answer wins over the state.
class ModelEngine::Fake final : public QuietEngine,
                                public IConnectionPointContainer,
                                public IConnectionPoint {
  public:
    static Fake* Make(EngineState* state) {
        Fake* fake = new Fake();
        fake->state_ = state;
        return fake;
    }
    void Detach() { state_ = nullptr; }
    int created = 0;

    void QueueResult(const std::string& method, int64_t value) { queued_[method].push_back(value); }

    EngineCreator Creator(const HRESULT* creation_error) {
        return [this, creation_error](ComPtr<IUnknown>& object) -> HRESULT {
            if (creation_error && FAILED(*creation_error)) return *creation_error;
            ++created;
            object = ComPtr<IUnknown>(static_cast<IKivTolvane*>(this));
            return S_OK;
        };
    }

    void Raise(DISPID dispid, const std::vector<EventArg>& args) {
        // Last-first, as automation passes them.
        std::vector<VARIANT> reversed(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            const EventArg& arg = args[args.size() - 1 - i];
            VARIANT& v = reversed[i];
            VariantInit(&v);
            v.vt = arg.vt;
            if (arg.vt == VT_BSTR) v.bstrVal = QStringToBstr(arg.text);
            if (arg.vt == VT_I4) v.lVal = static_cast<LONG>(arg.number);
            if (arg.vt == VT_I8) v.llVal = arg.number;
            if (arg.vt == VT_BOOL) v.boolVal = static_cast<VARIANT_BOOL>(arg.number);
        }
        DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                          static_cast<UINT>(reversed.size()), 0};
        const std::map<DWORD, ComPtr<IDispatch>> sinks = sinks_;
        for (const auto& [cookie, sink] : sinks) {
            VARIANT result;
            VariantInit(&result);
            sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                         nullptr, nullptr);
            VariantClear(&result);
        }
        for (VARIANT& v : reversed) VariantClear(&v);
    }

    // IUnknown and IDispatch.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) ||
            IsEqualGUID(riid, IID_IKivTolvane)) {
            *object = static_cast<IKivTolvane*>(this);
        } else if (IsEqualGUID(riid, IID_IConnectionPointContainer)) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else if (IsEqualGUID(riid, IID_IConnectionPoint)) {
            *object = static_cast<IConnectionPoint*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // The event connection point.
    HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point) return E_POINTER;
        *point = nullptr;
        if (!IsEqualGUID(riid, DIID__IKivTolvaneEvents)) return CONNECT_E_NOCONNECTION;
        *point = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = DIID__IKivTolvaneEvents;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container) return E_POINTER;
        *container = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (!cookie || !sink) return E_POINTER;
        *cookie = 0;
        ComPtr<IDispatch> events;
        if (FAILED(
                sink->QueryInterface(DIID__IKivTolvaneEvents, events.ReleaseAndGetVoidAddress())) ||
            !events) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = next_cookie_++;
        sinks_[*cookie] = std::move(events);
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // Calls the tests read with their arguments, answering true (BOOL) or
    // the queued answer.
#define KIV_ACTION_BOOL(name, params, args)          \
    HRESULT name params override {                   \
        return Handle(#name, KIV_ARGS args, Result); \
    }
    KIV_ACTION_BOOL(AuthRegister, (LONG RegId, VARIANT_BOOL* Result), (RegId))
    KIV_ACTION_BOOL(RejectRegister,
                    (LONG RegId, LONG StatusCode, BSTR ReasonPhrase, VARIANT_BOOL* Result),
                    (RegId, StatusCode, ReasonPhrase))
    KIV_ACTION_BOOL(RegisterLine, (BSTR LineName, LONG Expire, VARIANT_BOOL* Result),
                    (LineName, Expire))
    KIV_ACTION_BOOL(AcceptCallSession,
                    (LONG SessionId, BSTR CallerName, BSTR CallerId, BSTR DialNo, LONG ToPeerType,
                     BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result),
                    (SessionId, CallerName, CallerId, DialNo, ToPeerType, ToPeerName, Timeout))
    KIV_ACTION_BOOL(RejectCallSession,
                    (LONG SessionId, LONG StatusCode, BSTR ReasonPhrase, VARIANT_BOOL* Result),
                    (SessionId, StatusCode, ReasonPhrase))
    KIV_ACTION_BOOL(CallSessionSendStatusResponse,
                    (LONG SessionId, LONG StatusCode, BSTR ReasonPhrase, BSTR ContactURI,
                     VARIANT_BOOL* Result),
                    (SessionId, StatusCode, ReasonPhrase, ContactURI))
    KIV_ACTION_BOOL(AcceptOnHoldRequest, (LONG SessionId, VARIANT_BOOL* Result), (SessionId))
    KIV_ACTION_BOOL(AcceptOffHoldRequest, (LONG SessionId, VARIANT_BOOL* Result), (SessionId))
    KIV_ACTION_BOOL(AcceptTransferBlind,
                    (LONG TransfererSessionId, BSTR CallerName, BSTR CallerId, BSTR TransferTo,
                     LONG ToPeerType, BSTR ToPeerName, LONG Timeout, VARIANT_BOOL* Result),
                    (TransfererSessionId, CallerName, CallerId, TransferTo, ToPeerType, ToPeerName,
                     Timeout))
    KIV_ACTION_BOOL(AcceptTransferConsult,
                    (LONG TransfererSessionId, LONG TransferToSessionId, VARIANT_BOOL* Result),
                    (TransfererSessionId, TransferToSessionId))
    KIV_ACTION_BOOL(DialToneToCallSession,
                    (VARIANT_BOOL Enable, LONG SessionId, LONG WaveId, VARIANT_BOOL* Result),
                    (Enable, SessionId, WaveId))
    KIV_ACTION_BOOL(AddCallSessionToConferenceRoom,
                    (BSTR RoomName, LONG SessionId, LONG VoiceTypeId, VARIANT_BOOL* Result),
                    (RoomName, SessionId, VoiceTypeId))
    KIV_ACTION_BOOL(AcceptChatMessage,
                    (LONG ChatMsgId, LONG ToPeerType, BSTR ToPeerName, VARIANT_BOOL* Result),
                    (ChatMsgId, ToPeerType, ToPeerName))
    KIV_ACTION_BOOL(AcceptChatStatusSubscribe,
                    (LONG SubscrbId, BSTR MsgFrom, BSTR MsgTo, LONG ToPeerType, BSTR ToPeerName,
                     VARIANT_BOOL* Result),
                    (SubscrbId, MsgFrom, MsgTo, ToPeerType, ToPeerName))
    KIV_ACTION_BOOL(BusyLampSubscribeAccept,
                    (LONG SubscrbId, VARIANT_BOOL Authenticate, LONG Expires, VARIANT_BOOL* Result),
                    (SubscrbId, Authenticate, Expires))
    KIV_ACTION_BOOL(BusyLampSendStatus,
                    (BSTR FromUserName, BSTR ToUserName, LONG StateId, VARIANT_BOOL* Result),
                    (FromUserName, ToUserName, StateId))
    KIV_ACTION_BOOL(SetListenPortRangeRTP,
                    (LONG ListenStartPort, LONG ListenEndPort, VARIANT_BOOL* Result),
                    (ListenStartPort, ListenEndPort))
    KIV_ACTION_BOOL(LoadMusicHold, (BSTR FileName, VARIANT_BOOL* Result), (FileName))
#undef KIV_ACTION_BOOL

    HRESULT RejectTransfer(LONG SessionId) override {
        return Handle("RejectTransfer", SessionId);
    }
    HRESULT UnLoadWaveFile(LONG WaveId) override {
        return Handle("UnLoadWaveFile", WaveId);
    }
    HRESULT LoadWaveFile(BSTR FileName, LONG* Result) override {
        return Handle("LoadWaveFile", FileName, Result);
    }

    HRESULT Initialize(BSTR DomainRealm, BSTR SIPListenIP, LONG SIPListenPort, BSTR RTPListenIP,
                       LONG RTPListenPort, VARIANT_BOOL* Result) override;
    HRESULT UnInitialize() override;

    HRESULT AddUser(BSTR UserName, BSTR Password, BSTR CodecList, VARIANT_BOOL* Result) override;
    HRESULT RemoveUser(BSTR UserName) override;
    HRESULT SetUserData(BSTR UserName, LONGLONG CustomData, VARIANT_BOOL* Result) override;
    HRESULT GetUserData(BSTR UserName, LONGLONG* Result) override;
    HRESULT TrvsUserStart(VARIANT_BOOL* Result) override;
    HRESULT TrvsUserNext(BSTR* Result) override;
    HRESULT GetUserCount(LONG* Result) override;

    HRESULT AddLine(BSTR LineName, BSTR DisplayName, BSTR UserName, BSTR AuthUser, BSTR AuthPwd,
                    BSTR DomainRealm, BSTR ProxySIP, BSTR OutboundProxySIP, BSTR CodecList,
                    VARIANT_BOOL* Result) override;
    HRESULT RemoveLine(BSTR LineName) override;
    HRESULT SetLineData(BSTR LineName, LONGLONG CustomData, VARIANT_BOOL* Result) override;
    HRESULT GetLineData(BSTR LineName, LONGLONG* Result) override;
    HRESULT TrvsLineStart(VARIANT_BOOL* Result) override;
    HRESULT TrvsLineNext(BSTR* Result) override;
    HRESULT GetLineCount(LONG* Result) override;

    HRESULT AddDirectProxySIP(BSTR ProxyName, BSTR AuthLogin, BSTR AuthPwd, BSTR DomainRealm,
                              BSTR ProxyIP, LONG ProxyPort, BSTR CodecList,
                              VARIANT_BOOL* Result) override;
    HRESULT RemoveDirectProxySIP(BSTR ProxyName) override;
    HRESULT SetDirectProxyData(BSTR ProxyName, LONGLONG CustomData, VARIANT_BOOL* Result) override;
    HRESULT GetDirectProxyData(BSTR ProxyName, LONGLONG* Result) override;
    HRESULT TrvsDirectProxyStart(VARIANT_BOOL* Result) override;
    HRESULT TrvsDirectProxyNext(BSTR* Result) override;
    HRESULT GetDirectProxyCount(LONG* Result) override;

    HRESULT SetCallSessionData(LONG SessionId, LONGLONG CustomData, VARIANT_BOOL* Result) override;
    HRESULT GetCallSessionData(LONG SessionId, LONGLONG* Result) override;
    HRESULT TrvsCallSessionStart(VARIANT_BOOL* Result) override;
    HRESULT TrvsCallSessionNext(LONG* Result) override;
    HRESULT GetCallSessionCount(LONG* Result) override;

    HRESULT OpenConferenceRoom(BSTR RoomName, VARIANT_BOOL* Result) override;
    HRESULT CloseConferenceRoom(BSTR RoomName) override;

    HRESULT CustomListOpen(LONG TableSize, LONG* Result) override;
    HRESULT CustomListClose(LONG ListId, VARIANT_BOOL* Result) override;
    HRESULT CustomListAddData(LONG ListId, BSTR Key, LONGLONG CustomData,
                              VARIANT_BOOL* Result) override;
    HRESULT CustomListRemoveData(LONG ListId, BSTR Key, VARIANT_BOOL* Result) override;
    HRESULT CustomListFindData(LONG ListId, BSTR Key, LONGLONG* Result) override;
    HRESULT CustomListCount(LONG ListId, LONG* Result) override;
    HRESULT CustomListTrvsStart(LONG ListId, VARIANT_BOOL* Result) override;
    HRESULT CustomListTrvsNext(LONG ListId, LONGLONG* Result) override;
    HRESULT CustomListReset(LONG ListId, VARIANT_BOOL* Result) override;

  private:
    Fake() = default;
    ~Fake() = default;

    // Records the call with its [in] arguments and answers its result: a
    // BOOL true, numbers 0, unless an answer is queued.
    template <class... A>
    HRESULT Handle(const char* method, A... args) {
        EngineCall call{method, {}};
        (Add(call.args, args), ...);
        calls.push_back(call);
        (Fill(method, args), ...);
        return S_OK;
    }
    static void Add(QStringList& out, BSTR value) {
        out.append(ArgText(value));
    }
    static void Add(QStringList& out, LONG value) {
        out.append(ArgText(value));
    }
    static void Add(QStringList& out, LONGLONG value) {
        out.append(ArgText(value));
    }
    static void Add(QStringList& out, VARIANT_BOOL value) {
        out.append(ArgText(value));
    }
    template <class T>
    static void Add(QStringList&, T*) {}  // the Result
    template <class T>
    void Fill(const char*, T) {}
    void Fill(const char* method, VARIANT_BOOL* result) {
        if (result) *result = AsBool(Answer(method, 1) != 0);
    }
    void Fill(const char* method, LONG* result) {
        if (result) *result = static_cast<LONG>(Answer(method, 0));
    }
    void Fill(const char* method, LONGLONG* result) {
        if (result) *result = Answer(method, 0);
    }
    // The queued answer of the method, or the fallback.
    int64_t Answer(const std::string& method, int64_t fallback) {
        auto it = queued_.find(method);
        if (it == queued_.end() || it->second.empty()) return fallback;
        const int64_t value = it->second.front();
        it->second.pop_front();
        return value;
    }
    // The state; a fake that outlives its ModelEngine keeps a blank one.
    EngineState& S() {
        return state_ ? *state_ : orphan_;
    }
    CustomList* List(LONG id);

    ULONG refs_ = 1;
    EngineState* state_ = nullptr;
    EngineState orphan_;
    std::map<std::string, std::deque<int64_t>> queued_;
    std::map<DWORD, ComPtr<IDispatch>> sinks_;
    DWORD next_cookie_ = 1;
    std::map<int32_t, int64_t>::const_iterator session_cursor_;
    bool session_started_ = false;
    LONG next_list_ = 1;
};

HRESULT ModelEngine::Fake::Initialize(BSTR DomainRealm, BSTR SIPListenIP, LONG SIPListenPort,
                                      BSTR RTPListenIP, LONG RTPListenPort, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("Initialize", DomainRealm, SIPListenIP, SIPListenPort, RTPListenIP,
                              RTPListenPort, Result);
    if (hr == S_OK && *Result) S().initialized = true;
    return hr;
}

HRESULT ModelEngine::Fake::UnInitialize() {
    const HRESULT hr = Handle("UnInitialize");
    S().initialized = false;
    S().users.Clear();
    S().lines.Clear();
    S().proxies.Clear();
    S().sessions.clear();
    S().rooms.clear();
    return hr;
}

// Users, lines and direct proxies share their shape.
#define KIV_MODEL_NAMED(Kind, table, AddName, RemoveName, SetData, GetData, StartName, NextName, \
                        CountName)                                                               \
    HRESULT ModelEngine::Fake::RemoveName(BSTR Name) {                                           \
        const HRESULT hr = Handle(#RemoveName, Name);                                            \
        table.Remove(Text(Name));                                                                \
        return hr;                                                                               \
    }                                                                                            \
    HRESULT ModelEngine::Fake::SetData(BSTR Name, LONGLONG CustomData, VARIANT_BOOL* Result) {   \
        const HRESULT hr = Handle(#SetData, Name, CustomData, Result);                           \
        if (hr != S_OK || !*Result) return hr;                                                   \
        int64_t* data = table.DataOf(Text(Name));                                                \
        if (data) *data = CustomData;                                                            \
        *Result = AsBool(data != nullptr);                                                       \
        return hr;                                                                               \
    }                                                                                            \
    HRESULT ModelEngine::Fake::GetData(BSTR Name, LONGLONG* Result) {                            \
        const HRESULT hr = Handle(#GetData, Name, Result);                                       \
        const int64_t* data = table.DataOf(Text(Name));                                          \
        *Result = data ? *data : 0;                                                              \
        return hr;                                                                               \
    }                                                                                            \
    HRESULT ModelEngine::Fake::StartName(VARIANT_BOOL* Result) {                                 \
        const HRESULT hr = Handle(#StartName, Result);                                           \
        table.Start();                                                                           \
        *Result = VARIANT_TRUE;                                                                  \
        return hr;                                                                               \
    }                                                                                            \
    HRESULT ModelEngine::Fake::NextName(BSTR* Result) {                                          \
        const HRESULT hr = Handle(#NextName, Result);                                            \
        SysFreeString(*Result);                                                                  \
        *Result = QStringToBstr(table.Next());                                                   \
        return hr;                                                                               \
    }                                                                                            \
    HRESULT ModelEngine::Fake::CountName(LONG* Result) {                                         \
        const HRESULT hr = Handle(#CountName, Result);                                           \
        *Result = table.Count();                                                                 \
        return hr;                                                                               \
    }

KIV_MODEL_NAMED(User, S().users, AddUser, RemoveUser, SetUserData, GetUserData, TrvsUserStart,
                TrvsUserNext, GetUserCount)
KIV_MODEL_NAMED(Line, S().lines, AddLine, RemoveLine, SetLineData, GetLineData, TrvsLineStart,
                TrvsLineNext, GetLineCount)
KIV_MODEL_NAMED(Proxy, S().proxies, AddDirectProxySIP, RemoveDirectProxySIP, SetDirectProxyData,
                GetDirectProxyData, TrvsDirectProxyStart, TrvsDirectProxyNext, GetDirectProxyCount)
#undef KIV_MODEL_NAMED

HRESULT ModelEngine::Fake::AddUser(BSTR UserName, BSTR Password, BSTR CodecList,
                                   VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("AddUser", UserName, Password, CodecList, Result);
    if (hr == S_OK && *Result) *Result = AsBool(S().users.Add(Text(UserName)));
    return hr;
}

HRESULT ModelEngine::Fake::AddLine(BSTR LineName, BSTR DisplayName, BSTR UserName, BSTR AuthUser,
                                   BSTR AuthPwd, BSTR DomainRealm, BSTR ProxySIP,
                                   BSTR OutboundProxySIP, BSTR CodecList, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("AddLine", LineName, DisplayName, UserName, AuthUser, AuthPwd,
                              DomainRealm, ProxySIP, OutboundProxySIP, CodecList, Result);
    if (hr == S_OK && *Result) *Result = AsBool(S().lines.Add(Text(LineName)));
    return hr;
}

HRESULT ModelEngine::Fake::AddDirectProxySIP(BSTR ProxyName, BSTR AuthLogin, BSTR AuthPwd,
                                             BSTR DomainRealm, BSTR ProxyIP, LONG ProxyPort,
                                             BSTR CodecList, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("AddDirectProxySIP", ProxyName, AuthLogin, AuthPwd, DomainRealm,
                              ProxyIP, ProxyPort, CodecList, Result);
    if (hr == S_OK && *Result) *Result = AsBool(S().proxies.Add(Text(ProxyName)));
    return hr;
}

HRESULT ModelEngine::Fake::SetCallSessionData(LONG SessionId, LONGLONG CustomData,
                                              VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("SetCallSessionData", SessionId, CustomData, Result);
    if (hr != S_OK || !*Result) return hr;
    const auto it = S().sessions.find(SessionId);
    if (it != S().sessions.end()) it->second = CustomData;
    *Result = AsBool(it != S().sessions.end());
    return hr;
}

HRESULT ModelEngine::Fake::GetCallSessionData(LONG SessionId, LONGLONG* Result) {
    const HRESULT hr = Handle("GetCallSessionData", SessionId, Result);
    const auto it = S().sessions.find(SessionId);
    *Result = it == S().sessions.end() ? 0 : it->second;
    return hr;
}

HRESULT ModelEngine::Fake::TrvsCallSessionStart(VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("TrvsCallSessionStart", Result);
    session_cursor_ = S().sessions.begin();
    session_started_ = true;
    *Result = VARIANT_TRUE;
    return hr;
}

HRESULT ModelEngine::Fake::TrvsCallSessionNext(LONG* Result) {
    const HRESULT hr = Handle("TrvsCallSessionNext", Result);
    *Result = -1;
    if (session_started_ && session_cursor_ != S().sessions.end())
        *Result = (session_cursor_++)->first;
    return hr;
}

HRESULT ModelEngine::Fake::GetCallSessionCount(LONG* Result) {
    const HRESULT hr = Handle("GetCallSessionCount", Result);
    *Result = static_cast<LONG>(S().sessions.size());
    return hr;
}

HRESULT ModelEngine::Fake::OpenConferenceRoom(BSTR RoomName, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("OpenConferenceRoom", RoomName, Result);
    if (hr == S_OK && *Result) *Result = AsBool(S().rooms.insert(Text(RoomName).toLower()).second);
    return hr;
}

HRESULT ModelEngine::Fake::CloseConferenceRoom(BSTR RoomName) {
    const HRESULT hr = Handle("CloseConferenceRoom", RoomName);
    S().rooms.erase(Text(RoomName).toLower());
    return hr;
}

CustomList* ModelEngine::Fake::List(LONG id) {
    const auto it = S().lists.find(id);
    return it == S().lists.end() ? nullptr : &it->second;
}

HRESULT ModelEngine::Fake::CustomListOpen(LONG TableSize, LONG* Result) {
    const HRESULT hr = Handle("CustomListOpen", TableSize, Result);
    const LONG id = next_list_++;
    S().lists[id];
    *Result = id;
    return hr;
}

HRESULT ModelEngine::Fake::CustomListClose(LONG ListId, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("CustomListClose", ListId, Result);
    *Result = AsBool(S().lists.erase(ListId) != 0);
    return hr;
}

HRESULT ModelEngine::Fake::CustomListAddData(LONG ListId, BSTR Key, LONGLONG CustomData,
                                             VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("CustomListAddData", ListId, Key, CustomData, Result);
    if (hr != S_OK || !*Result) return hr;
    CustomList* list = List(ListId);
    *Result = AsBool(list && list->values.emplace(Text(Key).toLower(), CustomData).second);
    return hr;
}

HRESULT ModelEngine::Fake::CustomListRemoveData(LONG ListId, BSTR Key, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("CustomListRemoveData", ListId, Key, Result);
    CustomList* list = List(ListId);
    *Result = AsBool(list && list->values.erase(Text(Key).toLower()) != 0);
    if (list) list->started = false;
    return hr;
}

HRESULT ModelEngine::Fake::CustomListFindData(LONG ListId, BSTR Key, LONGLONG* Result) {
    const HRESULT hr = Handle("CustomListFindData", ListId, Key, Result);
    CustomList* list = List(ListId);
    *Result = 0;
    if (list) {
        const auto it = list->values.find(Text(Key).toLower());
        if (it != list->values.end()) *Result = it->second;
    }
    return hr;
}

HRESULT ModelEngine::Fake::CustomListCount(LONG ListId, LONG* Result) {
    const HRESULT hr = Handle("CustomListCount", ListId, Result);
    const CustomList* list = List(ListId);
    *Result = list ? static_cast<LONG>(list->values.size()) : 0;
    return hr;
}

HRESULT ModelEngine::Fake::CustomListTrvsStart(LONG ListId, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("CustomListTrvsStart", ListId, Result);
    CustomList* list = List(ListId);
    if (list) {
        list->cursor = list->values.begin();
        list->started = true;
    }
    *Result = AsBool(list != nullptr);
    return hr;
}

HRESULT ModelEngine::Fake::CustomListTrvsNext(LONG ListId, LONGLONG* Result) {
    const HRESULT hr = Handle("CustomListTrvsNext", ListId, Result);
    CustomList* list = List(ListId);
    *Result = 0;
    if (list && list->started && list->cursor != list->values.end()) {
        *Result = (list->cursor++)->second;
    }
    return hr;
}

HRESULT ModelEngine::Fake::CustomListReset(LONG ListId, VARIANT_BOOL* Result) {
    const HRESULT hr = Handle("CustomListReset", ListId, Result);
    CustomList* list = List(ListId);
    if (list) {
        list->values.clear();
        list->started = false;
    }
    *Result = AsBool(list != nullptr);
    return hr;
}

ModelEngine::ModelEngine() : fake_(Fake::Make(this)) {}

ModelEngine::~ModelEngine() {
    fake_->Detach();
    fake_->Release();
}

EngineCreator ModelEngine::Creator(const HRESULT* creation_error) {
    return fake_->Creator(creation_error);
}

int ModelEngine::Created() const {
    return fake_->created;
}

size_t ModelEngine::CallCount() const {
    return fake_->calls.size();
}

std::vector<EngineCall> ModelEngine::CallsFrom(size_t mark) const {
    std::vector<EngineCall> out;
    for (size_t i = mark; i < fake_->calls.size(); ++i) out.push_back(fake_->calls[i]);
    return out;
}

std::vector<EngineCall> ModelEngine::CallsOf(const std::string& method) const {
    std::vector<EngineCall> out;
    for (const EngineCall& call : fake_->calls) {
        if (call.method == method) out.push_back(call);
    }
    return out;
}

void ModelEngine::QueueResult(const std::string& method, int64_t value) {
    fake_->QueueResult(method, value);
}

void ModelEngine::Raise(DISPID dispid, const std::vector<EventArg>& args) {
    fake_->Raise(dispid, args);
}

void ModelEngine::CreateSession(int32_t sessionId) {
    sessions[sessionId] = 0;
    Raise(44, {I4(sessionId), I4(0)});
}

void ModelEngine::CloseSession(int32_t sessionId) {
    Raise(8, {I4(sessionId), I4(-1), I4(0)});
    sessions.erase(sessionId);
}

}  // namespace kiv::caldrin_test
