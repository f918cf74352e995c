// The RTP sockets of a call: the common media socket, the audio socket with
// its RTP-loss check, and the video socket.
//
// A datagram is offered to OnDatagram; only when the socket takes it (a valid
// packet from the stream's source) is it passed on to the RTP fork with
// OnPacketPassed. Everything runs on the thread that armed receiving.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/frame/KivSocketUDP.h"

class CMediaSocket : public CKivSocketUDP {
  public:
    void OnReceiveData(const char* data, int32_t length, uint32_t ip, uint16_t port) override;

    // True when the datagram was taken.
    virtual bool OnDatagram(const uint8_t* /*data*/, int32_t /*length*/, uint32_t /*ip*/,
                            uint16_t /*port*/) {
        return false;
    }
    // direction 0: received; 1: sent.
    virtual void OnPacketPassed(int32_t /*direction*/, const uint8_t* /*data*/,
                                int32_t /*length*/) {}
};

class CAudioSocket : public CMediaSocket {
  public:
    bool OnDatagram(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) override;
    void OnPacketPassed(int32_t direction, const uint8_t* data, int32_t length) override {
        OnFork(direction, data, length);
    }

    virtual void OnVoiceLost() {}
    virtual bool OnPacket(const uint8_t* /*data*/, int32_t /*length*/, uint32_t /*ip*/,
                          uint16_t /*port*/) {
        return false;
    }
    virtual void OnFork(int32_t /*direction*/, const uint8_t* /*data*/, int32_t /*length*/) {}

    // Arms or disarms the RTP-loss check; the no-RTP flag starts clear.
    void SetLossCheck(bool armed) {
        loss_check_armed_ = armed ? 1 : 0;
        no_rtp_ = 0;
    }
    // One step of the check, once per timer period: silence over a whole
    // period is reported at the end of the next one.
    void CheckVoiceLost();
    bool IsLossCheckArmed() const { return loss_check_armed_ != 0; }
    // The packets the socket has taken so far (wrapping); read from any thread.
    uint32_t PacketsTaken() const { return packets_taken_.load(std::memory_order_relaxed); }

  private:
    std::atomic<uint32_t> packets_taken_{0};
    int32_t no_rtp_ = 0;
    int32_t loss_check_armed_ = 0;
};

class CVideoSocket : public CMediaSocket {
  public:
    bool OnDatagram(const uint8_t* data, int32_t length, uint32_t ip, uint16_t port) override {
        return OnVideoPacket(data, length, ip, port);
    }
    virtual bool OnVideoPacket(const uint8_t* /*data*/, int32_t /*length*/, uint32_t /*ip*/,
                               uint16_t /*port*/) {
        return false;
    }
};
