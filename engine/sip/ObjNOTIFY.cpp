#include "ObjNOTIFY.h"

#include <algorithm>
#include <cctype>

#include "SIPBuilders.h"
#include "SIPMessage.h"
#include "SIPVia.h"

namespace {

constexpr int32_t kCannotBuild = 229;
constexpr int32_t kSchedule[] = {0, 2, 4, 6, 8, -1};

std::string Upper(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

void CObjNOTIFY::SetNotifyHeaders(const std::vector<std::string>& names,
                                  const std::vector<std::string>& values) {
    headers_.RemoveAll(CCustomHeader::kNotify);
    headers_.CopyCustomHeaders(names, values, CCustomHeader::kNotify);
}

bool CObjNOTIFY::SendNotify(const Notify& n) {
    kiv::SipArena arena;
    const char* text = nullptr;
    const char* cseq = nullptr;
    if (!kiv::BuildTrackedNotify(headers_, n.call_id, n.body, n.from, n.to, n.request_uri, n.event,
                                 n.subscription_state, n.content_type, n.local_host, n.local_port,
                                 arena, text, cseq)) {
        last_error_ = kCannotBuild;
        return false;
    }
    // The branch it goes with, read back from the request.
    CSIPMessage sent;
    kiv::ViaParts via;
    if (!sent.Parse(text, arena) || !sent.GetTopVia(via) || !via.branch) {
        last_error_ = kCannotBuild;
        return false;
    }
    Record record;
    record.text = text;
    record.branch = via.branch;
    record.dest_host = n.dest_host ? n.dest_host : "";
    record.dest_host_port = n.dest_host_port;
    record.dest_ip = n.dest_ip;
    record.dest_port = n.dest_port;
    Transmit(record);
    records_[Upper(cseq)] = std::move(record);
    return true;
}

void CObjNOTIFY::Transmit(const Record& record) {
    if (record.dest_port == -1) {
        context_.SendToHost(record.text.c_str(), record.dest_host.c_str(), record.dest_host_port);
    } else {
        context_.SendToAddress(record.text.c_str(), record.dest_ip,
                               static_cast<uint16_t>(record.dest_port));
    }
}

CObjNOTIFY::Outcome CObjNOTIFY::OnNotifyResponse(const kiv::SipInbound& in) {
    const auto found = records_.find(Upper(in.message.GetCSeq()));
    if (found == records_.end()) return Outcome::kNone;
    kiv::ViaParts via;
    if (!in.message.GetTopVia(via) || !via.branch || found->second.branch != via.branch) {
        return Outcome::kNone;
    }
    const int32_t status = in.message.GetStatusCode();
    if (status >= 100 && status < 200) {
        found->second.resend = false;
        return Outcome::kProvisional;
    }
    records_.erase(found);
    return Outcome::kFinal;
}

void CObjNOTIFY::OnNotifyTick() {
    bool timed_out = false;
    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        const int32_t due = kSchedule[r.step];
        if (due == -1) {
            it = records_.erase(it);
            timed_out = true;
            continue;
        }
        if (due == r.elapsed) {
            ++r.step;
            if (r.resend) Transmit(r);
        }
        r.elapsed += 2;
        ++it;
    }
    // Reported after the walk: the handler may destroy this object.
    if (timed_out) OnNotifyTimeout();
}
