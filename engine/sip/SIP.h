// CSIP: the dialog state of one SIP call and the builders of every request
// and response the call sends.
//
// It keeps the Call-ID, the tags, the local CSeq, the remote target, the route
// set, the next hop and the local address, and turns them into ACK, INVITE,
// re-INVITE, BYE, CANCEL, REFER and REFER-progress NOTIFY requests and into
// responses. Builders work in the caller's arena and end with the message
// text; a builder that fails hands out no text. Builders never send: the
// caller sends the text to the next hop the builder reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CustomHeader.h"
#include "SIPMessage.h"
#include "SIPVia.h"
#include "ScratchArena.h"

namespace kiv {

// Where a request goes: a host text (in the arena or borrowed) and a port.
struct SipHop {
    const char* host = nullptr;
    int32_t port = 0;
};

}  // namespace kiv

class CSIP : public CCustomHeader {
  public:
    // A CSeq number longer than this fails the builders.
    static constexpr size_t kMaxCSeqDigits = 256;

    // With a null Call-ID a new one is made.
    explicit CSIP(const char* call_id = nullptr);
    ~CSIP() override = default;

    void SetLocalAddress(const char* host, int32_t port);
    void SetRemoteTarget(const char* address, kiv::ScratchArena& arena);
    // The next hop of the destination's maddr, else the default text's host and port.
    void SetNextHop(const char* default_text, const char* destination, kiv::ScratchArena& arena);
    // The address's maddr when it has one, else its own host and port.
    void SetNextHopFrom(const char* address, kiv::ScratchArena& arena);
    // Takes the message's Record-Route set; 1 when its first entry is a
    // strict router, else 0.
    int32_t BuildRouteSet(const CSIPMessage& message, bool reversed, kiv::ScratchArena& arena);
    // Dialog of an incoming INVITE. False when the INVITE gives no target.
    bool InitFromRequest(const CSIPMessage& invite, kiv::ScratchArena& arena);
    // A target refresh inside the dialog (a re-INVITE): only the remote
    // target changes, to the request's Contact; the parties, tags and route
    // set stay as the dialog made them. False when it has no usable Contact.
    bool RefreshTarget(const CSIPMessage& request, kiv::ScratchArena& arena);
    void UpdateFromProvisional(const CSIPMessage& response, kiv::ScratchArena& arena);
    void UpdateFromFinal(const CSIPMessage& response, kiv::ScratchArena& arena);
    // Contact with the user of the text (the local party when null) at the
    // local address, then the suffix.
    bool AddLocalContact(CSIPMessage& message, const char* contact, const char* suffix) const;

    const std::string& GetCallId() const { return call_id_; }
    std::string GetLocalTag() const { return TagOf(local_party_.empty() ? "" : local_party_); }
    std::string GetRemoteTag() const { return TagOf(remote_party_); }
    const char* GetRemotePartyNoPort(kiv::ScratchArena& arena) const;
    bool IsInviteCSeq(int32_t number) const { return number == invite_cseq_; }
    void SetState(int32_t state) { state_ = state; }
    int32_t GetState() const { return state_; }

    // Read access for the call and for tests.
    const std::string& RemoteTarget() const { return remote_target_; }
    const std::string& RemoteParty() const { return remote_party_; }
    const std::string& LocalParty() const { return local_party_; }
    const std::string& ConstructedTag() const { return local_tag_; }
    const std::string& NextHopHost() const { return next_hop_host_; }
    int32_t NextHopPort() const { return next_hop_port_; }
    const std::vector<std::string>& RouteSet() const { return route_set_; }
    int32_t LocalCSeq() const { return local_cseq_; }
    int32_t InviteCSeq() const { return invite_cseq_; }
    void SetLocalParty(const std::string& party) { local_party_ = party; }
    void SetRemoteParty(const std::string& party) { remote_party_ = party; }

