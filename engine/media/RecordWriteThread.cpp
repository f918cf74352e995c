#include "engine/media/RecordWriteThread.h"

#include <unistd.h>

#include <utility>

void CRecordWriteThread::OnThreadStart() {
    writers_ = std::make_unique<kiv::OwningHash<CWaveWrite*, CWaveWrite*, CWaveWrite>>(kBuckets);
}

void CRecordWriteThread::OnThreadStop() {
    // Writers still open are closed with their files.
    if (writers_) {
        writers_->ForEach([](CWaveWrite*, CWaveWrite& writer) { writer.Close(); });
        writers_.reset();
    }
    writer_count_.store(0);
}

CWaveWrite* CRecordWriteThread::OpenWriter(const std::string& file_name, int32_t session_id,
                                           int32_t call_id) {
    CRecordWriteData data;
    data.file_name = file_name;
    data.session_id = session_id;
    data.call_id = call_id;
    if (!SendMsg(kMsgOpen, &data, nullptr, true)) return nullptr;
    return data.writer;
}

void CRecordWriteThread::CloseWriter(CWaveWrite* writer) {
    if (!writer || IsCurrentThread()) return;
    // In its place behind the blocks posted for the writer; sent again while
    // the queue is full.
    while (!SendMsgInOrder(kMsgClose, writer, nullptr) && !IsClosed()) usleep(1000);
}

bool CRecordWriteThread::WriteData(CWaveWrite* writer, std::unique_ptr<uint8_t[]> block,
                                   int32_t length) {
    auto data = std::make_unique<CRecordWriteData>();
    data->writer = writer;
    data->data = std::move(block);
    data->length = length;
    if (!SendMsg(kMsgWrite, data.get(), nullptr, false)) return false;
    data.release();  // the thread's from here
    return true;
}

CWaveWrite* CRecordWriteThread::CreateFileWriter(const std::string& file_name) {
    auto writer = std::make_unique<CWaveFileWrite>();
    if (!writer->Create(file_name)) return nullptr;
    return writer.release();
}

CWaveWrite* CRecordWriteThread::CreateMemWriter(int32_t session_id, int32_t call_id) {
    return new CWaveMemWrite(sink_, session_id, call_id);
}

void CRecordWriteThread::OnThreadMessage(int32_t id, void* first, void* second) {
    (void)second;
    switch (id) {
        case kMsgOpen: {
            auto* data = static_cast<CRecordWriteData*>(first);
            std::unique_ptr<CWaveWrite> writer(
                data->file_name.empty() ? CreateMemWriter(data->session_id, data->call_id)
                                        : CreateFileWriter(data->file_name));
            if (writer && writers_) {
                CWaveWrite* key = writer.get();
                data->writer = writers_->Add(key, std::move(writer));
                writer_count_.store(writers_->GetCount());
            }
            break;
        }
        case kMsgClose: {
            auto* writer = static_cast<CWaveWrite*>(first);
            if (!writers_) break;
            std::unique_ptr<CWaveWrite> owned = writers_->Take(writer);
            if (owned) owned->Close();
            writer_count_.store(writers_->GetCount());
            break;
        }
        case kMsgWrite: {
            std::unique_ptr<CRecordWriteData> data(static_cast<CRecordWriteData*>(first));
            // A writer closed meanwhile takes nothing more.
            if (writers_ && writers_->Contains(data->writer)) {
                data->writer->Write(data->data.get(), data->length);
            }
            break;
        }
        default:
            break;
    }
}
