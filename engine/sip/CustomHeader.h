// The host's own headers for the messages the layer sends, one ordered list
// of name and value pairs per message kind:
//   0 first INVITE of an outgoing call   1 REFER   2 CANCEL   3 BYE
//   4 200 with SDP answering an INVITE   5 other responses to an INVITE
//   6 out-of-dialog NOTIFY
// The layer keeps one store that the host edits; every call and every NOTIFY
// sender is a store of its own, into which the layer copies a kind's list just
// before a message of that kind is built.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSIPMessage;

class CCustomHeader {
  public:
    static constexpr uint32_t kKinds = 7;
    enum Kind : uint32_t {
        kInvite = 0,
        kRefer = 1,
        kCancel = 2,
        kBye = 3,
        kAnswer200 = 4,
        kInviteResponse = 5,
        kNotify = 6,
    };

    CCustomHeader() = default;
    virtual ~CCustomHeader() = default;
    CCustomHeader(const CCustomHeader&) = delete;
    CCustomHeader& operator=(const CCustomHeader&) = delete;

    // Appends the pair to the kind's list (made when absent). False for a kind
    // above 6.
    bool Add(uint32_t kind, const char* name, const char* value);
    // Removes the first pair whose name matches without regard to case.
    void Remove(uint32_t kind, const char* name);
    // Frees the kind's list; the slot is empty again.
    void RemoveAll(uint32_t kind);
    // The kind's names and values side by side; false when the kind has no list.
    bool Export(uint32_t kind, std::vector<std::string>& names,
                std::vector<std::string>& values) const;
    // Replaces the kind's headers by the pairs of the two lists.
    void CopyCustomHeaders(const std::vector<std::string>& names,
                           const std::vector<std::string>& values, uint32_t kind);
    void Clear();
    bool HasList(uint32_t kind) const { return kind < kKinds && lists_[kind] != nullptr; }

    // Adds every pair of the kind to the message, in stored order.
    bool AddCustomHeaders(CSIPMessage& message, uint32_t kind) const;

  private:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    std::array<std::unique_ptr<Pairs>, kKinds> lists_;
};

// The call's list of the kind is replaced by a copy of the layer's.
void CopyCustomHeadersToCall(const CCustomHeader& layer, CCustomHeader& call, uint32_t kind);
