#include "engine/features/DetailRegistries.h"

#include <cstring>
#include <ctime>
#include <memory>

namespace kiv {

std::string MakeAddressKey(const std::string& ip, int32_t port) {
    return LowerCopy(ip + ":" + std::to_string(port));
}

// ---- users ----

bool UserDetailsTable::AddUserDetails(const std::string& name, const std::string& password,
                                      const std::string& codec_list) {
    if (table_.Contains(name)) return false;
    table_.Add(name, std::make_unique<CNerlowUserDetails>(CNerlowUserDetails{
                         .name = name, .password = password, .codec_list = codec_list}));
    return true;
}

void UserDetailsTable::RemoveUserDetails(const std::string& name) {
    table_.Remove(name);
}

bool UserDetailsTable::IsUserConfigured(const std::string& name) const {
    return table_.Contains(name);
}

const CNerlowUserDetails* UserDetailsTable::Find(const std::string& name) const {
    return table_.Find(name);
}

std::string UserDetailsTable::GetUserPassword(const std::string& name) const {
    const CNerlowUserDetails* record = table_.Find(name);
    return record ? record->password : std::string();
}

bool UserDetailsTable::SetUserRegistered(const std::string& name, int32_t flag) {
    CNerlowUserDetails* record = table_.Find(name);
    if (!record) return false;
    record->registered = flag;
    record->last_register_change = clock_->NowSeconds();
    return true;
}

int32_t UserDetailsTable::IsUserRegistered(const std::string& name) const {
    const CNerlowUserDetails* record = table_.Find(name);
    return record ? record->registered : 0;
}

int64_t UserDetailsTable::GetUserRegisterTime(const std::string& name) const {
    const CNerlowUserDetails* record = table_.Find(name);
    return record ? record->last_register_change : 0;
}

bool UserDetailsTable::SetUserCustomData(const std::string& name, int64_t value) {
    return table_.SetCustomData(name, value);
}

bool UserDetailsTable::GetUserCustomData(const std::string& name, int64_t& value) const {
    return table_.GetCustomData(name, value);
}

void UserDetailsTable::ListDetailNames(NameList& names) const {
    table_.ListNames(names);
}

// ---- lines ----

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
    if (name.empty() || by_name_.Contains(name)) return -1;
    CNerlowLineDetails line{.line_id = NextLineId(),
                            .name = name,
                            .user_name = user_name,
                            .auth_user = auth_user,
                            .auth_password = auth_password,
                            .display_name = display_name,
                            .realm = realm,
                            .proxy = proxy,
                            .outbound_proxy = outbound_proxy,
                            .codec_list = codec_list};
    CNerlowLineDetails* added =
        by_name_.Add(name, std::make_unique<CNerlowLineDetails>(std::move(line)));
    by_id_.SetAt(added->line_id, added);
    return added->line_id;
}

void LineDetailsTable::RemoveLineDetails(const std::string& name) {
    const std::unique_ptr<CNerlowLineDetails> record = by_name_.Take(name);
    if (record) by_id_.RemoveKey(record->line_id);
}

const CNerlowLineDetails* LineDetailsTable::Find(const std::string& name) const {
    return by_name_.Find(name);
}

const CNerlowLineDetails* LineDetailsTable::FindById(int32_t line_id) const {
    return by_id_.FindValue(line_id);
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
    return by_name_.SetCustomData(name, value);
}

bool LineDetailsTable::GetLineCustomData(const std::string& name, int64_t& value) const {
    return by_name_.GetCustomData(name, value);
}

void LineDetailsTable::ListLineNames(NameList& names) const {
    ListRecordNames(by_id_, names);
}

// ---- direct proxies ----

