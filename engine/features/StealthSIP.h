// Stealth listening: a listener session (a supervisor's call the host set up)
// is registered for a watched peer (a user, line or direct proxy by type and
// name, the name without regard to letter case); from then on, whenever a call
// of that peer joins a session, the listener's legs are put into that
// session's media session with the listener's voice type, so the listener
// hears the call without being part of it. CNerlowStealthData keeps the watch
// list by key ("NAME-type"), by listener and by captured session; it holds
// keys, not records, so no entry can outlive the record it names.
// CNerlowStealthRoot registers as hub type 12 and turns a closed session into
// ForgetStealthSession; CNerlowStealth keeps the logic; CKivStealth has no
// event of its own.
//
// Every listener of a peer is joined, however many there are: the join works
// on a copy of the listener list, with no fixed-size arrays.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/features/NerlowCallSessionRoot.h"

class CSIPLayerExObject;

struct CNerlowStealthCallDetails {
    int32_t voice_type = 0;
    int32_t listener = -1;
};

struct CNerlowStealthDetails {
    std::unordered_map<int32_t, CNerlowStealthCallDetails> listeners;
    std::string peer_name;
    int32_t peer_type = 0;
    int32_t captured_session = -1;
};

class CNerlowStealthData {
  public:
    static std::string Key(int32_t peer_type, const std::string& peer_name);

    CNerlowStealthDetails* Find(const std::string& key) const;
    CNerlowStealthDetails* FindOrAdd(const std::string& key, int32_t peer_type,
                                     const std::string& peer_name);
    // Frees the watched peer when it has no listener and no captured session.
    void ReleaseIfIdle(const std::string& key);
    // The key of the peer the listener listens to; empty when none.
    std::string ListenerKey(int32_t listener) const;
    void SetListener(int32_t listener, const std::string& key, int32_t voice_type);
    // Takes the listener off its peer (which goes when idle).
    void RemoveListener(int32_t listener);
    // The captured map of a channel (0, or 1 for any other value).
    std::unordered_map<int32_t, std::string>& Captured(int32_t channel) {
        return channel == 0 ? captured0_ : captured1_;
    }
    int32_t GetPeerCount() const { return static_cast<int32_t>(peers_.size()); }

  private:
    std::unordered_map<std::string, std::unique_ptr<CNerlowStealthDetails>> peers_;
    std::unordered_map<int32_t, std::string> listeners_;
    std::unordered_map<int32_t, std::string> captured0_;
    std::unordered_map<int32_t, std::string> captured1_;
};

class CNerlowStealthRoot : public CNerlowCallSessionRoot {
  public:
    CNerlowStealthRoot();
    void OnSessionClosed(int32_t session, int32_t channel, int32_t reason) override;
    virtual void ForgetStealthSession(int32_t /*session*/) {}
};

class CNerlowStealth : public CNerlowStealthRoot {
  public:
    int32_t GetLastError() const { return last_error_; }
    const CNerlowStealthData& Data() const { return data_; }

    // Always 1: a listener that cannot join yet hears the peer's next call.
    int32_t AddStealthListener(int32_t listener, int32_t peer_type, const char* peer_name,
                               int32_t voice_type);

    void OnSessionCallAdded(int32_t direction, int32_t session, int32_t channel, int32_t peer_type,
                            const char* peer_name) override;
    void ForgetStealthSession(int32_t session) override;

  protected:
    // Puts the listener's legs into the session's media session (the hub's
    // AddStealthToSession); tests script it.
    virtual void JoinListener(int32_t listener, int32_t session, int32_t voice_type);

  private:
    void JoinAll(const std::string& key, int32_t session);

    CNerlowStealthData data_;
    int32_t last_error_ = 0;
};

class CKivStealth : public CNerlowStealth {
  public:
    void SetCore(CSIPLayerExObject* core) { core_ = core; }

  private:
    CSIPLayerExObject* core_ = nullptr;
};
