// Reading the samples of a WAV file: our own RIFF reader.
//
// A file is read only when it is a regular file (a directory, a FIFO or a
// device fails at once, without blocking), and every chunk is bounded by the
// file's real size: sizes that claim more than the file holds, that would
// wrap an offset or that run past the end are cut to what is really there,
// never trusted. The chunks "fmt " and "data" are searched from the start of
// the form, skipping any other chunk (LIST, fact, ...) and its pad byte. A
// data chunk that claims more than the file holds (a WAV streamed to a pipe
// carries 0xFFFFFFFF) gives the samples really present.
//
// A wave holds at most one hour of audio (kMaxDataBytes, 57,600,000 bytes):
// far above any announcement or music on hold, and small enough to load in
// moments. A larger data chunk is refused before a sample is read.
//
// Errors: 206 the file does not open (no name, absent, not a regular file);
// 207 not a RIFF/WAVE file with fmt and data chunks, not PCM, no samples, or
// more samples than a wave may hold; 208 PCM other than 8 kHz 16-bit mono.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct WaveFormat {
    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
};

class CWaveFileRead {
  public:
    static constexpr int32_t kErrorOpen = 206;
    static constexpr int32_t kErrorRead = 207;
    static constexpr int32_t kErrorFormat = 208;
    // The most sample bytes a wave may hold: one hour of audio, a whole
    // number of 60 ms blocks.
    static constexpr int32_t kMaxDataBytes = 960 * 60000;
    // Chunks looked at while searching; a file of endless tiny chunks ends here.
    static constexpr int32_t kMaxChunks = 1024;
    static constexpr uint16_t kFormatPCM = 1;

    CWaveFileRead() = default;
    ~CWaveFileRead() { Close(); }
    CWaveFileRead(const CWaveFileRead&) = delete;
    CWaveFileRead& operator=(const CWaveFileRead&) = delete;

    // Opens the file and reads its format and data chunk; false with the
    // error kept (the file is closed again).
    bool Open(const std::string& file_name);
    // The same on a descriptor the reader takes over (closed on failure and by Close).
    bool OpenDescriptor(int fd);
    // Reads the samples (GetDataBytes of them) into output; false with 207
    // when the file no longer holds them.
    bool ReadData(uint8_t* output, int32_t length);
    void Close();
    // Opens the file and reads all its samples into a new block; false with
    // the error kept (206, 207, 208 as for Open, 207 when memory runs out).
    bool ReadWhole(const std::string& file_name, std::unique_ptr<uint8_t[]>* samples,
                   int32_t* length);

    // Bytes of whole samples in the data chunk that the file really holds.
    int32_t GetDataBytes() const { return data_bytes_; }
    const WaveFormat& GetFormat() const { return format_; }
    int32_t GetLastError() const { return last_error_; }

  private:
    bool Fail(int32_t code);
    bool ReadAt(uint64_t offset, void* output, size_t length) const;
    // The body of the first chunk with that id after the form type: its
    // offset and its size as the header claims it.
    bool FindChunk(const char id[4], uint64_t* body, uint32_t* size) const;
    bool ReadFormat();
    bool FindData();

    int fd_ = -1;
    uint64_t file_size_ = 0;
    WaveFormat format_;
    uint64_t data_offset_ = 0;
    int32_t data_bytes_ = 0;
    int32_t last_error_ = 0;
};
