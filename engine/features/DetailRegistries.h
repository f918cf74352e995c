// The five tables with which the event router ties the SIP layer's numbers and
// addresses to the names the host uses: configured users, lines, direct
// proxies, the SIP calls that pass through the feature layer, and the number
// of calls each user is in.
//
// Names of users, lines and direct proxies are stored and looked up under
// their lower-cased form, so they match without regard to letter case; the
// records keep the spelling they were added with. The user-call table matches
// user names exactly. The tables report absence through their results and set
// no error codes; the router turns absence into its own codes.
//
// Each table owns its records (kiv::DetailTable, or an owning hash for the
// user-call counts); a second index by line id, address or call points into
// the owning table and never frees. Engine thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/features/DetailTable.h"
#include "engine/features/EngineCore.h"
#include "engine/features/FeatureSeams.h"
#include "engine/frame/KivHash.h"
#include "engine/frame/OwningHash.h"

// A configured user account.
struct CNerlowUserDetails {
    std::string name;  // as spelled at AddUser
    std::string password;
    std::string codec_list;
    int32_t registered = 0;
    int64_t last_register_change = 0;  // seconds since 1970
    int64_t custom_data = 0;
};

// A configured line; the SIP layer knows it by its line id.
struct CNerlowLineDetails {
    int32_t line_id = -1;
    std::string name;
    std::string user_name;
    std::string auth_user;
    std::string auth_password;
    std::string display_name;
    std::string realm;
    std::string proxy;
    std::string outbound_proxy;
    std::string codec_list;
    int64_t custom_data = 0;
};

// A configured direct proxy, known to the SIP layer only by its address.
struct CDirectProxyDetails {
    std::string name;
    std::string auth_login;
    std::string auth_password;
    std::string realm;
    std::string codec_list;
    std::string ip;
    int32_t port = 0;
    int64_t custom_data = 0;
};

// A SIP call that passes through the feature layer.
struct CNerlowCallDetails {
    std::string caller_name;
    std::string caller_id;
    std::string dial_no;
    std::string call_codec_list;
    std::string peer_codec_list;
    int32_t incoming = 0;
    int32_t connected = 0;
    int32_t dial_tone_playing = 0;
    int32_t dial_tone_wave = -1;
    int32_t dial_tone_enabled = 0;
    int32_t peer_type = 0;  // 3001, 3002 or 3003 once attached to a session
    std::string peer_name;
};

// How many calls a user is in.
struct CNerlowUserCallDetails {
    std::string user_name;
    int32_t call_count = 0;
};

namespace kiv {

// The address key of a direct proxy: "ip:port", lower-cased.
std::string MakeAddressKey(const std::string& ip, int32_t port);

class UserDetailsTable {
  public:
    static constexpr uint32_t kBuckets = 32768;
    UserDetailsTable() = default;
    UserDetailsTable(const UserDetailsTable&) = delete;
    UserDetailsTable& operator=(const UserDetailsTable&) = delete;

    bool AddUserDetails(const std::string& name, const std::string& password,
                        const std::string& codec_list);
    void RemoveUserDetails(const std::string& name);
    bool IsUserConfigured(const std::string& name) const;
    // The record, or null; valid until the record is removed.
    const CNerlowUserDetails* Find(const std::string& name) const;
    std::string GetUserPassword(const std::string& name) const;
    // The clock registration changes are stamped with (the system's by default).
    void SetClock(const SecondsClock& clock) { clock_ = &clock; }
    // Stamps the time of the change (now) with the flag.
    bool SetUserRegistered(const std::string& name, int32_t flag);
    int32_t IsUserRegistered(const std::string& name) const;
    int64_t GetUserRegisterTime(const std::string& name) const;
    bool SetUserCustomData(const std::string& name, int64_t value);
    bool GetUserCustomData(const std::string& name, int64_t& value) const;
    // Appends every name as spelled at add, in table order.
    void ListDetailNames(NameList& names) const;
    int32_t GetCount() const { return table_.GetCount(); }

  private:
    DetailTable<CNerlowUserDetails> table_{kBuckets};
    const SecondsClock* clock_ = &SystemSecondsClock();
};

class LineDetailsTable {
  public:
    static constexpr uint32_t kBuckets = 512;
    static constexpr int32_t kFirstCounter = 231;
    LineDetailsTable() = default;
    LineDetailsTable(const LineDetailsTable&) = delete;
    LineDetailsTable& operator=(const LineDetailsTable&) = delete;

