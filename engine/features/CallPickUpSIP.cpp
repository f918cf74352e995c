#include "engine/features/CallPickUpSIP.h"

#include <algorithm>
#include <memory>

#include "engine/frame/KivText.h"

namespace {

constexpr int32_t kBadParameter = 247;
constexpr int32_t kAlreadyExists = 252;
constexpr int32_t kDoesNotExist = 253;
constexpr int32_t kNoFreeChannel = 259;
constexpr int32_t kNoSharedGroup = 260;

constexpr int32_t kPeerUser = 3001;
constexpr int32_t kReasonMoved = 2003;

std::string Key(const char* name) {
    return kiv::LowerCopy(name ? name : "");
}

}  // namespace

// ---- root ----

CNerlowCallPickUpRoot::CNerlowCallPickUpRoot() : hub_join_(Hub(), this) {
    RegisterCallSessionRoot(kCallRootPickUp);
}

int32_t CNerlowCallPickUpRoot::Fail(int32_t code, int32_t fail_value) {
    last_error_ = code;
    return fail_value;
}

int32_t CNerlowCallPickUpRoot::FailFromHub(int32_t fail_value) {
    const int32_t code = Join().GetHubError();
    return Fail(code != 0 ? code : kBadParameter, fail_value);
}

// ---- groups and members ----

int32_t CCallPickUpData::AddCallPickUpGroup(const char* group_name) {
    const std::string key = Key(group_name);
    if (key.empty()) return Fail(kBadParameter);
    if (groups_.Contains(key)) return Fail(kAlreadyExists);
    auto group = std::make_unique<CCallPickUpGroupDetails>();
    group->name = group_name;
    groups_.Add(key, std::move(group));
    return 1;
}

void CCallPickUpData::RemoveCallPickUpGroup(const char* group_name) {
    const std::string key = Key(group_name);
    std::unique_ptr<CCallPickUpGroupDetails> group = groups_.Take(key);
    if (!group) return;
    // Its members leave the group too; one left in no group is no longer
    // recorded as ringing.
    group->members.ForEach([&](const std::string& user, CCallPickUpGroupMemberDetails&) {
        CCallPickUpMemberDetails* member = Member(user);
        if (!member) return;
        member->groups.Remove(key);
        if (member->groups.IsEmpty()) members_.Remove(user);
    });
}

int32_t CCallPickUpData::AddCallPickUpGroupMember(const char* group_name, const char* user_name) {
    const std::string group_key = Key(group_name);
    const std::string user_key = Key(user_name);
    CCallPickUpGroupDetails* group = groups_.Find(group_key);
    if (!group) return Fail(kDoesNotExist);
    if (user_key.empty()) return Fail(kBadParameter);
    if (group->members.Contains(user_key)) return Fail(kAlreadyExists);
    auto entry = std::make_unique<CCallPickUpGroupMemberDetails>();
    entry->name = user_name;
    group->members.Add(user_key, std::move(entry));
    CCallPickUpMemberDetails* member = Member(user_key);
    if (!member) {
        auto record = std::make_unique<CCallPickUpMemberDetails>();
        record->name = user_name;
        member = members_.Add(user_key, std::move(record));
    }
    auto in_group = std::make_unique<CCallPickUpMemberGroupDetails>();
    in_group->name = group->name;
    member->groups.Add(group_key, std::move(in_group));
    return 1;
}

void CCallPickUpData::RemoveCallPickUpGroupMember(const char* group_name, const char* user_name) {
    const std::string group_key = Key(group_name);
    const std::string user_key = Key(user_name);
    if (CCallPickUpGroupDetails* group = groups_.Find(group_key)) group->members.Remove(user_key);
    // Only this group leaves the user's set; the record goes with the last.
    CCallPickUpMemberDetails* member = Member(user_key);
    if (!member) return;
    member->groups.Remove(group_key);
    if (member->groups.IsEmpty()) members_.Remove(user_key);
}

CCallPickUpMemberDetails* CCallPickUpData::Member(const std::string& user_name) const {
    return members_.Find(user_name);
}

const CCallPickUpMemberDetails* CCallPickUpData::FindMember(const char* user_name) const {
    return Member(Key(user_name));
}

size_t CCallPickUpData::GetRingingCount() const {
    size_t count = 0;
    members_.ForEach([&](const std::string&, const CCallPickUpMemberDetails& member) {
        count += member.ringing.size();
    });
    return count;
}

bool CCallPickUpData::ShareGroup(const CCallPickUpMemberDetails& rung,
                                 const std::string& picker) const {
    bool shared = false;
    rung.groups.ForEach([&](const std::string& group_key, const CCallPickUpMemberGroupDetails&) {
        if (shared) return;
        const CCallPickUpGroupDetails* group = groups_.Find(group_key);
        shared = group && group->members.Contains(picker);
    });
    return shared;
}

// ---- ringing entries ----

