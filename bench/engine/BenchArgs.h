// Command-line helpers the load drivers share.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace kiv::bench {

// "1,2,3" as numbers.
inline std::vector<int> ParseList(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::stoi(item));
    return out;
}

}  // namespace kiv::bench
