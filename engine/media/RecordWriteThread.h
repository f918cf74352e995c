// The record writer thread: the one thread that owns every open recording
// writer and touches the files, so that no media thread ever waits for the
// disk. Media threads post blocks of recorded PCM to it; the engine thread
// opens and closes writers with messages it waits for. A close keeps its
// place behind the blocks posted before it, so a recording's last block is
// written before its file closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/frame/KivThreadUI.h"
#include "engine/frame/OwningHash.h"
#include "engine/media/WaveWrite.h"

// The record of the open (1002) and write (1004) messages.
struct CRecordWriteData {
    std::string file_name;
    CWaveWrite* writer = nullptr;  // result of an open
    std::unique_ptr<uint8_t[]> data;
    int32_t length = 0;
    int32_t session_id = -1;
    int32_t call_id = -1;
};

class CRecordWriteThread : public CKivThreadUI {
  public:
    static constexpr int32_t kMsgOpen = 1002;
    static constexpr int32_t kMsgClose = 1003;
    static constexpr int32_t kMsgWrite = 1004;
    static constexpr uint32_t kBuckets = 32768;

    CRecordWriteThread() = default;
    ~CRecordWriteThread() override { Stop(); }

    // PCM writers post their blocks here (the media core's events).
    void SetSink(kiv::RecordedPcmSink* sink) { sink_ = sink; }

    // A file writer for a non-empty name, else a PCM writer for the ids;
    // null when the file can be neither opened nor created.
    CWaveWrite* OpenWriter(const std::string& file_name, int32_t session_id, int32_t call_id);
    // Closes and deletes the writer after the blocks posted for it.
    void CloseWriter(CWaveWrite* writer);
    // Posts a block to the writer; when the thread refuses it the block is
    // dropped (false).
    bool WriteData(CWaveWrite* writer, std::unique_ptr<uint8_t[]> block, int32_t length);

    int32_t GetWriterCount() const { return writer_count_.load(); }

    void OnThreadStart() override;
    void OnThreadStop() override;
    void OnThreadMessage(int32_t id, void* first, void* second) override;

  private:
    CWaveWrite* CreateFileWriter(const std::string& file_name);
    CWaveWrite* CreateMemWriter(int32_t session_id, int32_t call_id);

    kiv::RecordedPcmSink* sink_ = nullptr;
    std::unique_ptr<kiv::OwningHash<CWaveWrite*, CWaveWrite*, CWaveWrite>> writers_;
    std::atomic<int32_t> writer_count_{0};
};