bool DirectProxyDetailsTable::AddDirectProxyDetails(
    const std::string& name, const std::string& auth_login, const std::string& auth_password,
    const std::string& realm, const std::string& codec_list, const std::string& ip, int32_t port) {
    if (name.empty() || ip.empty()) return false;
    const std::string address_key = MakeAddressKey(ip, port);
    CDirectProxyDetails* present = nullptr;
    if (by_name_.Contains(name) || by_address_.Lookup(address_key, present)) return false;
    CDirectProxyDetails proxy{.name = name,
                              .auth_login = auth_login,
                              .auth_password = auth_password,
                              .realm = realm,
                              .codec_list = codec_list,
                              .ip = ip,
                              .port = port};
    CDirectProxyDetails* added =
        by_name_.Add(name, std::make_unique<CDirectProxyDetails>(std::move(proxy)));
    by_address_.SetAt(address_key, added);
    return true;
}

void DirectProxyDetailsTable::RemoveDirectProxyDetails(const std::string& name) {
    const std::unique_ptr<CDirectProxyDetails> record = by_name_.Take(name);
    if (record) by_address_.RemoveKey(MakeAddressKey(record->ip, record->port));
}

const CDirectProxyDetails* DirectProxyDetailsTable::FindDirectProxy(const std::string& name) const {
    return by_name_.Find(name);
}

const CDirectProxyDetails* DirectProxyDetailsTable::GetDirectProxyByAddress(const std::string& ip,
                                                                            int32_t port) const {
    return by_address_.FindValue(MakeAddressKey(ip, port));
}

bool DirectProxyDetailsTable::SetDirectProxyCustomData(const std::string& name, int64_t value) {
    return by_name_.SetCustomData(name, value);
}

bool DirectProxyDetailsTable::GetDirectProxyCustomData(const std::string& name,
                                                       int64_t& value) const {
    return by_name_.GetCustomData(name, value);
}

void DirectProxyDetailsTable::ListDetailNames(NameList& names) const {
    ListRecordNames(by_address_, names);
}

// ---- calls ----

void CallDetailsTable::PutCallDetails(int32_t call_id, const std::string& caller_name,
                                      const std::string& caller_id, const std::string& dial_no,
                                      const std::string& peer_codec_list,
                                      const std::string& call_codec_list, int32_t incoming) {
    if (call_id == -1) return;
    CNerlowCallDetails& record = table_.FindOrAdd(call_id);
    record.caller_name = caller_name;
    record.caller_id = caller_id;
    record.dial_no = dial_no;
    record.peer_codec_list = peer_codec_list;
    record.call_codec_list = call_codec_list;
    record.incoming = incoming;
}

void CallDetailsTable::RemoveCallDetails(int32_t call_id) {
    table_.Remove(call_id);
}

CNerlowCallDetails* CallDetailsTable::Find(int32_t call_id) const {
    return table_.Find(call_id);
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

void UserCallTable::AddUserCall(int32_t call_id, const std::string& user_name) {
    CNerlowUserCallDetails* counted = nullptr;
    if (by_call_.Lookup(call_id, counted)) {
        // A call is counted once; a repeated announcement of it changes nothing.
        if (counted == by_name_.Find(user_name)) return;
        RemoveUserCall(call_id);
    }
    CNerlowUserCallDetails* record = by_name_.Find(user_name);
    if (!record) {
        auto added = std::make_unique<CNerlowUserCallDetails>();
        added->user_name = user_name;
        record = by_name_.Add(user_name, std::move(added));
    }
    ++record->call_count;
    by_call_.SetAt(call_id, record);
}

void UserCallTable::RemoveUserCall(int32_t call_id) {
    CNerlowUserCallDetails* record = nullptr;
    if (!by_call_.RemoveKey(call_id, record)) return;
    if (--record->call_count <= 0) by_name_.Remove(record->user_name);
}

int32_t UserCallTable::GetUserCallCount(const std::string& user_name) const {
    const CNerlowUserCallDetails* record = by_name_.Find(user_name);
    return record ? record->call_count : 0;
}

}  // namespace kiv
