// CRecordingMetadata: the recording metadata (RFC 7865, XML) that a
// recording leg carries to a recording server.
//
// A recording leg's INVITE carries a two-part body: the recording SDP and this
// metadata (datamode complete, associate times), framed as the second part of
// "multipart/mixed; boundary=unique-boundary-1". Its closing BYE carries the
// metadata alone (datamode partial, disassociate times) with the same
// session, participant and stream ids, which are made once and kept.
//
// Every text that comes from the far end of the recorded call (names,
// addresses of record) and every id is written XML-escaped. The host's
// extension data is written as given: it is an XML fragment by design.
//
// Ids are "<counter><tick><random><time>==": a process-wide counter that
// starts at a random value, the tick count, a number from the random source
// and the low 32 bits of the time, all but the counter in lower-case hex.
// Labels are the counter alone.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// The namespace of the calling-party extension block written when the host
// gives no extension data of its own.
inline constexpr const char* kCallingPartyNamespace = "urn:brennic:params:xml:ns:callingparty";
// The boundary of the recording INVITE's two-part body.
inline constexpr const char* kRecordingBoundary = "unique-boundary-1";

// Text with &, <, >, " and ' written as XML entities; control characters
// other than tab, CR and LF are dropped.
std::string XmlEscape(const std::string& text);

}  // namespace kiv

class CRecordingMetadata {
  public:
    struct Participant {
        std::string name;
        std::string aor;
    };

    // Forgets every id, label and party; the next INVITE makes new ones.
    void Reset();
    void SetParties(const Participant& first, const Participant& second);
    // The host's extension block for both participants; empty: the default one.
    void SetExtension(const std::string& text) { extension_ = text; }
    const std::string& GetExtension() const { return extension_; }

    // The labels of the two streams (made on first use).
    const std::string& Label(int32_t stream);
    // The metadata part of the INVITE: part header, XML, closing boundary.
    std::string BuildInvitePart();
    // The closing metadata of the BYE: the XML alone.
    std::string BuildClosing();

    // The ids written (empty until the first text), for tests.
    const std::string& SessionId() const { return session_id_; }
    const std::string& ParticipantId(int32_t which) const { return participant_id_[which]; }
    const std::string& StreamId(int32_t which) const { return stream_id_[which]; }

  private:
    std::string Write(bool opening);
    static std::string NewId();
    static std::string NewLabel();

    std::string extension_;
    std::string session_id_;
    std::string participant_id_[2];
    std::string stream_id_[2];
    std::string label_[2];
    Participant party_[2];
};
