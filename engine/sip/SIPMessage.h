// CSIPMessage: one SIP message being read or built, over libosip2's message
// object, living entirely in the operation's scratch arena.
//
// Every getter hands out text in the arena (or null); every setter copies its
// text into the arena. A header setter given an empty text adds nothing, and
// a set never replaces a header of the same name. Getters by name take the
// first header whose name matches without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScratchArena.h"
#include "engine/frame/KivHash.h"

struct osip_message;
struct osip_from;
class CAudioCodecList;

namespace kiv {
struct DigestChallenge;
struct DigestCredentials;
struct ViaParts;

// An expiry as a REGISTER writes it (the Expires header, a Contact's expires
// parameter): decimal digits, surrounding blanks allowed; values above
// 2^32-1 read as 2^32-1. Anything else (empty, a sign, "0x10", "abc") is
// malformed and reads as 3600, never as 0.
constexpr uint32_t kMalformedExpires = 3600;
uint32_t ReadExpiresValue(const char* text, size_t length);
}  // namespace kiv

class CSIPMessage {
  public:
    CSIPMessage() = default;
    ~CSIPMessage();
    CSIPMessage(const CSIPMessage&) = delete;
    CSIPMessage& operator=(const CSIPMessage&) = delete;

    // Parses a NUL-terminated text. Fails on a null or empty text, on a text
    // that does not parse and on a message without Call-ID.
    bool Parse(const char* text, kiv::ScratchArena& arena);
    // Starts an empty message for building.
    bool Init(kiv::ScratchArena& arena);
    // Serialises the message into the arena; false and null on failure.
    bool ToText(const char*& text) const;

    osip_message* Raw() const { return msg_; }
    kiv::ScratchArena* Arena() const { return arena_; }

    // Classification; methods are compared exactly, with case.
    bool IsRequest() const;
    bool IsREGISTER() const { return IsMethod("REGISTER"); }
    bool IsINVITE() const { return IsMethod("INVITE"); }
    bool IsOPTIONS() const { return IsMethod("OPTIONS"); }
    bool IsUPDATE() const { return IsMethod("UPDATE"); }
    bool IsNOTIFY() const { return IsMethod("NOTIFY"); }
    bool IsCANCEL() const { return IsMethod("CANCEL"); }
    bool IsBYE() const { return IsMethod("BYE"); }
    bool IsACK() const { return IsMethod("ACK"); }
    bool IsINFO() const { return IsMethod("INFO"); }
    bool IsREFER() const { return IsMethod("REFER"); }
    bool IsMESSAGE() const { return IsMethod("MESSAGE"); }
    bool IsSUBSCRIBE() const { return IsMethod("SUBSCRIBE"); }
    bool IsPUBLISH() const { return IsMethod("PUBLISH"); }
    bool IsMethod(const char* method) const;
    // A response whose CSeq names the method.
    bool IsResponseTo(const char* method) const;
    bool Is1xx() const { return InRange(100, 199); }
    bool Is2xx() const { return InRange(200, 299); }
    bool Is3xx() const { return InRange(300, 399); }
    bool Is4xx() const { return InRange(400, 499); }
    bool Is5xx() const { return InRange(500, 599); }
    bool Is6xx() const { return InRange(600, 699); }
    bool Is100() const { return GetStatusCode() == 100; }
    bool Is180() const { return GetStatusCode() == 180; }
    bool Is183() const { return GetStatusCode() == 183; }

    // Start line and fixed headers.
    void SetStatusCode(int32_t code);
    int32_t GetStatusCode() const;
    bool SetReasonPhrase(const char* reason);
    const char* GetReasonPhrase() const;
    bool SetMethod(const char* method);
    const char* GetMethod() const;
    // A bare URI, without angle brackets.
    bool SetRequestUri(const char* uri);
    const char* GetRequestUri() const;
    bool SetCallId(const char* call_id);
    const char* GetCallId() const { return call_id_; }
    bool SetCSeq(const char* cseq);
    const char* GetCSeq() const;
    bool SetCSeqNumber(int32_t number, const char* method);
    bool SetCSeqText(const char* number, const char* method);
    // The method named by the CSeq header.
    const char* GetCSeqMethod() const;
    bool SetFrom(const char* from);
    const char* GetFrom() const;
    bool SetTo(const char* to);
    const char* GetTo() const;
    bool SetToWithTag(const char* to, const char* tag);
    // From, and To with the tag added unless null, taken over from a parsed
    // message: the same as setting the texts its getters give, without
    // writing them out and parsing them again.
    bool CopyFrom(const CSIPMessage& other);
    bool CopyTo(const CSIPMessage& other, const char* tag);
    const char* GetToTag() const;
    // The host and port of the To, as kiv::ParseAddressHost reads them.
    bool GetToHost(const char*& host, int32_t& port) const;
    const char* GetFromTag() const;
    const char* GetRequestUser() const;
    const char* GetToUser() const;
    const char* GetFromUser() const;
    bool SetContentType(const char* type);
    const char* GetContentType() const;
    bool SetBody(const char* body);
    const char* GetBody() const;
    // Reads the first body as SDP and fills the list with the codecs of its
    // index-th audio medium (the list stays as it was when there is no such
    // medium); false when there is no body or it does not parse.
    bool GetAudioCodecs(int32_t index, CAudioCodecList& list) const;
    bool SetAllow();
    bool SetUserAgent();
    bool SetMaxForwards(const char* value);
    bool SetExpires(int32_t seconds);
    // The Expires header as ReadExpiresValue reads it; -1 when absent.
    int64_t GetExpires() const;

