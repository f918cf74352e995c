// The writers of recordings: a WAV file, or PCM blocks handed to the host.
//
// CWaveFileWrite writes 8 kHz 16-bit mono PCM behind a 46-byte header of its
// own form (an 18-byte fmt chunk). A new file's size fields hold 0, so a
// recording that got no audio is a valid empty WAV; after every write both
// size fields are patched. An existing file is appended to only when it
// begins with this header form (its size fields holding numbers or the
// placeholder text "size"); any other file is refused and left untouched.
// A recording holds a conversation, so a new file is made readable and
// writable by its owner only (0600, whatever the umask); an existing file
// keeps the mode its owner gave it.
// The data size stops at the largest value the header can state (a little
// over 74 hours), so the file stays valid however long the recording runs.
//
// A file being written is held exclusively, as a no-share open would hold
// it: flock against other processes and a set of open files within this
// one (flock alone does not exclude where it is emulated with per-process
// locks), so a second recording to the same file fails.
//
// CWaveMemWrite hands every block to a sink that posts it to the host as an
// event of recorded PCM. Writers are used on the record writer thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

// Where recorded PCM blocks go when a recording has no file.
class RecordedPcmSink {
  public:
    virtual ~RecordedPcmSink() = default;
    virtual void PostRecordedPCM(int32_t session_id, int32_t call_id,
                                 std::unique_ptr<uint8_t[]> pcm, int32_t length) = 0;
};

}  // namespace kiv

class CWaveWrite {
  public:
    CWaveWrite() = default;
    virtual ~CWaveWrite() = default;
    CWaveWrite(const CWaveWrite&) = delete;
    CWaveWrite& operator=(const CWaveWrite&) = delete;

    virtual void Write(const uint8_t* /*data*/, int32_t /*length*/) {}
    virtual void Close() {}
};

class CWaveFileWrite : public CWaveWrite {
  public:
    // The mode of a file the writer creates.
    static constexpr unsigned kNewFileMode = 0600;
    static constexpr int32_t kHeaderBytes = 46;
    // The largest even data size whose RIFF size (data + 38) fits 32 bits.
    static constexpr uint32_t kMaxDataBytes = 0xFFFFFFD8u;

    CWaveFileWrite() = default;
    ~CWaveFileWrite() override;

    // Opens the file to append to it, or creates it with a header; false
    // when neither works or the file is not one to append to.
    bool Create(const std::string& file_name);
    void Write(const uint8_t* data, int32_t length) override;
    void Close() override;

    uint32_t GetDataSize() const { return data_size_; }
    bool IsOpen() const { return fd_ >= 0; }

    // The header of a file with that many data bytes.
    static void MakeHeader(uint32_t data_size, uint8_t* header);
    // True when the header has this writer's form (size fields not checked).
    static bool IsOwnHeader(const uint8_t* header);

  private:
    bool OpenExisting(int fd);
    bool CreateNew(int fd);
    void PatchHeader();
    void Release();

    int fd_ = -1;
    uint64_t file_id_[2] = {0, 0};  // device and inode while held
    bool held_ = false;
    uint32_t data_size_ = 0;
};

class CWaveMemWrite : public CWaveWrite {
  public:
    CWaveMemWrite(kiv::RecordedPcmSink* sink, int32_t session_id, int32_t call_id)
        : sink_(sink), session_id_(session_id), call_id_(call_id) {}

    void Write(const uint8_t* data, int32_t length) override;
    void Close() override { active_ = false; }

    bool IsActive() const { return active_; }

  private:
    bool active_ = true;
    kiv::RecordedPcmSink* sink_;
    int32_t session_id_;
    int32_t call_id_;
};
