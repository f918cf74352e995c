#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "engine/frame/Reactor.h"

namespace {

class CountingHandler : public kiv::IoHandler {
  public:
    explicit CountingHandler(int fd) : fd_(fd) {}
    void OnIoReady(uint32_t) override {
        uint64_t v;
        [[maybe_unused]] ssize_t r = read(fd_, &v, sizeof v);
        ++runs;
    }
    int runs = 0;

  private:
    int fd_;
};

void Signal(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(fd, &one, sizeof one);
}

// A token that was removed never touches a later registration that reuses its slot.
TEST(ReactorTest, StaleTokenDoesNotRemoveALaterRegistration) {
    kiv::Reactor reactor;
    reactor.BindToCurrentThread();
    const int a = eventfd(0, EFD_NONBLOCK), b = eventfd(0, EFD_NONBLOCK);
    CountingHandler ha(a), hb(b);
    const kiv::Reactor::Token ta = reactor.Add(a, EPOLLIN, &ha);
    ASSERT_NE(ta, 0u);
    reactor.Remove(ta);
    const kiv::Reactor::Token tb = reactor.Add(b, EPOLLIN, &hb);
    ASSERT_NE(tb, 0u);
    EXPECT_NE(ta, tb);
    reactor.Remove(ta);  // stale
    EXPECT_FALSE(reactor.Modify(ta, EPOLLIN));
    Signal(b);
    EXPECT_EQ(reactor.Poll(1000), 1);
    EXPECT_EQ(hb.runs, 1);
    Signal(a);
    EXPECT_EQ(reactor.Poll(0), 0);
    EXPECT_EQ(ha.runs, 0);
    reactor.Remove(tb);
    close(a);
    close(b);
}

// A handler that removes another registration of the same batch: that one's
// pending event is dropped.
TEST(ReactorTest, RemovalDuringABatchDropsThePendingEvent) {
    kiv::Reactor reactor;
    reactor.BindToCurrentThread();
    const int a = eventfd(0, EFD_NONBLOCK), b = eventfd(0, EFD_NONBLOCK);
    struct Remover : kiv::IoHandler {
        Remover(kiv::Reactor* r, kiv::Reactor::Token* o, int* n, int f)
            : reactor(r), other(o), runs(n), fd(f) {}
        kiv::Reactor* reactor;
        kiv::Reactor::Token* other;
        int* runs;
        int fd;
        void OnIoReady(uint32_t) override {
            uint64_t v;
            [[maybe_unused]] ssize_t r = read(fd, &v, sizeof v);
            ++*runs;
            reactor->Remove(*other);
        }
    };
    int runs_a = 0, runs_b = 0;
    kiv::Reactor::Token ta = 0, tb = 0;
    Remover ra(&reactor, &tb, &runs_a, a);
    Remover rb(&reactor, &ta, &runs_b, b);
    ta = reactor.Add(a, EPOLLIN, &ra);
    tb = reactor.Add(b, EPOLLIN, &rb);
    Signal(a);
    Signal(b);
    EXPECT_EQ(reactor.Poll(1000), 1);
    EXPECT_EQ(runs_a + runs_b, 1);
    close(a);
    close(b);
}

}  // namespace
