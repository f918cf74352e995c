#include "engine/features/QueueAlgorithms.h"

#include <algorithm>
#include <cstring>

#include "engine/features/FeatureSeams.h"
#include "engine/frame/KivText.h"

bool CQueueExactHash::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

namespace kiv {

bool QueueTable::QueueHash::CompareKey(const char* a, const char* b) const {
    return std::strcmp(a, b) == 0;
}

QueueTable::QueueTable() = default;
QueueTable::~QueueTable() = default;

void QueueTable::AddQueue(const std::string& queue) {
    if (Find(queue)) return;
    auto details = std::make_unique<CQueueDetails>();
    details->name = queue;
    queues_.Add(queue, std::move(details));
}

void QueueTable::RemoveQueue(const std::string& queue) {
    queues_.Remove(queue);
}

bool QueueTable::AddAgent(const std::string& queue, const std::string& agent) {
    CQueueDetails* details = Find(queue);
    if (!details) return Fail(kDoesNotExist);
    if (details->agents.Contains(agent)) return true;
    auto record = std::make_unique<CQueueAgentDetails>();
    record->name = agent;
    details->agents.Add(agent, std::move(record));
    return true;
}

void QueueTable::RemoveAgent(const std::string& queue, const std::string& agent) {
    if (CQueueDetails* details = Find(queue)) details->agents.Remove(agent);
}

bool QueueTable::SetAgentPriority(const std::string& queue, const std::string& agent,
                                  int32_t priority) {
    CQueueDetails* details = Find(queue);
    if (!details) return Fail(kDoesNotExist);
    if (CQueueAgentDetails* record = details->agents.Find(agent)) record->priority = priority;
    return true;
}

bool QueueTable::SetAgentStatus(const std::string& queue, const std::string& agent,
                                int32_t status) {
    CQueueDetails* details = Find(queue);
    if (!details) return Fail(kDoesNotExist);
    if (CQueueAgentDetails* record = details->agents.Find(agent)) record->status = status;
    return true;
}

bool QueueTable::SetMode(const std::string& queue, int32_t mode_id, int32_t mode_type) {
    CQueueDetails* details = Find(queue);
    if (!details) return Fail(kDoesNotExist);
    details->mode_id = mode_id;
    details->mode_type = mode_type;
    return true;
}

bool QueueTable::GetMode(const std::string& queue, int32_t& mode_id, int32_t& mode_type) const {
    const CQueueDetails* details = Find(queue);
    if (!details) return false;
    mode_id = details->mode_id;
    mode_type = details->mode_type;
    return true;
}

int32_t QueueTable::GetAgentCount(const std::string& queue) const {
    const CQueueDetails* details = Find(queue);
    return details ? static_cast<int32_t>(details->agents.GetCount()) : 0;
}

bool QueueTable::GetAgentAt(const std::string& queue, int32_t index, std::string& name,
                            int32_t& status) const {
    const CQueueDetails* details = Find(queue);
    if (!details || index < 0 || index >= static_cast<int32_t>(details->agents.GetCount()))
        return false;
    int32_t at = 0;
    bool found = false;
    details->agents.ForEach([&](const std::string&, const CQueueAgentDetails& agent) {
        if (at++ != index) return;
        name = agent.name;
        status = agent.status;
        found = true;
    });
    return found;
}

void QueueTable::ListAgentStatus(const std::string& queue,
                                 std::vector<std::pair<std::string, int32_t>>& out) const {
    const CQueueDetails* details = Find(queue);
    if (!details) return;
    details->agents.ForEach([&](const std::string&, const CQueueAgentDetails& agent) {
        out.emplace_back(agent.name, agent.status);
    });
}

void QueueTable::ListAgents(const std::string& queue, int64_t now,
                            const RegisterTimeFn& register_time, const void* context,
                            std::vector<QueueCandidate>& out) {
    CQueueDetails* details = Find(queue);
    if (!details) return;
    details->agents.ForEach([&](const std::string&, CQueueAgentDetails& agent) {
        if (agent.last_end == -1) agent.last_end = register_time(context, agent.name);
        out.push_back(QueueCandidate{.name = agent.name,
                                     .talk_time = agent.talk_time,
                                     .waiting = now - agent.last_end,
                                     .answered = agent.answered,
                                     .priority = agent.priority,
                                     .status = agent.status});
    });
}

const CQueueAgentDetails* QueueTable::FindAgent(const std::string& queue,
                                                const std::string& agent) const {
    const CQueueDetails* details = Find(queue);
    return details ? details->agents.Find(agent) : nullptr;
}

CQueueAgentDetails* QueueTable::EditAgent(const std::string& queue, const std::string& agent) {
    CQueueDetails* details = Find(queue);
    return details ? details->agents.Find(agent) : nullptr;
}

void QueueTable::CountAnswered(const std::string& queue, const std::string& agent) {
    if (CQueueAgentDetails* record = EditAgent(queue, agent)) ++record->answered;
}

void QueueTable::AddTalkTime(const std::string& queue, const std::string& agent, int64_t seconds,
                             int64_t now) {
    CQueueAgentDetails* record = EditAgent(queue, agent);
    if (!record) return;
    record->talk_time += seconds;
    record->last_end = now;
}

}  // namespace kiv