    // Requests.
    bool BuildAck(const CSIPMessage& response, const char* invite_branch, kiv::ScratchArena& arena,
                  const char*& text, kiv::SipHop& hop);
    bool BuildInvite(const char* default_next_hop, const char* local_party, const char* destination,
                     const char* sdp, const char* authorization, const char* proxy_authorization,
                     kiv::ScratchArena& arena, const char*& text, kiv::SipHop& hop,
                     const char*& branch);
    bool BuildInviteRecording(const char* default_next_hop, const char* local_party,
                              const char* destination, const char* multipart_body,
                              const char* authorization, const char* proxy_authorization,
                              kiv::ScratchArena& arena, const char*& text, kiv::SipHop& hop,
                              const char*& branch);
    bool BuildReInvite(const char* sdp, const char* new_local_party, const char* authorization,
                       const char* proxy_authorization, kiv::ScratchArena& arena, const char*& text,
                       kiv::SipHop& hop);
    bool BuildBye(const char* authorization, const char* proxy_authorization,
                  kiv::ScratchArena& arena, const char*& text, kiv::SipHop& hop);
    bool BuildByeRecording(const char* metadata, kiv::ScratchArena& arena, const char*& text,
                           kiv::SipHop& hop);
    bool BuildCancel(const char* invite_branch, kiv::ScratchArena& arena, const char*& text,
                     kiv::SipHop& hop);
    bool BuildRefer(const char* target, const char* replaces, const char* authorization,
                    const char* proxy_authorization, kiv::ScratchArena& arena, const char*& text,
                    kiv::SipHop& hop);
    // The transfer progress of an accepted REFER: a sipfrag of the status
    // line; the subscription stays active until a final status ends it.
    bool BuildNotifyReferStatus(int32_t refer_id, int32_t status, const char* reason,
                                kiv::ScratchArena& arena, const char*& text, kiv::SipHop& hop);

    // Responses within the call. received is the dotted source address of
    // the request's datagram and rport its source port; target is where the
    // response goes (the source address, see ResponseTargetFor).
    bool BuildResponse(const CSIPMessage& request, int32_t status, const char* reason,
                       const char* body, const char* www_authenticate, const char* received,
                       int32_t rport, kiv::ScratchArena& arena, const char*& text,
                       kiv::ResponseTarget& target);
    bool Build200(const CSIPMessage& request, const char* sdp, const char* www_authenticate,
                  const char* received, int32_t rport, kiv::ScratchArena& arena, const char*& text,
                  kiv::ResponseTarget& target);
    bool BuildInviteResponse(const CSIPMessage& request, int32_t status, const char* reason,
                             const char* contact, const char* sdp, const char* www_authenticate,
                             const char* received, int32_t rport, kiv::ScratchArena& arena,
                             const char*& text, kiv::ResponseTarget& target);

  private:
    enum class InviteKind { kPlain, kRecording };
    enum class ByeKind { kPlain, kRecording };

    static std::string TagOf(const std::string& party);
    bool NextHop(kiv::SipHop& hop, kiv::ScratchArena& arena) const;
    bool AddLocalVia(CSIPMessage& message, kiv::ScratchArena& arena, const char** branch) const;
    bool AddRoutes(CSIPMessage& message) const;
    bool AddCredentials(CSIPMessage& message, const char* authorization,
                        const char* proxy_authorization) const;
    bool BuildInviteOf(InviteKind kind, const char* default_next_hop, const char* local_party,
                       const char* destination, const char* body, const char* authorization,
                       const char* proxy_authorization, kiv::ScratchArena& arena, const char*& text,
                       kiv::SipHop& hop, const char*& branch);
    bool BuildByeOf(ByeKind kind, const char* metadata, const char* authorization,
                    const char* proxy_authorization, kiv::ScratchArena& arena, const char*& text,
                    kiv::SipHop& hop);
    bool ComposeResponse(CSIPMessage& response, const CSIPMessage& request, int32_t status,
                         const char* reason, const char* contact, const char* body,
                         const char* www_authenticate, const char* received, int32_t rport,
                         kiv::ScratchArena& arena, kiv::ResponseTarget& target);
    bool Finish(CSIPMessage& message, const char*& text) const;

    int32_t local_cseq_;
    int32_t state_ = 0;
    std::string remote_target_;
    std::string call_id_;
    std::string local_tag_;
    std::string remote_party_;
    std::string next_hop_host_;
    int32_t next_hop_port_ = -1;
    std::string local_party_;
    int32_t invite_cseq_ = 0;
    std::vector<std::string> received_record_routes_;
    std::vector<std::string> route_set_;
    std::string local_host_;
    int32_t local_port_ = -1;
};
