#include "KivTimerUI.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "KivThreadUI.h"
#include "Reactor.h"

namespace {

// One armed timer: its timerfd and its registration in the owner's reactor.
class ArmedTimer final : public kiv::IoHandler {
  public:
    ArmedTimer(CKivTimerUI* owner, uint32_t id, int fd) : owner_(owner), id_(id), fd_(fd) {}
    ~ArmedTimer() {
        if (fd_ >= 0) close(fd_);
    }

    void OnIoReady(uint32_t) override {
        uint64_t expirations;
        if (read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
        // OnTimer may kill this timer or stop the service: nothing of this
        // object is touched after it.
        CKivTimerUI* owner = owner_;
        const uint32_t id = id_;
        owner->OnTimer(id);
    }

    int fd() const { return fd_; }
    kiv::Reactor::Token token = 0;

  private:
    CKivTimerUI* owner_;
    uint32_t id_;
    int fd_;
};

bool Arm(int fd, uint32_t period_ms) {
    itimerspec spec{};
    const uint32_t period = period_ms ? period_ms : 1;
    spec.it_interval.tv_sec = period / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(period % 1000) * 1000000L;
    spec.it_value = spec.it_interval;
    return timerfd_settime(fd, 0, &spec, nullptr) == 0;
}

}  // namespace

// The timers of one CKivTimerUI, bound to the reactor of the thread that
// started it.
class CKivTimerSysUI {
  public:
    explicit CKivTimerSysUI(CKivTimerUI* owner) : owner_(owner) {}
    ~CKivTimerSysUI() { Stop(); }

    bool Start() {
        Stop();
        CKivThreadUI* thread = CKivThreadUI::Current();
        if (!thread) return false;
        std::shared_ptr<kiv::Reactor> reactor = thread->GetReactor();
        if (!reactor) return false;
        std::lock_guard lock(mu_);
        reactor_ = std::move(reactor);
        return true;
    }

    void SetTimer(uint32_t id, uint32_t period_ms) {
        std::lock_guard lock(mu_);
        if (!reactor_) return;
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            Arm(it->second->fd(), period_ms);
            return;
        }
        const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) return;
        auto timer = std::make_unique<ArmedTimer>(owner_, id, fd);
        if (!Arm(fd, period_ms)) return;
        timer->token = reactor_->Add(fd, EPOLLIN, timer.get());
        if (timer->token == 0) return;
        timers_.emplace(id, std::move(timer));
    }

    void KillTimer(uint32_t id) {
        std::unique_ptr<ArmedTimer> timer;
        std::shared_ptr<kiv::Reactor> reactor;
        {
            std::lock_guard lock(mu_);
            auto it = timers_.find(id);
            if (it == timers_.end()) return;
            timer = std::move(it->second);
            timers_.erase(it);
            reactor = reactor_;
        }
        // Outside the lock: from another thread, Remove waits for a running expiry.
        if (reactor) reactor->Remove(timer->token);
    }

    void Stop() {
        std::map<uint32_t, std::unique_ptr<ArmedTimer>> timers;
        std::shared_ptr<kiv::Reactor> reactor;
        {
            std::lock_guard lock(mu_);
            timers.swap(timers_);
            reactor.swap(reactor_);
        }
        if (reactor) {
            for (auto& [id, timer] : timers) reactor->Remove(timer->token);
        }
    }

    bool IsStarted() const {
        std::lock_guard lock(mu_);
        return reactor_ != nullptr;
    }

  private:
    CKivTimerUI* owner_;
    mutable std::mutex mu_;
    std::shared_ptr<kiv::Reactor> reactor_;
    std::map<uint32_t, std::unique_ptr<ArmedTimer>> timers_;
};

CKivTimerUI::CKivTimerUI() : sys_(std::make_unique<CKivTimerSysUI>(this)) {}
CKivTimerUI::~CKivTimerUI() = default;

bool CKivTimerUI::Start() {
    return sys_->Start();
}
void CKivTimerUI::SetTimer(uint32_t timer_id, uint32_t period_ms) {
    sys_->SetTimer(timer_id, period_ms);
}
void CKivTimerUI::KillTimer(uint32_t timer_id) {
    sys_->KillTimer(timer_id);
}
void CKivTimerUI::Stop() {
    sys_->Stop();
}
bool CKivTimerUI::IsStarted() const {
    return sys_->IsStarted();
}
