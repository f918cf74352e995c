// Transfer: the REFERs a session's peers send, and the REFERs the host sends.
//
// A blind REFER (transfer the other party to a target) and a REFER with
// Replaces (join the other party to a call the transferer set up with the
// target in a second session) are reported to the host and remembered per
// session until the host accepts one or the session closes. Accepting a
// blind one tells the transferer "100 Trying", parks its leg aside and dials
// the target into its channel; the target's progress reaches the host as
// transfer events of type 401, and its final status reaches the transferer:
// only an answer ends the transferer's leg, any failure (none could be
// dialled, a refusal, no answer in time) gives the transferer its call with
// the transferee back. Accepting an attended one moves the target's leg into
// the transferer's old channel and closes the second session.
// CNerlowTransferCall keeps the logic (hub type 5), CKivTransferCall raises
// the host's events through the engine core.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

class CNerlowTransferCall : public CNerlowCallSessionRoot {
  public:
    static constexpr int32_t kTransferBlind = 401;
    static constexpr int32_t kTransferConsult = 402;
    static constexpr int32_t kNoTransferRequest = 256;

    CNerlowTransferCall();

    int32_t GetLastError() const { return last_error_; }

    int32_t AcceptTransferBlind(int32_t session, const char* caller_name, const char* caller_id,
                                const char* transfer_to, int32_t to_peer_type,
                                const char* to_peer_name, int32_t timeout);
    int32_t AcceptTransferConsult(int32_t session, int32_t target_session);
    // Refuses the session's received REFERs; the entries stay.
    void RejectTransfer(int32_t session);
    int32_t SendReqTransferCallBlind(int32_t session, int32_t channel, const char* to_user);
    int32_t SendReqTransferCallConsult(int32_t session, int32_t channel, int32_t to_session,
                                       int32_t to_channel);

    // The channel remembered for a session, or -1 (for tests and for the host's view).
    int32_t BlindRequestChannel(int32_t session) const;
    int32_t ConsultTransfererChannel(int32_t session) const;
    int32_t ConsultTargetChannel(int32_t session) const;

    void OnSessionTransferBlindRequest(int32_t session, int32_t channel, const char* transferer,
                                       const char* transferee, const char* transfer_to) override;
    void OnSessionTransferConsultRequest(int32_t session, int32_t target_session, int32_t channel,
                                         int32_t target_channel, const char* transferer,
                                         const char* transferee, const char* transfer_to) override;
    void OnSessionConnecting(int32_t session, int32_t channel, int32_t status,
                             const char* reason) override;
    void OnSessionRedirected(int32_t session, int32_t channel, int32_t status, const char* reason,
                             const char* contact) override;
    void OnSessionFailed(int32_t session, int32_t channel, int32_t status,
                         const char* reason) override;
    void OnSessionAnswered(int32_t session, int32_t other_channel) override;
    void OnSessionInviteTimeout(int32_t session, int32_t channel) override;
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;
    void OnSessionTransferReqTimeout(int32_t session, int32_t channel) override;
    void OnSessionTransferReqAccepted(int32_t session, int32_t channel) override;
    void OnSessionTransferReqFailed(int32_t session, int32_t channel, int32_t status,
                                    const char* reason) override;

  protected:
    // ---- the host's events (empty here) ----
    virtual void BlindRequest(int32_t /*session*/, int32_t /*channel*/, const char* /*transferer*/,
                              const char* /*transferee*/, const char* /*transfer_to*/) {}
    virtual void ConsultRequest(int32_t /*session*/, int32_t /*channel*/,
                                int32_t /*target_session*/, int32_t /*target_channel*/,
                                const char* /*transferer*/, const char* /*transferee*/,
                                const char* /*transfer_to*/) {}
    virtual void Transferring(int32_t /*session*/, int32_t /*type*/, int32_t /*channel*/,
                              int32_t /*status*/, const char* /*reason*/) {}
    virtual void TransferFailed(int32_t /*session*/, int32_t /*type*/, int32_t /*channel*/,
                                int32_t /*status*/, const char* /*reason*/) {}
    virtual void TransferTimeout(int32_t /*session*/, int32_t /*type*/, int32_t /*channel*/) {}
    virtual void Transferred(int32_t /*session*/, int32_t /*type*/) {}
    virtual void SentReqTimeout(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void SentReqAccepted(int32_t /*session*/, int32_t /*channel*/) {}
    virtual void SentReqFailed(int32_t /*session*/, int32_t /*channel*/, int32_t /*status*/,
                               const char* /*reason*/) {}

    // Accepts the received REFER on the leg (a seam for tests).
    virtual int32_t AcceptReferOn(int32_t session, int32_t channel);

  private:
    // The target of a blind transfer did not answer: its leg ends and the
    // parked transferer hears the status and comes back.
    void TargetFailed(int32_t session, int32_t channel, int32_t status, const char* reason);
    int32_t CopyHubError(int32_t fail_value = 0);
    static int32_t Lookup(const std::unordered_map<int32_t, int32_t>& map, int32_t session);

    int32_t last_error_ = 0;
    std::unordered_map<int32_t, int32_t> blind_requests_;
    std::unordered_map<int32_t, int32_t> consult_transferers_;
    std::unordered_map<int32_t, int32_t> consult_targets_;
};

class CKivTransferCall : public CNerlowTransferCall {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  protected:
    void BlindRequest(int32_t session, int32_t channel, const char* transferer,
                      const char* transferee, const char* transfer_to) override;
    void ConsultRequest(int32_t session, int32_t channel, int32_t target_session,
                        int32_t target_channel, const char* transferer, const char* transferee,
                        const char* transfer_to) override;
    void Transferring(int32_t session, int32_t type, int32_t channel, int32_t status,
                      const char* reason) override;
    void TransferFailed(int32_t session, int32_t type, int32_t channel, int32_t status,
                        const char* reason) override;
    void TransferTimeout(int32_t session, int32_t type, int32_t channel) override;
    void Transferred(int32_t session, int32_t type) override;
    void SentReqTimeout(int32_t session, int32_t channel) override;
    void SentReqAccepted(int32_t session, int32_t channel) override;
    void SentReqFailed(int32_t session, int32_t channel, int32_t status,
                       const char* reason) override;

  private:
    CSIPLayerExObject* core_ = nullptr;
};