    // Headers by name.
    bool SetHeader(const char* name, const char* value);
    const char* GetHeader(const char* name) const;
    bool SetEvent(const char* value) { return SetHeader("Event", value); }
    const char* GetEvent() const { return GetHeader("Event"); }
    bool SetSubscriptionState(const char* value) { return SetHeader("Subscription-state", value); }
    const char* GetSubscriptionState() const;
    bool SetReferTo(const char* value) { return SetHeader("Refer-To", value); }
    const char* GetReferTo() const;
    bool SetReferredBy(const char* value) { return SetHeader("Referred-By", value); }
    const char* GetReferredBy() const;
    bool SetRequire(const char* value) { return SetHeader("Require", value); }
    bool SetContentDisposition(const char* value) {
        return SetHeader("Content-Disposition", value);
    }
    const char* GetUserAgent() const { return GetHeader("user-agent"); }

    // Contact.
    bool AddContact(const char* text);
    const char* GetContact() const;
    // Whether the first Contact's expires parameter reads as 0.
    bool IsContactExpiresZero() const;
    // That parameter as ReadExpiresValue reads it, at most INT32_MAX; -1
    // when there is none or it reads as 0.
    int32_t GetContactExpires() const;
    bool SetContact(const char* display, const char* user, const char* host, int32_t port,
                    const char* suffix);
    bool SetContactFrom(const char* contact, const char* host, int32_t port, int32_t expires);

    // Authentication headers; each getter reads the first header of its kind.
    bool HasAuthorization() const;
    // False when there is none, or when it is not Digest credentials with a
    // user name, a nonce and a response.
    bool GetAuthorization(kiv::DigestCredentials& out) const;
    // False when there is no such challenge or it carries no nonce.
    bool GetWwwAuthenticate(kiv::DigestChallenge& out) const;
    bool GetProxyAuthenticate(kiv::DigestChallenge& out) const;
    bool AddWwwAuthenticate(const char* text);
    bool AddAuthorization(const char* text);
    bool AddProxyAuthorization(const char* text);

    // Via, routes and negotiation headers.
    bool AddVia(const char* host, int32_t port, const char* branch);
    bool CopyVias(const CSIPMessage& request, const char* received, int32_t rport);
    const char* GetTopVia() const;
    // The top Via's host, port, branch and rport, read from the parsed
    // message as ParseVia reads them from its text; false when it has none.
    bool GetTopVia(kiv::ViaParts& out) const;
    int32_t GetViaCount() const;
    void GetViaList(CKivList<std::string>& list) const;
    void GetRecordRouteList(std::vector<std::string>& list) const;
    void GetRecordRouteTexts(CKivList<std::string>& list) const;
    bool AddRouteList(const std::vector<std::string>& list);
    bool AddRecordRouteList(const std::vector<std::string>& list);
    bool AddAcceptList(const std::vector<std::string>& list);
    void GetAcceptList(CKivList<std::string>& list) const;
    void GetAcceptEncodingList(CKivList<std::string>& list) const;
    // An INVITE that cannot be answered with SDP: false and the reason.
    bool CheckAccept(const char*& error) const;

  private:
    bool InRange(int32_t low, int32_t high) const {
        const int32_t code = GetStatusCode();
        return code >= low && code <= high;
    }
    // Once the arena has run out the operation has failed: nothing more is
    // asked of the library.
    bool Ready() const { return msg_ && arena_ && !arena_->Exhausted(); }
    void Bind(kiv::ScratchArena& arena);
    const char* UserOf(const char* address) const;
    // The user of a parsed To or From read directly; false when the address
    // must be written out and read again for it.
    bool UserOfParsed(const osip_from* address, const char*& user) const;
    // The value of the first Contact's expires parameter (and its length);
    // null when it has none.
    const char* FirstContactExpires(size_t& length) const;

    osip_message* msg_ = nullptr;
    kiv::ScratchArena* arena_ = nullptr;
    const char* call_id_ = nullptr;
};
