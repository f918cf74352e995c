#include "engine/features/DetailRegistries.h"

#include <cstring>
#include <ctime>

namespace kiv {

std::string MakeLowerName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

std::string MakeAddressKey(const std::string& ip, int32_t port) {
    return MakeLowerName(ip + ":" + std::to_string(port));
}

// ---- users ----

UserDetailsTable::~UserDetailsTable() {
    auto pos = table_.GetStartPosition();
    while (pos) {
        std::string key;
        CNerlowUserDetails* value = nullptr;
        table_.GetNextAssoc(pos, key, value);
        delete value;
    }
    table_.RemoveAll();
}

CNerlowUserDetails* UserDetailsTable::FindMutable(const std::string& name) const {
    CNerlowUserDetails* record = nullptr;
    return table_.Lookup(MakeLowerName(name), record) ? record : nullptr;
}

bool UserDetailsTable::AddUserDetails(const std::string& name, const std::string& password,
                                      const std::string& codec_list) {
    const std::string key = MakeLowerName(name);
    CNerlowUserDetails* existing = nullptr;
    if (table_.Lookup(key, existing)) return false;
    auto* record = new CNerlowUserDetails();
    record->name = name;
    record->password = password;
    record->codec_list = codec_list;
    table_.SetAt(key, record);
    return true;
}

void UserDetailsTable::RemoveUserDetails(const std::string& name) {
    CNerlowUserDetails* record = nullptr;
    if (table_.RemoveKey(MakeLowerName(name), record)) delete record;
}

bool UserDetailsTable::IsUserConfigured(const std::string& name) const {
    return FindMutable(name) != nullptr;
}

const CNerlowUserDetails* UserDetailsTable::Find(const std::string& name) const {
    return FindMutable(name);
}

std::string UserDetailsTable::GetUserPassword(const std::string& name) const {
    const CNerlowUserDetails* record = FindMutable(name);
    return record ? record->password : std::string();
}

bool UserDetailsTable::SetUserRegistered(const std::string& name, int32_t flag) {
    CNerlowUserDetails* record = FindMutable(name);
    if (!record) return false;
    record->registered = flag;
    record->last_register_change = static_cast<int64_t>(time(nullptr));
    return true;
}

int32_t UserDetailsTable::IsUserRegistered(const std::string& name) const {
    const CNerlowUserDetails* record = FindMutable(name);
    return record ? record->registered : 0;
}

int64_t UserDetailsTable::GetUserRegisterTime(const std::string& name) const {
    const CNerlowUserDetails* record = FindMutable(name);
    return record ? record->last_register_change : 0;
}

bool UserDetailsTable::SetUserCustomData(const std::string& name, int64_t value) {
    CNerlowUserDetails* record = FindMutable(name);
    if (!record) return false;
    record->custom_data = value;
    return true;
}

bool UserDetailsTable::GetUserCustomData(const std::string& name, int64_t& value) const {
    const CNerlowUserDetails* record = FindMutable(name);
    if (!record) return false;
    value = record->custom_data;
    return true;
}

void UserDetailsTable::ListDetailNames(NameList& names) const {
    auto pos = table_.GetStartPosition();
    while (pos) {
        std::string key;
        CNerlowUserDetails* value = nullptr;
        table_.GetNextAssoc(pos, key, value);
        names.AddTail(value->name);
    }
}

// ---- lines ----

LineDetailsTable::~LineDetailsTable() {
    auto pos = by_id_.GetStartPosition();
    while (pos) {
        int32_t key = 0;
        CNerlowLineDetails* value = nullptr;
        by_id_.GetNextAssoc(pos, key, value);
        delete value;
    }
    by_id_.RemoveAll();
    by_name_.RemoveAll();
}

int32_t LineDetailsTable::NextLineId() {
    CNerlowLineDetails* present = nullptr;
    do {
        // Unsigned arithmetic: the counter wraps instead of overflowing.
        counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 1u);
        if (counter_ == -1 || counter_ == 0) {
            counter_ = static_cast<int32_t>(static_cast<uint32_t>(counter_) + 10u);
        }
    } while (by_id_.Lookup(counter_, present));
    return counter_;
}

int32_t LineDetailsTable::AddLineDetails(const std::string& name, const std::string& display_name,
                                         const std::string& user_name, const std::string& auth_user,
                                         const std::string& auth_password, const std::string& realm,
                                         const std::string& proxy,
                                         const std::string& outbound_proxy,
                                         const std::string& codec_list) {
    if (name.empty()) return -1;
    const std::string key = MakeLowerName(name);
    CNerlowLineDetails* existing = nullptr;
    if (by_name_.Lookup(key, existing)) return -1;
    auto* record = new CNerlowLineDetails();
    record->line_id = NextLineId();
    record->name = name;
    record->display_name = display_name;
    record->user_name = user_name;
    record->auth_user = auth_user;
    record->auth_password = auth_password;
    record->realm = realm;
    record->proxy = proxy;
    record->outbound_proxy = outbound_proxy;
    record->codec_list = codec_list;
    by_id_.SetAt(record->line_id, record);
    by_name_.SetAt(key, record);
    return record->line_id;
}

