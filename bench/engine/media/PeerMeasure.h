// What the bridged-call load driver measures as a peer would: the relay
// latency of each packet from its send stamp to the kernel's receive stamp
// (a histogram in 10 µs steps), and the drops the kernel counts on given UDP
// sockets (the drops column of /proc/net/udp, found by socket inode), so a
// step is judged by its own sockets and not by the machine's other traffic.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv::bench {

class LatencyHistogram {
  public:
    static constexpr int64_t kStepNs = 10000;
    static constexpr size_t kSteps = 200000;  // 2 s; later ones count in the last step

    LatencyHistogram() : counts_(kSteps, 0) {}
    void Add(int64_t ns) {
        const int64_t step = std::max<int64_t>(0, ns / kStepNs);
        ++counts_[static_cast<size_t>(std::min<int64_t>(step, kSteps - 1))];
        ++total_;
        max_ns_ = std::max(max_ns_, ns);
    }
    void Merge(const LatencyHistogram& other) {
        for (size_t i = 0; i < kSteps; ++i) counts_[i] += other.counts_[i];
        total_ += other.total_;
        max_ns_ = std::max(max_ns_, other.max_ns_);
    }
    void Clear() {
        std::fill(counts_.begin(), counts_.end(), 0);
        total_ = 0;
        max_ns_ = 0;
    }
    // The upper edge of the step holding the fraction q of the samples (ms).
    double PercentileMs(double q) const {
        if (total_ == 0) return 0;
        const uint64_t want = static_cast<uint64_t>(q * static_cast<double>(total_) + 0.5);
        uint64_t seen = 0;
        for (size_t i = 0; i < kSteps; ++i) {
            seen += counts_[i];
            if (seen >= std::max<uint64_t>(want, 1))
                return static_cast<double>((i + 1) * kStepNs) / 1e6;
        }
        return static_cast<double>(max_ns_) / 1e6;
    }
    double MaxMs() const { return static_cast<double>(max_ns_) / 1e6; }
    uint64_t Total() const { return total_; }

  private:
    std::vector<uint64_t> counts_;
    uint64_t total_ = 0;
    int64_t max_ns_ = 0;
};

// Socket inodes of a process's open descriptors ("self" for this one).
inline std::unordered_set<uint64_t> SocketInodesOf(const std::string& pid) {
    std::unordered_set<uint64_t> inodes;
    const std::string dir = "/proc/" + pid + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return inodes;
    while (dirent* e = readdir(d)) {
        char target[64];
        const std::string path = dir + "/" + e->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long long inode = 0;
        if (std::sscanf(target, "socket:[%llu]", &inode) == 1) inodes.insert(inode);
    }
    closedir(d);
    return inodes;
}

inline uint64_t SocketInodeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// The kernel's drop count summed over the IPv4 UDP sockets of the set.
inline int64_t UdpDropsOf(const std::unordered_set<uint64_t>& inodes) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // the header
    int64_t drops = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> all;
        while (fields >> field) all.push_back(field);
        // sl local remote st queues timer retransmits uid timeout inode ref pointer drops
        if (all.size() < 13) continue;
        if (inodes.count(std::stoull(all[9]))) drops += std::stoll(all.back());
    }
    return drops;
}

}  // namespace kiv::bench
