#include "CustomHeader.h"

#include "SIPMessage.h"
#include "engine/frame/KivText.h"

bool CCustomHeader::Add(uint32_t kind, const char* name, const char* value) {
    if (kind >= kKinds) return false;
    if (!lists_[kind]) lists_[kind] = std::make_unique<Pairs>();
    lists_[kind]->emplace_back(name ? name : "", value ? value : "");
    return true;
}

void CCustomHeader::Remove(uint32_t kind, const char* name) {
    if (kind >= kKinds || !lists_[kind] || !name) return;
    Pairs& pairs = *lists_[kind];
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (kiv::EqualNoCase(it->first.c_str(), name)) {
            pairs.erase(it);
            return;
        }
    }
}

void CCustomHeader::RemoveAll(uint32_t kind) {
    if (kind < kKinds) lists_[kind].reset();
}

bool CCustomHeader::Export(uint32_t kind, std::vector<std::string>& names,
                           std::vector<std::string>& values) const {
    names.clear();
    values.clear();
    if (kind >= kKinds || !lists_[kind]) return false;
    for (const auto& [name, value] : *lists_[kind]) {
        names.push_back(name);
        values.push_back(value);
    }
    return true;
}

void CCustomHeader::CopyCustomHeaders(const std::vector<std::string>& names,
                                      const std::vector<std::string>& values, uint32_t kind) {
    if (kind >= kKinds) return;
    RemoveAll(kind);
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        Add(kind, names[i].c_str(), values[i].c_str());
    }
}

void CCustomHeader::Clear() {
    for (auto& list : lists_) list.reset();
}

bool CCustomHeader::AddCustomHeaders(CSIPMessage& message, uint32_t kind) const {
    if (kind >= kKinds || !lists_[kind]) return true;
    for (const auto& [name, value] : *lists_[kind]) message.SetHeader(name.c_str(), value.c_str());
    return true;
}

void CopyCustomHeadersToCall(const CCustomHeader& layer, CCustomHeader& call, uint32_t kind) {
    std::vector<std::string> names, values;
    call.RemoveAll(kind);
    if (layer.Export(kind, names, values)) call.CopyCustomHeaders(names, values, kind);
}
