#include "ObjSUBSCRIBE.h"

#include <algorithm>

#include "Digest.h"
#include "SIPAddress.h"
#include "SIPBuilders.h"
#include "SIPIdentifiers.h"
#include "SIPMessage.h"
#include "SIPVia.h"
#include "SocketSIP.h"
#include "engine/frame/KivText.h"

namespace {

constexpr int32_t kBadResponseCode = 228;
constexpr int32_t kCannotBuild = 229;
constexpr int32_t kSchedule[] = {0, 2, 4, 6, 8, -1};
constexpr int32_t kDefaultExpires = 30;
constexpr const char* kBadAuth = "Forbidden (Bad auth)";

}  // namespace

CObjSUBSCRIBE::CObjSUBSCRIBE(kiv::SipServiceContext& context) : context_(context) {
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    local_tag_ = tag;
}

int32_t CObjSUBSCRIBE::AskedExpires(const CSIPMessage& request) {
    int64_t value = request.GetExpires();
    if (value <= 0) value = request.GetContactExpires();
    if (value <= 0) value = kDefaultExpires;
    return static_cast<int32_t>(std::min<int64_t>(value, kMaxExpires));
}

bool CObjSUBSCRIBE::Send(const CSIPMessage& request, int32_t status, const char* reason,
                         const char* www, int32_t expires, uint32_t ip, int32_t port,
                         const std::string& local_host, int32_t local_port, std::string* kept) {
    kiv::SipArena arena;
    const std::string received = CSocketSIP::IpToString(ip);
    const char* text = nullptr;
    kiv::ResponseTarget target;
    if (!kiv::BuildRegistrationResponse(request, status, reason, www, local_tag_.c_str(), expires,
                                        received.c_str(), port, local_host.c_str(), local_port,
                                        arena, text, target)) {
        error_ = kCannotBuild;
        return false;
    }
    context_.SendToAddress(text, ip, static_cast<uint16_t>(port));
    if (kept) *kept = text;
    return true;
}

bool CObjSUBSCRIBE::AnswerStored(int32_t status, const char* reason, const char* www,
                                 int32_t expires, std::string* kept) {
    kiv::SipArena arena;
    CSIPMessage request;
    if (subscribe_.empty() || !request.Parse(subscribe_.c_str(), arena)) {
        error_ = kCannotBuild;
        return false;
    }
    return Send(request, status, reason, www, expires, source_ip_, source_port_, local_host_,
                local_port_, kept);
}

bool CObjSUBSCRIBE::AnswerRequest(const kiv::SipInbound& in, const kiv::SipLocalAddress& local,
                                  int32_t status, const char* reason, int32_t expires) {
    return Send(in.message, status, reason, nullptr, expires, in.source_ip, in.source_port,
                local.host, local.port, nullptr);
}

const char* CObjSUBSCRIBE::CheckAuthorization(const CSIPMessage& request, uint32_t source_ip,
                                              bool& answered) {
    answered = true;
    kiv::DigestCredentials credentials;
    if (!request.GetAuthorization(credentials)) return "Forbidden";
    if (std::find(nonces_.begin(), nonces_.end(), credentials.nonce) == nonces_.end()) {
        answered = false;  // a nonce never issued here: no answer
        return "Forbidden";
    }
    // Without expected credentials nothing can be proven.
    if (expected_user_.empty() || !kiv::EqualNoCase(credentials.user, expected_user_.c_str())) {
        return "Does not match";
    }
    const char* account = expected_user_.c_str();
    // Guesses are being slowed: answered as a wrong password, unchecked.
    if (context_.CredentialsRefused(source_ip, account)) return kBadAuth;
    kiv::DigestHex expected;
    kiv::DigestResponse(account, expected_password_.c_str(), "SUBSCRIBE",
                        credentials.uri ? credentials.uri : "",
                        credentials.realm ? credentials.realm : "", credentials.nonce, expected);
    if (!kiv::DigestMatches(expected, credentials.response)) {
        context_.CredentialsFailed(source_ip, account);
        return kBadAuth;
    }
    context_.CredentialsPassed(source_ip, account);
    return nullptr;
}

