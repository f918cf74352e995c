#include "SIP.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "SIPAddress.h"
#include "SIPIdentifiers.h"
#include "SIPText.h"
#include "engine/frame/KivRandom.h"

using kiv::NonEmpty;
using kiv::ScratchArena;
using kiv::SipHop;

namespace {

const char* Or(const std::string& s) {
    return s.c_str();
}

// The part of a route entry inside its angle brackets, as the loose-route test sees it.
bool IsLooseRoute(const std::string& entry) {
    const size_t open = entry.find('<');
    const size_t start = open == std::string::npos ? 0 : open;
    const size_t close = entry.find('>', start);
    const std::string uri =
        entry.substr(start, close == std::string::npos ? std::string::npos : close - start);
    return uri.find(";lr") != std::string::npos;
}

}  // namespace

CSIP::CSIP(const char* call_id) : local_cseq_(kiv::Rand15()) {
    if (NonEmpty(call_id)) {
        call_id_ = call_id;
    } else {
        char id[kiv::kCallIdSize];
        kiv::MakeCallId(id, sizeof id);
        call_id_ = id;
    }
    char tag[kiv::kTagSize];
    kiv::MakeTag(tag, sizeof tag);
    local_tag_ = tag;
}

std::string CSIP::TagOf(const std::string& party) {
    const size_t at = party.find(";tag=");
    if (at == std::string::npos) return std::string();
    const size_t start = at + 5;
    const size_t end = party.find(';', start);
    return party.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void CSIP::SetLocalAddress(const char* host, int32_t port) {
    local_host_ = host ? host : "";
    local_port_ = port;
}

void CSIP::SetRemoteTarget(const char* address, ScratchArena& arena) {
    const char* bare = kiv::BareUri(address, arena);
    if (bare) remote_target_ = bare;
}

void CSIP::SetNextHop(const char* default_text, const char* destination, ScratchArena& arena) {
    kiv::AddressParts dest;
    if (kiv::ParseAddress(destination, arena, dest) && dest.maddr) {
        const char* host = nullptr;
        int32_t port = 0;
        if (kiv::ParseAddressHost(dest.maddr, arena, host, port) && host) {
            next_hop_host_ = host;
            next_hop_port_ = port;
            return;
        }
    }
    kiv::AddressParts parts;
    if (kiv::ParseAddressUser(default_text, arena, parts) && parts.host) {
        next_hop_host_ = parts.host;
        next_hop_port_ = parts.port;
    }
}

void CSIP::SetNextHopFrom(const char* address, ScratchArena& arena) {
    kiv::AddressParts parts;
    if (!kiv::ParseAddress(address, arena, parts)) return;
    if (parts.maddr) {
        const char* host = nullptr;
        int32_t port = 0;
        if (kiv::ParseAddressHost(parts.maddr, arena, host, port) && host) {
            next_hop_host_ = host;
            next_hop_port_ = port;
            return;
        }
    }
    if (parts.host) {
        next_hop_host_ = parts.host;
        next_hop_port_ = parts.port;
    }
}

int32_t CSIP::BuildRouteSet(const CSIPMessage& message, bool reversed, ScratchArena& arena) {
    received_record_routes_.clear();
    route_set_.clear();
    std::vector<std::string> texts;
    message.GetRecordRouteList(texts);
    if (texts.empty()) return 0;
    if (reversed) {
        received_record_routes_.assign(texts.rbegin(), texts.rend());
    } else {
        received_record_routes_ = texts;
    }
    route_set_ = received_record_routes_;
    if (IsLooseRoute(route_set_.front())) return 0;
    // A strict router takes the request URI; the peer's target goes last.
    if (const char* contact = message.GetContact()) route_set_.emplace_back(contact);
    SetRemoteTarget(route_set_.front().c_str(), arena);
    return 1;
}

bool CSIP::InitFromRequest(const CSIPMessage& invite, ScratchArena& arena) {
    const char* to = invite.GetTo();
    const char* from = invite.GetFrom();
    if (!to || !from) return false;
    local_party_ = invite.GetToTag() ? to : std::string(to) + ";tag=" + local_tag_;
    remote_party_ = from;
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(invite.GetCSeq(), arena, number, method);
    invite_cseq_ = number ? static_cast<int32_t>(std::strtol(number, nullptr, 10)) : 0;
    if (BuildRouteSet(invite, false, arena) == 1) return true;
    const char* contact = invite.GetContact();
    if (!contact || std::strcmp(contact, "*") == 0) return false;
    SetNextHopFrom(contact, arena);
    SetRemoteTarget(contact, arena);
    return true;
}

bool CSIP::RefreshTarget(const CSIPMessage& request, ScratchArena& arena) {
    const char* contact = request.GetContact();
    if (!contact || std::strcmp(contact, "*") == 0) return false;
    // With a route set the next hop stays its first entry; without one the
    // requests go to the new target.
    if (route_set_.empty()) SetNextHopFrom(contact, arena);
    SetRemoteTarget(contact, arena);
    return true;
}

void CSIP::UpdateFromProvisional(const CSIPMessage& response, ScratchArena& arena) {
    if (const char* to = response.GetTo()) remote_party_ = to;
    BuildRouteSet(response, true, arena);
    const char* contact = response.GetContact();
    if (contact && !received_record_routes_.empty()) SetRemoteTarget(contact, arena);
}

void CSIP::UpdateFromFinal(const CSIPMessage& response, ScratchArena& arena) {
    if (const char* to = response.GetTo()) remote_party_ = to;
    if (BuildRouteSet(response, true, arena) == 1) return;
    if (const char* contact = response.GetContact()) {
        SetNextHopFrom(contact, arena);
        SetRemoteTarget(contact, arena);
    }
}

bool CSIP::AddLocalContact(CSIPMessage& message, const char* contact, const char* suffix) const {
    ScratchArena* arena = message.Arena();
    if (!arena) return false;
    kiv::AddressParts parts;
    const char* text = contact ? contact : local_party_.c_str();
    if (!kiv::ParseAddressUser(text, *arena, parts)) return false;
    return message.SetContact("", parts.user, local_host_.c_str(), local_port_, suffix);
}

const char* CSIP::GetRemotePartyNoPort(ScratchArena& arena) const {
    return kiv::RebuildAddress(remote_party_.c_str(), arena);
}

bool CSIP::NextHop(SipHop& hop, ScratchArena& arena) const {
    if (!route_set_.empty()) {
        kiv::AddressParts parts;
        if (!kiv::ParseAddressUser(route_set_.front().c_str(), arena, parts) || !parts.host)
            return false;
        hop.host = parts.host;
        hop.port = parts.port;
        return true;
    }
    hop.host = next_hop_host_.c_str();
    hop.port = next_hop_port_;
    return true;
}

bool CSIP::AddLocalVia(CSIPMessage& message, ScratchArena& arena, const char** branch) const {
    char fresh[kiv::kBranchSize];
    kiv::MakeBranch(fresh, sizeof fresh);
    const char* copy = arena.Dup(fresh);
    if (branch) *branch = copy;
    return copy && message.AddVia(local_host_.c_str(), local_port_, copy);
}

bool CSIP::AddRoutes(CSIPMessage& message) const {
    return message.AddRouteList(route_set_);
}

bool CSIP::AddCredentials(CSIPMessage& message, const char* authorization,
                          const char* proxy_authorization) const {
    if (NonEmpty(proxy_authorization))
        return message.SetHeader("Proxy-Authorization", proxy_authorization);
    if (NonEmpty(authorization)) return message.SetHeader("Authorization", authorization);
    return true;
}

bool CSIP::Finish(CSIPMessage& message, const char*& text) const {
    text = nullptr;
    return message.ToText(text);
}

bool CSIP::BuildAck(const CSIPMessage& response, const char* invite_branch, ScratchArena& arena,
                    const char*& text, SipHop& hop) {
    text = nullptr;
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(response.GetCSeq(), arena, number, method);
    if (!number || std::strlen(number) > kMaxCSeqDigits) return false;
    CSIPMessage ack;
    if (!ack.Init(arena) || !ack.SetMethod("ACK") || !ack.SetRequestUri(Or(remote_target_)))
        return false;
    if (!AddRoutes(ack)) return false;
    if (!ack.SetTo(response.GetTo()) || !ack.SetFrom(Or(local_party_)) ||
        !ack.SetCallId(Or(call_id_))) {
        return false;
    }
    bool via_ok;
    if (response.Is2xx()) {
        via_ok = AddLocalVia(ack, arena, nullptr);
    } else {
        via_ok = ack.AddVia(local_host_.c_str(), local_port_, invite_branch);
    }
    if (!via_ok || !ack.SetCSeqText(number, "ACK")) return false;
    if (!ack.SetMaxForwards("70") || !AddLocalContact(ack, nullptr, nullptr)) return false;
    return NextHop(hop, arena) && Finish(ack, text);
}

bool CSIP::BuildInviteOf(InviteKind kind, const char* default_next_hop, const char* local_party,
                         const char* destination, const char* body, const char* authorization,
                         const char* proxy_authorization, ScratchArena& arena, const char*& text,
                         SipHop& hop, const char*& branch) {
    text = nullptr;
    branch = nullptr;
    const bool recording = kind == InviteKind::kRecording;
    const char* bare = kiv::BareUri(destination, arena);
    const char* remote = kiv::RebuildAddress(destination, arena);
    if (!bare || !remote) return false;
    remote_target_ = bare;
    SetNextHop(default_next_hop, destination, arena);
    remote_party_ = remote;

    CSIPMessage invite;
    if (!invite.Init(arena) || !invite.SetMethod("INVITE") || !invite.SetRequestUri(bare))
        return false;
    if (!invite.SetUserAgent()) return false;
    if (NonEmpty(proxy_authorization)) {
        if (!invite.SetHeader("Proxy-Authorization", proxy_authorization)) return false;
    } else if (!NonEmpty(authorization)) {
        // The first INVITE of the dialog: the local party gets its tag.
        char tag[kiv::kTagSize];
        kiv::MakeTag(tag, sizeof tag);
        local_party_ = std::string(local_party ? local_party : "") + ";tag=" + tag;
    } else if (!invite.SetHeader("Authorization", authorization)) {
        return false;
    }
    if (!invite.SetCallId(Or(call_id_)) || !invite.SetFrom(Or(local_party_)) ||
        !invite.SetTo(destination)) {
        return false;
    }
    if (!AddLocalContact(invite, nullptr, recording ? ";+sip.src" : nullptr)) return false;
    invite_cseq_ = local_cseq_;
    if (!invite.SetCSeqNumber(local_cseq_++, "INVITE")) return false;
    if (!invite.SetMaxForwards("70")) return false;
    if (recording && !invite.SetRequire("siprec")) return false;
    if (!AddLocalVia(invite, arena, &branch)) return false;
    const char* type = recording ? "multipart/mixed;boundary=unique-boundary-1" : "application/sdp";
    if (!invite.SetContentType(type) || !invite.SetAllow()) return false;
    if (NonEmpty(body) && !invite.SetBody(body)) return false;
    AddCustomHeaders(invite, kInvite);
    return NextHop(hop, arena) && Finish(invite, text);
}

bool CSIP::BuildInvite(const char* default_next_hop, const char* local_party,
                       const char* destination, const char* sdp, const char* authorization,
                       const char* proxy_authorization, ScratchArena& arena, const char*& text,
                       SipHop& hop, const char*& branch) {
    return BuildInviteOf(InviteKind::kPlain, default_next_hop, local_party, destination, sdp,
                         authorization, proxy_authorization, arena, text, hop, branch);
}

bool CSIP::BuildInviteRecording(const char* default_next_hop, const char* local_party,
                                const char* destination, const char* multipart_body,
                                const char* authorization, const char* proxy_authorization,
                                ScratchArena& arena, const char*& text, SipHop& hop,
                                const char*& branch) {
    return BuildInviteOf(InviteKind::kRecording, default_next_hop, local_party, destination,
                         multipart_body, authorization, proxy_authorization, arena, text, hop,
                         branch);
}

bool CSIP::BuildReInvite(const char* sdp, const char* new_local_party, const char* authorization,
                         const char* proxy_authorization, ScratchArena& arena, const char*& text,
                         SipHop& hop) {
    text = nullptr;
    CSIPMessage invite;
    if (!invite.Init(arena) || !invite.SetMethod("INVITE") ||
        !invite.SetRequestUri(Or(remote_target_))) {
        return false;
    }
    if (!invite.SetUserAgent() || !AddRoutes(invite)) return false;
    if (!AddCredentials(invite, authorization, proxy_authorization)) return false;
    if (!invite.SetCallId(Or(call_id_))) return false;
    const bool renamed = NonEmpty(new_local_party) != nullptr;
    const char* from = renamed ? arena.Printf("%s;tag=%s", new_local_party, GetLocalTag().c_str())
                               : Or(local_party_);
    if (!invite.SetFrom(from) || !invite.SetTo(Or(remote_party_))) return false;
    if (!AddLocalContact(invite, renamed ? new_local_party : nullptr, nullptr)) return false;
    if (!invite.SetCSeqNumber(local_cseq_++, "INVITE") || !invite.SetMaxForwards("70"))
        return false;
    if (!AddLocalVia(invite, arena, nullptr)) return false;
    if (!invite.SetContentType("application/sdp") || !invite.SetAllow()) return false;
    if (NonEmpty(sdp) && !invite.SetBody(sdp)) return false;
    return NextHop(hop, arena) && Finish(invite, text);
}

bool CSIP::BuildByeOf(ByeKind kind, const char* metadata, const char* authorization,
                      const char* proxy_authorization, ScratchArena& arena, const char*& text,
                      SipHop& hop) {
    text = nullptr;
    CSIPMessage bye;
    if (!bye.Init(arena) || !bye.SetMethod("BYE") || !bye.SetRequestUri(Or(remote_target_)))
        return false;
    if (!AddRoutes(bye) || !bye.SetFrom(Or(local_party_)) || !bye.SetTo(Or(remote_party_)))
        return false;
    if (!bye.SetUserAgent() || !AddCredentials(bye, authorization, proxy_authorization))
        return false;
    if (!bye.SetCallId(Or(call_id_)) || !bye.SetCSeqNumber(local_cseq_++, "BYE")) return false;
    if (!AddLocalVia(bye, arena, nullptr) || !AddLocalContact(bye, nullptr, nullptr)) return false;
    if (!bye.SetMaxForwards("70")) return false;
    if (kind == ByeKind::kRecording) {
        if (!bye.SetContentType("application/rs-metadata+xml") ||
            !bye.SetContentDisposition("recording-session")) {
            return false;
        }
        if (NonEmpty(metadata) && !bye.SetBody(metadata)) return false;
    }
    AddCustomHeaders(bye, kBye);
    return NextHop(hop, arena) && Finish(bye, text);
}

bool CSIP::BuildBye(const char* authorization, const char* proxy_authorization, ScratchArena& arena,
                    const char*& text, SipHop& hop) {
    return BuildByeOf(ByeKind::kPlain, nullptr, authorization, proxy_authorization, arena, text,
                      hop);
}

bool CSIP::BuildByeRecording(const char* metadata, ScratchArena& arena, const char*& text,
                             SipHop& hop) {
    return BuildByeOf(ByeKind::kRecording, metadata, nullptr, nullptr, arena, text, hop);
}

bool CSIP::BuildCancel(const char* invite_branch, ScratchArena& arena, const char*& text,
                       SipHop& hop) {
    text = nullptr;
    CSIPMessage cancel;
    if (!cancel.Init(arena) || !cancel.SetMethod("CANCEL") ||
        !cancel.SetRequestUri(Or(remote_target_))) {
        return false;
    }
    if (!AddRoutes(cancel) || !cancel.SetUserAgent()) return false;
    if (!cancel.SetCSeqNumber(invite_cseq_, "CANCEL") || !cancel.SetMaxForwards("70")) return false;
    const size_t tag = remote_party_.find(";tag=");
    const std::string to = tag == std::string::npos ? remote_party_ : remote_party_.substr(0, tag);
    if (!cancel.SetFrom(Or(local_party_)) || !cancel.SetTo(to.c_str())) return false;
    if (!cancel.SetCallId(Or(call_id_))) return false;
    if (!cancel.AddVia(local_host_.c_str(), local_port_, invite_branch)) return false;
    AddCustomHeaders(cancel, kCancel);
    return NextHop(hop, arena) && Finish(cancel, text);
}

bool CSIP::BuildRefer(const char* target, const char* replaces, const char* authorization,
                      const char* proxy_authorization, ScratchArena& arena, const char*& text,
                      SipHop& hop) {
    text = nullptr;
    CSIPMessage refer;
    if (!refer.Init(arena) || !refer.SetMethod("REFER") ||
        !refer.SetRequestUri(Or(remote_target_))) {
        return false;
    }
    if (!AddRoutes(refer) || !refer.SetFrom(Or(local_party_)) || !refer.SetTo(Or(remote_party_)))
        return false;
    if (!refer.SetUserAgent() || !AddCredentials(refer, authorization, proxy_authorization))
        return false;
    if (!refer.SetMaxForwards("70") || !refer.SetCallId(Or(call_id_))) return false;
    if (!refer.SetCSeqNumber(local_cseq_++, "REFER")) return false;
    std::string refer_to = target ? target : "";
    if (NonEmpty(replaces)) {
        if (refer_to.find('>') != std::string::npos && !refer_to.empty()) refer_to.pop_back();
        std::string escaped;
        for (const char* p = replaces; *p; ++p) {
            switch (*p) {
                case '@':
                    escaped += "%40";
                    break;
                case ';':
                    escaped += "%3B";
                    break;
                case '=':
                    escaped += "%3D";
                    break;
                default:
                    escaped += *p;
            }
        }
        refer_to += "?Replaces=" + escaped + ">";
    }
    if (!refer.SetReferTo(refer_to.c_str())) return false;
    const size_t tag = local_party_.find(";tag=");
    const std::string by = tag == std::string::npos ? local_party_ : local_party_.substr(0, tag);
    if (!refer.SetReferredBy(by.c_str())) return false;
    if (!AddLocalVia(refer, arena, nullptr) || !AddLocalContact(refer, nullptr, nullptr))
        return false;
    AddCustomHeaders(refer, kRefer);
    return NextHop(hop, arena) && Finish(refer, text);
}

bool CSIP::BuildNotifyReferStatus(int32_t refer_id, int32_t status, const char* reason,
                                  ScratchArena& arena, const char*& text, SipHop& hop) {
    text = nullptr;
    CSIPMessage notify;
    if (!notify.Init(arena) || !notify.SetMethod("NOTIFY") ||
        !notify.SetRequestUri(Or(remote_target_))) {
        return false;
    }
    if (!AddRoutes(notify) || !notify.SetFrom(Or(local_party_)) ||
        !notify.SetTo(Or(remote_party_))) {
        return false;
    }
    if (!notify.SetUserAgent() || !notify.SetCallId(Or(call_id_))) return false;
    if (!notify.SetCSeqNumber(local_cseq_++, "NOTIFY")) return false;
    if (!AddLocalVia(notify, arena, nullptr) || !AddLocalContact(notify, nullptr, nullptr))
        return false;
    if (!notify.SetMaxForwards("70") || !notify.SetEvent(arena.Printf("refer;id=%d", refer_id)))
        return false;
    // Set as written: the message library would print its parameter as "; version=2.0".
    if (!notify.SetHeader("Content-Type", "message/sipfrag;version=2.0")) return false;
    const bool final = status >= 200;
    if (!notify.SetSubscriptionState(final ? "terminated;reason=noresource" : "active;expires=60"))
        return false;
    if (!notify.SetBody(arena.Printf("SIP/2.0 %d %s", status, reason ? reason : ""))) return false;
    return NextHop(hop, arena) && Finish(notify, text);
}

bool CSIP::ComposeResponse(CSIPMessage& response, const CSIPMessage& request, int32_t status,
                           const char* reason, const char* contact, const char* body,
                           const char* www_authenticate, const char* received, int32_t rport,
                           ScratchArena& arena, kiv::ResponseTarget& target) {
    const char* number = nullptr;
    const char* method = nullptr;
    kiv::ParseCSeq(request.GetCSeq(), arena, number, method);
    if (!number || !method || std::strlen(number) > kMaxCSeqDigits) return false;
    kiv::ViaParts via;
    if (!request.GetTopVia(via)) return false;
    in_addr source{};
    if (!received || inet_pton(AF_INET, received, &source) != 1) return false;
    target = kiv::ResponseTargetFor(via, source.s_addr, static_cast<uint16_t>(rport));

    if (!response.Init(arena) || !response.SetReasonPhrase(reason ? reason : "")) return false;
    response.SetStatusCode(status);
    if (!response.SetCallId(request.GetCallId())) return false;
    const char* to = request.GetTo();
    if (!to) return false;
    const bool keep_to = status == 100 || request.GetToTag() != nullptr;
    if (!(keep_to ? response.SetTo(to) : response.SetToWithTag(to, local_tag_.c_str())))
        return false;
    if (status == 183 && !response.SetHeader("P-Early-Media", "sendrecv")) return false;
    if (!response.SetFrom(request.GetFrom()) || !response.CopyVias(request, received, rport))
        return false;
    if (!response.AddRecordRouteList(received_record_routes_)) return false;
    if (!response.SetUserAgent()) return false;
    if (NonEmpty(contact)) {
        if (!response.AddContact(contact)) return false;
    } else if (!AddLocalContact(response, nullptr, nullptr)) {
        return false;
    }
    if (status == 487) {
        if (!response.SetCSeqText(number, "INVITE")) return false;
    } else if (!response.SetCSeqText(number, method)) {
        return false;
    }
    if (status == 405 && !response.SetAllow()) return false;
    if (NonEmpty(body) &&
        (!response.SetContentType("application/sdp") || !response.SetBody(body))) {
        return false;
    }
    if (NonEmpty(www_authenticate) && !response.SetHeader("WWW-Authenticate", www_authenticate)) {
        return false;
    }
    return true;
}

bool CSIP::BuildResponse(const CSIPMessage& request, int32_t status, const char* reason,
                         const char* body, const char* www_authenticate, const char* received,
                         int32_t rport, ScratchArena& arena, const char*& text,
                         kiv::ResponseTarget& target) {
    text = nullptr;
    CSIPMessage response;
    return ComposeResponse(response, request, status, reason, nullptr, body, www_authenticate,
                           received, rport, arena, target) &&
           Finish(response, text);
}

bool CSIP::Build200(const CSIPMessage& request, const char* sdp, const char* www_authenticate,
                    const char* received, int32_t rport, ScratchArena& arena, const char*& text,
                    kiv::ResponseTarget& target) {
    text = nullptr;
    CSIPMessage response;
    if (!ComposeResponse(response, request, 200, "OK", nullptr, sdp, www_authenticate, received,
                         rport, arena, target)) {
        return false;
    }
    AddCustomHeaders(response, kAnswer200);
    return Finish(response, text);
}

bool CSIP::BuildInviteResponse(const CSIPMessage& request, int32_t status, const char* reason,
                               const char* contact, const char* sdp, const char* www_authenticate,
                               const char* received, int32_t rport, ScratchArena& arena,
                               const char*& text, kiv::ResponseTarget& target) {
    text = nullptr;
    CSIPMessage response;
    if (!ComposeResponse(response, request, status, reason, contact, sdp, www_authenticate,
                         received, rport, arena, target)) {
        return false;
    }
    AddCustomHeaders(response, kInviteResponse);
    return Finish(response, text);
}