    // The new line id, or -1 when the name is empty or present.
    int32_t AddLineDetails(const std::string& name, const std::string& display_name,
                           const std::string& user_name, const std::string& auth_user,
                           const std::string& auth_password, const std::string& realm,
                           const std::string& proxy, const std::string& outbound_proxy,
                           const std::string& codec_list);
    void RemoveLineDetails(const std::string& name);
    int32_t GetLineId(const std::string& name) const;
    std::string GetLineName(int32_t line_id) const;
    const CNerlowLineDetails* Find(const std::string& name) const;
    const CNerlowLineDetails* FindById(int32_t line_id) const;
    bool GetLineUser(const std::string& name, std::string& user_name,
                     std::string& display_name) const;
    bool SetLineCustomData(const std::string& name, int64_t value);
    bool GetLineCustomData(const std::string& name, int64_t& value) const;
    // Appends every name in the order of the id table.
    void ListLineNames(NameList& names) const;
    int32_t GetCount() const { return by_name_.GetCount(); }

  private:
    int32_t NextLineId();
    DetailTable<CNerlowLineDetails> by_name_{kBuckets};
    CKivHash<int32_t, int32_t, CNerlowLineDetails*> by_id_{kBuckets};  // into by_name_
    int32_t counter_ = kFirstCounter;
};

class DirectProxyDetailsTable {
  public:
    static constexpr uint32_t kBuckets = 512;
    DirectProxyDetailsTable() = default;
    DirectProxyDetailsTable(const DirectProxyDetailsTable&) = delete;
    DirectProxyDetailsTable& operator=(const DirectProxyDetailsTable&) = delete;

    // False when the name or the IP is empty, or the name or the address is present.
    bool AddDirectProxyDetails(const std::string& name, const std::string& auth_login,
                               const std::string& auth_password, const std::string& realm,
                               const std::string& codec_list, const std::string& ip, int32_t port);
    void RemoveDirectProxyDetails(const std::string& name);
    const CDirectProxyDetails* FindDirectProxy(const std::string& name) const;
    const CDirectProxyDetails* GetDirectProxyByAddress(const std::string& ip, int32_t port) const;
    bool SetDirectProxyCustomData(const std::string& name, int64_t value);
    bool GetDirectProxyCustomData(const std::string& name, int64_t& value) const;
    // Appends every name in the order of the address table.
    void ListDetailNames(NameList& names) const;
    int32_t GetCount() const { return by_name_.GetCount(); }

  private:
    DetailTable<CDirectProxyDetails> by_name_{kBuckets};
    CKivStringHash<CDirectProxyDetails*> by_address_{kBuckets};  // into by_name_
};

class CallDetailsTable {
  public:
    static constexpr uint32_t kBuckets = 32768;
    CallDetailsTable() = default;
    CallDetailsTable(const CallDetailsTable&) = delete;
    CallDetailsTable& operator=(const CallDetailsTable&) = delete;

    // Writes the six parties and codec fields and the incoming flag, creating
    // the record when absent; the other fields keep their values. -1 does nothing.
    void PutCallDetails(int32_t call_id, const std::string& caller_name,
                        const std::string& caller_id, const std::string& dial_no,
                        const std::string& peer_codec_list, const std::string& call_codec_list,
                        int32_t incoming);
    void RemoveCallDetails(int32_t call_id);
    CNerlowCallDetails* Find(int32_t call_id) const;
    void SetCallConnected(int32_t call_id, int32_t flag);
    int32_t IsCallConnected(int32_t call_id) const;
    int32_t IsCallIncoming(int32_t call_id) const;
    bool SetCallPeer(int32_t call_id, int32_t peer_type, const std::string& peer_name);
    bool GetCallPeer(int32_t call_id, int32_t& peer_type, std::string& peer_name) const;
    std::string GetCallCodecs(int32_t call_id) const;
    std::string GetCallPeerCodecs(int32_t call_id) const;
    int32_t GetCount() const { return table_.GetCount(); }

  private:
    DetailTable<CNerlowCallDetails, int32_t> table_{kBuckets};
};

class UserCallTable {
  public:
    static constexpr uint32_t kBuckets = 32768;
    UserCallTable() = default;
    UserCallTable(const UserCallTable&) = delete;
    UserCallTable& operator=(const UserCallTable&) = delete;

    void AddUserCall(int32_t call_id, const std::string& user_name);
    void RemoveUserCall(int32_t call_id);
    int32_t GetUserCallCount(const std::string& user_name) const;

  private:
    // Names match exactly, letter case included.
    class ExactNames : public OwningStringHash<CNerlowUserCallDetails> {
      public:
        using OwningHash::OwningHash;
        bool CompareKey(const char* a, const char* b) const override;
    };
    ExactNames by_name_{kBuckets};
    CKivHash<int32_t, int32_t, CNerlowUserCallDetails*> by_call_{kBuckets};  // into by_name_
};

}  // namespace kiv