bool CObjSUBSCRIBE::TakeSubscribe(const kiv::SipInbound& in, const kiv::SipLocalAddress& local) {
    const CSIPMessage& m = in.message;
    challenge_step_ = -1;
    if (m.HasAuthorization()) {
        bool answered = false;
        if (const char* refusal = CheckAuthorization(m, in.source_ip, answered)) {
            if (answered) AnswerRequest(in, local, 403, refusal, -1);
            OnSubscribeAuthFailed();
            return false;
        }
    }
    kiv::SipArena arena;
    cseq_ = m.GetCSeq() ? m.GetCSeq() : "";
    kiv::ViaParts via;
    branch_ = m.GetTopVia(via) && via.branch ? via.branch : "";
    answer_.clear();
    source_ip_ = in.source_ip;
    source_port_ = in.source_port;
    local_host_ = local.host;
    local_port_ = local.port;
    subscribe_ = in.text;
    call_id_ = m.GetCallId() ? m.GetCallId() : "";
    watcher_party_ = m.GetFrom() ? m.GetFrom() : "";
    const char* to = m.GetTo() ? m.GetTo() : "";
    local_party_ = m.GetToTag() ? std::string(to) : std::string(to) + ";tag=" + local_tag_;
    const char* contact = m.GetContact();
    const char* uri = kiv::BareUri(contact ? contact : watcher_party_.c_str(), arena);
    notify_target_ = uri ? uri : "";
    idle_ = 0;
    if (m.HasAuthorization()) {
        const int32_t value =
            granted_expires_ > 0 ? std::min(granted_expires_, kMaxExpires) : AskedExpires(m);
        Send(m, 200, "OK", nullptr, value, source_ip_, source_port_, local_host_, local_port_,
             &answer_);
        lifetime_ = value + 10;
        OnSubscribeAuthAccepted();
    }
    return true;
}

bool CObjSUBSCRIBE::Repeats(const kiv::SipInbound& in) const {
    const CSIPMessage& m = in.message;
    if (subscribe_.empty() || !m.GetCSeq() || cseq_ != m.GetCSeq()) return false;
    kiv::ViaParts via;
    const char* branch = m.GetTopVia(via) && via.branch ? via.branch : "";
    if (branch_.empty() || !*branch) return subscribe_ == in.text;
    return branch_ == branch;
}

void CObjSUBSCRIBE::ResendAnswer() {
    if (!answer_.empty()) {
        context_.SendToAddress(answer_.c_str(), source_ip_, static_cast<uint16_t>(source_port_));
    }
}

bool CObjSUBSCRIBE::AnswerSubscribe(const std::string& user, const std::string& password,
                                    int32_t expires) {
    if (!user.empty() && !password.empty()) return ChallengeSubscribe(user, password, expires);
    return GrantSubscribe(expires);
}

bool CObjSUBSCRIBE::GrantSubscribe(int32_t expires) {
    kiv::SipArena arena;
    CSIPMessage request;
    if (subscribe_.empty() || !request.Parse(subscribe_.c_str(), arena)) {
        error_ = kCannotBuild;
        return false;
    }
    const int32_t value = expires < 0 ? AskedExpires(request) : std::min(expires, kMaxExpires);
    if (!Send(request, 200, "OK", nullptr, value, source_ip_, source_port_, local_host_,
              local_port_, &answer_)) {
        return false;
    }
    if (value == 0) return true;
    lifetime_ = value + 10;
    OnSubscribeAccepted();
    return true;
}

bool CObjSUBSCRIBE::ChallengeSubscribe(const std::string& user, const std::string& password,
                                       int32_t expires) {
    expected_user_ = user;
    expected_password_ = password;
    granted_expires_ = expires;
    char nonce[64];
    kiv::MakeRandomId(nonce, sizeof nonce);
    nonces_.push_back(nonce);
    while (nonces_.size() > kMaxNonces) nonces_.pop_front();
    kiv::ArenaBuffer<4096> arena;
    const char* www = kiv::BuildWwwAuthenticate(context_.GetDomainRealm().c_str(), nonce, arena);
    if (!www || !AnswerStored(401, "Unauthorized", www, -1, &challenge_)) {
        error_ = kCannotBuild;
        return false;
    }
    answer_ = challenge_;
    challenge_step_ = 0;
    challenge_elapsed_ = 0;
    return true;
}

bool CObjSUBSCRIBE::RefuseSubscribe(int32_t status, const char* reason) {
    if (status < 400 || status > 499) {
        error_ = kBadResponseCode;
        return false;
    }
    return AnswerStored(status, reason ? reason : "", nullptr, -1, &answer_);
}

void CObjSUBSCRIBE::OnSubscribeTick() {
    idle_ += 2;
    if (challenge_step_ >= 0) {
        const int32_t due = kSchedule[challenge_step_];
        if (due == -1) {
            challenge_step_ = -1;
        } else {
            if (due == challenge_elapsed_) {
                ++challenge_step_;
                context_.SendToAddress(challenge_.c_str(), source_ip_,
                                       static_cast<uint16_t>(source_port_));
            }
            challenge_elapsed_ += 2;
        }
    }
    if (lifetime_ > 0) {
        lifetime_ -= 2;
        if (lifetime_ <= 0) {
            lifetime_ = 0;
            OnSubscribeExpired();
        }
    }
}
