#include "CredentialThrottle.h"

#include <algorithm>
#include <cctype>

namespace kiv {

std::string CredentialThrottle::Key(const char* account) {
    std::string key;
    if (!account) return key;
    for (const char* p = account; *p && key.size() < kMaxNameBytes; ++p) {
        key += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return key;
}

bool CredentialThrottle::Refused(uint32_t ip, const char* account, int64_t now_ms) const {
    const auto source = sources_.find(ip);
    if (source != sources_.end() && now_ms < source->second.refused_until) return true;
    const auto name = accounts_.find(Key(account));
    return name != accounts_.end() && now_ms < name->second.refused_until;
}

int64_t CredentialThrottle::Count(Entry& entry, int32_t limit, int64_t now_ms) const {
    entry.last_ms = now_ms;
    if (now_ms < entry.refused_until) return 0;  // refused already: nothing was checked
    if (entry.failures == 0 || now_ms - entry.window_start >= policy_.window_ms) {
        entry.failures = 0;
        entry.window_start = now_ms;
    }
    if (++entry.failures < limit) return 0;
    int64_t length = policy_.first_block_ms;
    for (int32_t i = 0; i < entry.level && length < policy_.max_block_ms; ++i) length *= 2;
    length = std::min(length, policy_.max_block_ms);
    ++entry.level;
    entry.failures = 0;
    entry.refused_until = now_ms + length;
    return length;
}

CredentialThrottle::Started CredentialThrottle::Failed(uint32_t ip, const char* account,
                                                       int64_t now_ms) {
    Started started;
    auto source = sources_.find(ip);
    if (source == sources_.end() && sources_.size() < policy_.max_sources) {
        source = sources_.emplace(ip, Entry{}).first;
    }
    if (source != sources_.end()) {
        started.source_ms = Count(source->second, policy_.source_failures, now_ms);
        started.source = started.source_ms > 0;
    }
    const std::string key = Key(account);
    auto name = accounts_.find(key);
    if (name == accounts_.end() && accounts_.size() < policy_.max_accounts) {
        name = accounts_.emplace(key, Entry{}).first;
    }
    if (name != accounts_.end()) {
        started.account_ms = Count(name->second, policy_.account_failures, now_ms);
        started.account = started.account_ms > 0;
    }
    return started;
}

void CredentialThrottle::Passed(uint32_t ip, const char* account) {
    const auto source = sources_.find(ip);
    if (source != sources_.end()) source->second.failures = 0;
    const auto name = accounts_.find(Key(account));
    if (name != accounts_.end()) name->second.failures = 0;
}

void CredentialThrottle::Sweep(int64_t now_ms) {
    const auto quiet = [&](const Entry& e) {
        return now_ms >= e.refused_until && now_ms - e.last_ms >= policy_.forget_ms;
    };
    std::erase_if(sources_, [&](const auto& item) { return quiet(item.second); });
    std::erase_if(accounts_, [&](const auto& item) { return quiet(item.second); });
}

}  // namespace kiv
