// Call pick-up: a user answers a call that rings another user of a pick-up
// group they share. The host keeps named groups of users; the hub reports
// every call it places to a user on behalf of a waiting caller
// (OnPickUpRinging), and the module keeps, per user, the callers ringing
// that user, newest first. PickUpCall joins the newest caller still ringing
// the user to the picking user's session, ends the leg that rang and answers
// the picking user.
//
// A ringing entry names both legs (the caller's and the one that rings the
// user) by session, channel and call, and lives only as long as both do: it
// goes when either leg leaves its session or the caller's session closes,
// and a pick-up passes over an entry whose ringing leg was answered. So a
// pick-up never takes a caller who is talking already, and a refused pick-up
// (no shared group, no free channel) keeps every entry.
//
// Four classes, as the other call-level modules: CNerlowCallPickUpRoot (the
// hub's root of type 14), CCallPickUpData (the tables), CNerlowCallPickUp
// (the request) and CKivCallPickUp (the engine core's module).
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/features/CallJoinContext.h"
#include "engine/features/NerlowCallSessionRoot.h"
#include "engine/frame/OwningHash.h"

class CSIPLayerExObject;

class CNerlowCallPickUpRoot : public CNerlowCallSessionRoot {
  public:
    CNerlowCallPickUpRoot();

    int32_t GetLastError() const { return last_error_; }
    // Drops every ringing entry of the caller's session.
    virtual void ForgetPickUpSession(int32_t /*session*/) {}
    // The hub the module works through; tests put a fake in its place (null:
    // the real hub again).
    void SetJoinContext(kiv::CallJoinContext* context) { join_ = context ? context : &hub_join_; }

  protected:
    kiv::CallJoinContext& Join() const { return *join_; }
    int32_t Fail(int32_t code, int32_t fail_value = 0);
    // A failure of the hub: its code (247 when it gave none).
    int32_t FailFromHub(int32_t fail_value = 0);

  private:
    int32_t last_error_ = 0;
    kiv::HubJoinContext hub_join_;
    kiv::CallJoinContext* join_ = &hub_join_;
};

struct CCallPickUpGroupMemberDetails {
    std::string name;
};

struct CCallPickUpGroupDetails {
    std::string name;
    kiv::OwningStringHash<CCallPickUpGroupMemberDetails> members{512};
};

struct CCallPickUpMemberGroupDetails {
    std::string name;
};

// A caller waiting on channel `channel` of `session` while the leg on
// `rung_channel` of `rung_session` rings the user.
struct CCallPickUpRinging {
    int32_t session = -1;
    int32_t channel = -1;
    int32_t call = -1;
    int32_t rung_session = -1;
    int32_t rung_channel = -1;
    int32_t rung_call = -1;
};

struct CCallPickUpMemberDetails {
    std::string name;
    std::list<CCallPickUpRinging> ringing;  // newest first, one per caller's session
    kiv::OwningStringHash<CCallPickUpMemberGroupDetails> groups{16};
};

class CCallPickUpData : public CNerlowCallPickUpRoot {
  public:
    int32_t AddCallPickUpGroup(const char* group_name);
    void RemoveCallPickUpGroup(const char* group_name);
    int32_t AddCallPickUpGroupMember(const char* group_name, const char* user_name);
    void RemoveCallPickUpGroupMember(const char* group_name, const char* user_name);

    // ---- for tests and figures ----
    const CCallPickUpMemberDetails* FindMember(const char* user_name) const;
    int32_t GetGroupCount() const { return groups_.GetCount(); }
    int32_t GetMemberCount() const { return members_.GetCount(); }
    // Ringing entries over all members.
    size_t GetRingingCount() const;
    size_t GetIndexedSessionCount() const { return by_session_.size(); }

    void OnPickUpRinging(int32_t session, int32_t channel, const char* user) override;
    void ForgetPickUpSession(int32_t session) override;
    void OnSessionCallAdded(int32_t direction, int32_t session, int32_t channel, int32_t peer_type,
                            const char* peer_name) override;
    void OnSessionCallRemoved(int32_t session, int32_t channel, int32_t peer_type,
                              const char* peer_name) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;

  protected:
    CCallPickUpMemberDetails* Member(const std::string& user_name) const;
    // Whether both users are in one group.
    bool ShareGroup(const CCallPickUpMemberDetails& rung, const std::string& picker) const;
    // Whether both legs of the entry are where they were and the ringing leg
    // is not answered.
    bool IsRinging(const CCallPickUpRinging& entry);
    // Removes the entries for which drop(entry) holds from the members the
    // session's index names.
    template <class DROP>
    void DropEntries(int32_t session, DROP drop);

  private:
    void Index(int32_t session, const std::string& key);

    kiv::OwningStringHash<CCallPickUpGroupDetails> groups_{1024};
    kiv::OwningStringHash<CCallPickUpMemberDetails> members_{1024};
    // The members (lower-cased names) with an entry that names the session,
    // as caller's or as ringing leg's session.
    std::unordered_map<int32_t, std::vector<std::string>> by_session_;
    // The leg the hub added just before it reports a ringing user.
    struct AddedLeg {
        int32_t session = -1;
        int32_t channel = -1;
        int32_t call = -1;
        std::string user;
    };
    AddedLeg added_;
};

class CNerlowCallPickUp : public CCallPickUpData {
  public:
    int32_t PickUpCall(int32_t session, const char* user_name);
};

class CKivCallPickUp : public CNerlowCallPickUp {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  private:
    // The engine core, as with every module; this one raises no host events.
    [[maybe_unused]] CSIPLayerExObject* core_ = nullptr;
};
