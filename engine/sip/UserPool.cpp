#include "UserPool.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "SocketSIP.h"
#include "engine/frame/KivText.h"

uint32_t kiv::HashNameNoCase(const char* s) {
    return kiv::HashPeerKey(s);
}

CUserPool::~CUserPool() {
    bindings_.RemoveAll();
    users_.RemoveAll();
}

void CUserPool::MakeBindingKey(const char* name, int32_t port, const char* ip_text,
                               char (&key)[kMaxBindingKey]) {
    // "name:port:address", joined without formatting. A key that does not
    // fit names no account (names are at most 1,024 characters).
    char digits[12];
    char* d = digits + sizeof digits;
    uint32_t magnitude = port < 0 ? 0u - static_cast<uint32_t>(port) : static_cast<uint32_t>(port);
    do {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (port < 0) *--d = '-';
    const char* parts[] = {name ? name : "", ":", d, ":", ip_text ? ip_text : ""};
    const size_t lengths[] = {std::strlen(parts[0]), 1,
                              static_cast<size_t>(digits + sizeof digits - d), 1,
                              std::strlen(parts[4])};
    size_t at = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (lengths[i] >= sizeof key - at) {
            key[0] = '\0';
            return;
        }
        std::memcpy(key + at, parts[i], lengths[i]);
        at += lengths[i];
    }
    key[at] = '\0';
}

void CUserPool::AddUser(const char* name, const char* password) {
    if (CUserObject* user = FindUser(name)) {
        user->password = password ? password : "";
        return;
    }
    auto user = std::make_unique<CUserObject>(name, password);
    const char* key = user->user_name.c_str();
    users_.Add(key, std::move(user));
}

void CUserPool::RemoveUser(const char* name) {
    CUserObject* user = FindUser(name);
    if (!user) return;
    if (!user->binding_key.empty()) bindings_.RemoveKey(user->binding_key.c_str());
    users_.Remove(user->user_name.c_str());
}

CUserObject* CUserPool::FindUser(const char* name) const {
    return users_.Find(name ? name : "");
}

CUserObject* CUserPool::FindBinding(const char* name, const char* source_ip_text,
                                    int32_t source_port) const {
    char key[kMaxBindingKey];
    MakeBindingKey(name, source_port, source_ip_text, key);
    if (!key[0]) return nullptr;
    CUserObject* user = nullptr;
    return bindings_.Lookup(key, user) ? user : nullptr;
}

CUserObject* CUserPool::FindBinding(const char* name, uint32_t source_ip,
                                    int32_t source_port) const {
    return FindBinding(name, CSocketSIP::IpToString(source_ip).c_str(), source_port);
}

void CUserPool::Bind(CUserObject* user, const char* contact_host, int32_t contact_port,
                     const char* source_ip_text, uint32_t source_ip, int32_t source_port,
                     int32_t expiry) {
    if (!user->binding_key.empty()) bindings_.RemoveKey(user->binding_key.c_str());
    user->contact_host = contact_host ? contact_host : "";
    user->contact_port = contact_port;
    user->source_ip = source_ip;
    user->source_port = source_port;
    user->expiry = expiry;
    user->registered = 1;
    char key[kMaxBindingKey];
    MakeBindingKey(user->user_name.c_str(), source_port, source_ip_text, key);
    user->binding_key = key;
    if (!user->binding_key.empty()) bindings_.SetAt(user->binding_key.c_str(), user);
}

bool CUserPool::StoreBinding(const kiv::SipBinding& binding) {
    CUserObject* user = FindUser(binding.user);
    if (!user) return false;
    StoreBinding(user, binding);
    return true;
}

void CUserPool::StoreBinding(CUserObject* user, const kiv::SipBinding& binding) {
    const std::string ip_text = CSocketSIP::IpToString(binding.source_ip);
    Register(user, binding.contact_host, binding.contact_port, ip_text.c_str(), binding.source_ip,
             binding.source_port, binding.call_id, binding.expires);
}

void CUserPool::Register(CUserObject* user, const char* contact_host, int32_t contact_port,
                         const char* source_ip_text, uint32_t source_ip, int32_t source_port,
                         const char* call_id, int32_t expiry) {
    if (!user) return;
    user->call_id = call_id ? call_id : "";
    Bind(user, contact_host, contact_port, source_ip_text, source_ip, source_port, expiry);
}

void CUserPool::Refresh(CUserObject* user, const char* contact_host, int32_t contact_port,
                        const char* source_ip_text, uint32_t source_ip, int32_t source_port,
                        int32_t expiry) {
    if (!user) return;
    Bind(user, contact_host, contact_port, source_ip_text, source_ip, source_port, expiry);
}

void CUserPool::Unregister(CUserObject* user) {
    if (!user) return;
    user->expiry = -1;
    user->contact_port = 0;
    user->registered = 0;
    user->call_id.clear();
    user->contact_host.clear();
    if (!user->binding_key.empty()) bindings_.RemoveKey(user->binding_key.c_str());
    user->binding_key.clear();
}

void CUserPool::ExpirySweep() {
    // The bindings that end are collected first: ending one changes the map.
    std::vector<std::string> ended;
    auto pos = bindings_.GetStartPosition();
    while (pos) {
        const char* key;
        CUserObject* user;
        bindings_.GetNextAssoc(pos, key, user);
        if (user->expiry < -10) {
            ended.push_back(user->user_name);
        } else {
            user->expiry -= 10;
        }
    }
    for (const std::string& name : ended) {
        Unregister(FindUser(name.c_str()));
        if (events_) events_->RaiseUnRegisterUser(name.c_str());
    }
}