// ---- selection ----

bool CFindQueueAgent::Qualifies(QueueAlgoHost& host, const std::string& agent,
                                int32_t status) const {
    if (agent.empty()) return false;
    if (!host.IsUserRegistered(agent)) return false;
    if (mode_type_ == 0) {
        if (host.GetUserCallCount(agent) != 0) return false;
    } else if (mode_type_ != 1) {
        return false;
    }
    return status == 1;
}

namespace {

// Modes 0 to 4: one agent chosen from the candidate list by the mode's rule,
// skipping agents offered a call since the tried list was last emptied.
class CQueueAgentRanked final : public CFindQueueAgent {
  public:
    using CFindQueueAgent::CFindQueueAgent;

    std::vector<std::string> FindAgent(QueueAlgoHost& host) override {
        std::vector<QueueCandidate> list;
        host.ListCandidates(QueueName(), list);
        std::vector<std::string>& tried = Data().tried;
        while (!list.empty()) {
            const int32_t chosen = Choose(host, list);
            if (chosen < 0) break;
            const QueueCandidate candidate = list[static_cast<size_t>(chosen)];
            list.erase(list.begin() + chosen);
            if (!Qualifies(host, candidate.name, candidate.status)) continue;
            // Names differing only in letter case are one user account: the
            // list keeps them upper-cased.
            std::string folded = kiv::UpperCopy(candidate.name);
            if (std::find(tried.begin(), tried.end(), folded) != tried.end()) continue;
            tried.push_back(std::move(folded));
            return {candidate.name};
        }
        tried.clear();
        return {};
    }

  private:
    int32_t Choose(QueueAlgoHost& host, const std::vector<QueueCandidate>& list) const {
        const int32_t n = static_cast<int32_t>(list.size());
        int32_t best = 0;
        switch (ModeId()) {
            case kRandomHunt:
                return n == 1 ? 0 : static_cast<int32_t>(host.Random().NextRandom() % n);
            case kFewestAnswered:
                for (int32_t i = 1; i < n; ++i)
                    if (list[i].answered < list[best].answered) best = i;
                return best;
            case kLeastTalkTime:
                for (int32_t i = 1; i < n; ++i)
                    if (list[i].talk_time <= list[best].talk_time) best = i;
                return best;
            case kLongestWaiting:
            case kPrioritizedHunt: {
                // A negative value is never chosen.
                best = -1;
                int64_t best_value = 0;
                for (int32_t i = 0; i < n; ++i) {
                    const int64_t value =
                        ModeId() == kLongestWaiting ? list[i].waiting : list[i].priority;
                    if (value >= best_value) {
                        best = i;
                        best_value = value;
                    }
                }
                return best;
            }
            default:
                return -1;
        }
    }
};

class CQueueAgentRoundRobin final : public CFindQueueAgent {
  public:
    using CFindQueueAgent::CFindQueueAgent;

    std::vector<std::string> FindAgent(QueueAlgoHost& host) override {
        // One walk of the table; probes index into it.
        std::vector<std::pair<std::string, int32_t>> agents;
        host.ListAgentStatus(QueueName(), agents);
        const int32_t n = static_cast<int32_t>(agents.size());
        uint32_t& position = Data().round_robin_position;
        for (int32_t probe = 0; probe < n; ++probe) {
            // A position at or past the end yields nobody.
            const bool present = position < static_cast<uint32_t>(n);
            const size_t at = position;
            ++position;
            if (position >= static_cast<uint32_t>(n)) position = 0;
            if (present && Qualifies(host, agents[at].first, agents[at].second))
                return {agents[at].first};
        }
        return {};
    }
};

class CQueueAgentRingAll final : public CFindQueueAgent {
  public:
    using CFindQueueAgent::CFindQueueAgent;

    std::vector<std::string> FindAgent(QueueAlgoHost& host) override {
        std::vector<QueueCandidate> list;
        host.ListCandidates(QueueName(), list);
        std::vector<std::string> out;
        for (const QueueCandidate& candidate : list)
            if (Qualifies(host, candidate.name, candidate.status)) out.push_back(candidate.name);
        return out;
    }
};

}  // namespace

std::unique_ptr<CFindQueueAgent> CFindQueueAgent::Create(
    int32_t mode_id, int32_t mode_type, const std::string& queue, int32_t caller,
    std::shared_ptr<CFindQueueAgentData> state) {
    if (!state) return nullptr;
    if (mode_id >= kRandomHunt && mode_id <= kPrioritizedHunt)
        return std::make_unique<CQueueAgentRanked>(mode_id, mode_type, queue, caller,
                                                   std::move(state));
    if (mode_id == kRoundRobin)
        return std::make_unique<CQueueAgentRoundRobin>(mode_id, mode_type, queue, caller,
                                                       std::move(state));
    if (mode_id == kRingAll)
        return std::make_unique<CQueueAgentRingAll>(mode_id, mode_type, queue, caller,
                                                    std::move(state));
    return nullptr;
}