void LineDetailsTable::RemoveLineDetails(const std::string& name) {
    CNerlowLineDetails* record = nullptr;
    if (!by_name_.RemoveKey(MakeLowerName(name), record)) return;
    by_id_.RemoveKey(record->line_id);
    delete record;
}

const CNerlowLineDetails* LineDetailsTable::Find(const std::string& name) const {
    CNerlowLineDetails* record = nullptr;
    return by_name_.Lookup(MakeLowerName(name), record) ? record : nullptr;
}

const CNerlowLineDetails* LineDetailsTable::FindById(int32_t line_id) const {
    CNerlowLineDetails* record = nullptr;
    return by_id_.Lookup(line_id, record) ? record : nullptr;
}

int32_t LineDetailsTable::GetLineId(const std::string& name) const {
    const CNerlowLineDetails* record = Find(name);
    return record ? record->line_id : -1;
}

std::string LineDetailsTable::GetLineName(int32_t line_id) const {
    const CNerlowLineDetails* record = FindById(line_id);
    return record ? record->name : std::string();
}

bool LineDetailsTable::GetLineUser(const std::string& name, std::string& user_name,
                                   std::string& display_name) const {
    const CNerlowLineDetails* record = Find(name);
    if (!record) return false;
    user_name = record->user_name;
    display_name = record->display_name;
    return true;
}

bool LineDetailsTable::SetLineCustomData(const std::string& name, int64_t value) {
    CNerlowLineDetails* record = nullptr;
    if (!by_name_.Lookup(MakeLowerName(name), record)) return false;
    record->custom_data = value;
    return true;
}

bool LineDetailsTable::GetLineCustomData(const std::string& name, int64_t& value) const {
    const CNerlowLineDetails* record = Find(name);
    if (!record) return false;
    value = record->custom_data;
    return true;
}

void LineDetailsTable::ListLineNames(NameList& names) const {
    auto pos = by_id_.GetStartPosition();
    while (pos) {
        int32_t key = 0;
        CNerlowLineDetails* value = nullptr;
        by_id_.GetNextAssoc(pos, key, value);
        names.AddTail(value->name);
    }
}

// ---- direct proxies ----

DirectProxyDetailsTable::~DirectProxyDetailsTable() {
    auto pos = by_address_.GetStartPosition();
    while (pos) {
        std::string key;
        CDirectProxyDetails* value = nullptr;
        by_address_.GetNextAssoc(pos, key, value);
        delete value;
    }
    by_address_.RemoveAll();
    by_name_.RemoveAll();
}

bool DirectProxyDetailsTable::AddDirectProxyDetails(
    const std::string& name, const std::string& auth_login, const std::string& auth_password,
    const std::string& realm, const std::string& codec_list, const std::string& ip, int32_t port) {
    if (name.empty() || ip.empty()) return false;
    const std::string name_key = MakeLowerName(name);
    const std::string address_key = MakeAddressKey(ip, port);
    CDirectProxyDetails* existing = nullptr;
    if (by_name_.Lookup(name_key, existing) || by_address_.Lookup(address_key, existing)) {
        return false;
    }
    auto* record = new CDirectProxyDetails();
    record->name = name;
    record->auth_login = auth_login;
    record->auth_password = auth_password;
    record->realm = realm;
    record->codec_list = codec_list;
    record->ip = ip;
    record->port = port;
    by_address_.SetAt(address_key, record);
    by_name_.SetAt(name_key, record);
    return true;
}

void DirectProxyDetailsTable::RemoveDirectProxyDetails(const std::string& name) {
    CDirectProxyDetails* record = nullptr;
    if (!by_name_.RemoveKey(MakeLowerName(name), record)) return;
    by_address_.RemoveKey(MakeAddressKey(record->ip, record->port));
    delete record;
}

const CDirectProxyDetails* DirectProxyDetailsTable::FindDirectProxy(const std::string& name) const {
    CDirectProxyDetails* record = nullptr;
    return by_name_.Lookup(MakeLowerName(name), record) ? record : nullptr;
}

const CDirectProxyDetails* DirectProxyDetailsTable::GetDirectProxyByAddress(const std::string& ip,
                                                                            int32_t port) const {
    CDirectProxyDetails* record = nullptr;
    return by_address_.Lookup(MakeAddressKey(ip, port), record) ? record : nullptr;
}

bool DirectProxyDetailsTable::SetDirectProxyCustomData(const std::string& name, int64_t value) {
    CDirectProxyDetails* record = nullptr;
    if (!by_name_.Lookup(MakeLowerName(name), record)) return false;
    record->custom_data = value;
    return true;
}

bool DirectProxyDetailsTable::GetDirectProxyCustomData(const std::string& name,
                                                       int64_t& value) const {
    const CDirectProxyDetails* record = FindDirectProxy(name);
    if (!record) return false;
    value = record->custom_data;
    return true;
}