void CCallPickUpData::Index(int32_t session, const std::string& key) {
    std::vector<std::string>& keys = by_session_[session];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

void CCallPickUpData::OnSessionCallAdded(int32_t direction, int32_t session, int32_t channel,
                                         int32_t peer_type, const char* peer_name) {
    // The hub reports a ringing user right after it added the leg that rings.
    added_ = AddedLeg{};
    if (direction != 1 || peer_type != kPeerUser) return;
    added_.session = session;
    added_.channel = channel;
    added_.call = Join().CallOnChannel(session, channel);
    added_.user = Key(peer_name);
}

void CCallPickUpData::OnPickUpRinging(int32_t session, int32_t channel, const char* user) {
    const std::string key = Key(user);
    AddedLeg rung = added_;
    added_ = AddedLeg{};
    if (rung.user != key || rung.call == -1) {
        // The leg that rings is the caller's partner in the caller's session.
        rung.session = session;
        rung.channel = channel == 0 ? 1 : 0;
        rung.call = Join().CallOnChannel(session, rung.channel);
    }
    CCallPickUpMemberDetails* member = Member(key);
    if (!member) return;
    CCallPickUpRinging entry;
    entry.session = session;
    entry.channel = channel;
    entry.call = Join().CallOnChannel(session, channel);
    entry.rung_session = rung.session;
    entry.rung_channel = rung.channel;
    entry.rung_call = rung.call;
    if (entry.call == -1 || entry.rung_call == -1 || entry.call == entry.rung_call) return;
    member->ringing.remove_if(
        [&](const CCallPickUpRinging& older) { return older.session == session; });
    member->ringing.push_front(entry);
    Index(entry.session, key);
    if (entry.rung_session != entry.session) Index(entry.rung_session, key);
}

template <class DROP>
void CCallPickUpData::DropEntries(int32_t session, DROP drop) {
    auto it = by_session_.find(session);
    if (it == by_session_.end()) return;
    for (const std::string& key : it->second) {
        if (CCallPickUpMemberDetails* member = Member(key)) member->ringing.remove_if(drop);
    }
}

void CCallPickUpData::ForgetPickUpSession(int32_t session) {
    DropEntries(session, [&](const CCallPickUpRinging& e) {
        return e.session == session || e.rung_session == session;
    });
    by_session_.erase(session);
    kiv::ShrinkIndex(by_session_);
}

void CCallPickUpData::OnSessionCallRemoved(int32_t session, int32_t channel, int32_t, const char*) {
    DropEntries(session, [&](const CCallPickUpRinging& e) {
        return (e.session == session && e.channel == channel) ||
               (e.rung_session == session && e.rung_channel == channel);
    });
}

void CCallPickUpData::OnSessionClosed(int32_t session, int32_t, int32_t) {
    ForgetPickUpSession(session);
}

bool CCallPickUpData::IsRinging(const CCallPickUpRinging& entry) {
    return Join().IsLegThere(entry.session, entry.channel, entry.call) &&
           Join().IsLegThere(entry.rung_session, entry.rung_channel, entry.rung_call) &&
           Join().IsSessionCallConnected(entry.rung_session, entry.rung_channel) == 0;
}

// ---- the pick-up ----

int32_t CNerlowCallPickUp::PickUpCall(int32_t session, const char* user_name) {
    CCallPickUpMemberDetails* member = Member(Key(user_name));
    if (!member) return Fail(kDoesNotExist);
    // The newest entry still ringing; the ones that ended on the way go.
    CCallPickUpRinging entry;
    bool found = false;
    for (auto it = member->ringing.begin(); it != member->ringing.end() && !found;) {
        if (IsRinging(*it)) {
            entry = *it;
            found = true;
        } else {
            it = member->ringing.erase(it);
        }
    }
    if (!found) return Fail(kDoesNotExist);

    int32_t peer_type = -1;
    std::string picker;
    if (!Join().GetSessionPeer(session, 0, peer_type, picker) ||
        !ShareGroup(*member, Key(picker.c_str()))) {
        return Fail(kNoSharedGroup);
    }
    if (session == entry.session || Join().GetFreeChannel(session) == -1) {
        return Fail(kNoFreeChannel);
    }

    // From here the caller is taken: no other user can pick it up.
    const bool caller_answered = Join().IsSessionCallConnected(entry.session, entry.channel) == 1;
    ForgetPickUpSession(entry.session);
    if (!caller_answered && !Join().AnswerSessionCall(entry.session)) return FailFromHub();
    if (!Join().MoveSessionCall(entry.session, entry.channel, session)) return FailFromHub();
    Join().CloseSessionCall(entry.rung_session, entry.rung_channel, kReasonMoved);
    // The picking user's call is answered unless it is already.
    if (!Join().WaitsForAnswer(session)) return 1;
    return Join().AnswerSessionCall(session) ? 1 : FailFromHub();
}