void DirectProxyDetailsTable::ListDetailNames(NameList& names) const {
    auto pos = by_address_.GetStartPosition();
    while (pos) {
        std::string key;
        CDirectProxyDetails* value = nullptr;
        by_address_.GetNextAssoc(pos, key, value);
        names.AddTail(value->name);
    }
}

// ---- calls ----

CallDetailsTable::~CallDetailsTable() {
    auto pos = table_.GetStartPosition();
    while (pos) {
        int32_t key = 0;
        CNerlowCallDetails* value = nullptr;
        table_.GetNextAssoc(pos, key, value);
        delete value;
    }
    table_.RemoveAll();
}

void CallDetailsTable::PutCallDetails(int32_t call_id, const std::string& caller_name,
                                      const std::string& caller_id, const std::string& dial_no,
                                      const std::string& peer_codec_list,
                                      const std::string& call_codec_list, int32_t incoming) {
    if (call_id == -1) return;
    CNerlowCallDetails* record = Find(call_id);
    if (!record) {
        record = new CNerlowCallDetails();
        table_.SetAt(call_id, record);
    }
    record->caller_name = caller_name;
    record->caller_id = caller_id;
    record->dial_no = dial_no;
    record->peer_codec_list = peer_codec_list;
    record->call_codec_list = call_codec_list;
    record->incoming = incoming;
}

void CallDetailsTable::RemoveCallDetails(int32_t call_id) {
    CNerlowCallDetails* record = nullptr;
    if (table_.RemoveKey(call_id, record)) delete record;
}

CNerlowCallDetails* CallDetailsTable::Find(int32_t call_id) const {
    CNerlowCallDetails* record = nullptr;
    return table_.Lookup(call_id, record) ? record : nullptr;
}

void CallDetailsTable::SetCallConnected(int32_t call_id, int32_t flag) {
    if (CNerlowCallDetails* record = Find(call_id)) record->connected = flag;
}

int32_t CallDetailsTable::IsCallConnected(int32_t call_id) const {
    const CNerlowCallDetails* record = Find(call_id);
    return record ? record->connected : 0;
}

int32_t CallDetailsTable::IsCallIncoming(int32_t call_id) const {
    const CNerlowCallDetails* record = Find(call_id);
    return record ? record->incoming : 0;
}

bool CallDetailsTable::SetCallPeer(int32_t call_id, int32_t peer_type,
                                   const std::string& peer_name) {
    CNerlowCallDetails* record = Find(call_id);
    if (!record) return false;
    record->peer_type = peer_type;
    record->peer_name = peer_name;
    return true;
}

bool CallDetailsTable::GetCallPeer(int32_t call_id, int32_t& peer_type,
                                   std::string& peer_name) const {
    const CNerlowCallDetails* record = Find(call_id);
    if (!record) return false;
    peer_type = record->peer_type;
    peer_name = record->peer_name;
    return true;
}

std::string CallDetailsTable::GetCallCodecs(int32_t call_id) const {
    const CNerlowCallDetails* record = Find(call_id);
    return record ? record->call_codec_list : std::string();
}

std::string CallDetailsTable::GetCallPeerCodecs(int32_t call_id) const {
    const CNerlowCallDetails* record = Find(call_id);
    return record ? record->peer_codec_list : std::string();
}

// ---- calls per user ----

bool UserCallTable::ExactNames::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

UserCallTable::~UserCallTable() {
    auto pos = by_name_.GetStartPosition();
    while (pos) {
        std::string key;
        CNerlowUserCallDetails* value = nullptr;
        by_name_.GetNextAssoc(pos, key, value);
        delete value;
    }
    by_name_.RemoveAll();
    by_call_.RemoveAll();
}

void UserCallTable::AddUserCall(int32_t call_id, const std::string& user_name) {
    CNerlowUserCallDetails* record = nullptr;
    if (!by_name_.Lookup(user_name, record)) {
        record = new CNerlowUserCallDetails();
        record->user_name = user_name;
        by_name_.SetAt(user_name, record);
    }
    CNerlowUserCallDetails* counted = nullptr;
    if (by_call_.Lookup(call_id, counted)) {
        // A call is counted once; a repeated announcement of it changes nothing.
        if (counted == record) return;
        RemoveUserCall(call_id);
        if (!by_name_.Lookup(user_name, record)) {
            record = new CNerlowUserCallDetails();
            record->user_name = user_name;
            by_name_.SetAt(user_name, record);
        }
    }
    ++record->call_count;
    by_call_.SetAt(call_id, record);
}

void UserCallTable::RemoveUserCall(int32_t call_id) {
    CNerlowUserCallDetails* record = nullptr;
    if (!by_call_.RemoveKey(call_id, record)) return;
    if (--record->call_count <= 0) {
        by_name_.RemoveKey(record->user_name);
        delete record;
    }
}

int32_t UserCallTable::GetUserCallCount(const std::string& user_name) const {
    CNerlowUserCallDetails* record = nullptr;
    return by_name_.Lookup(user_name, record) ? record->call_count : 0;
}

}  // namespace kiv
