// Target converter for MP4 and QuickTime output (targets 3 "mp4", 10
// "mp4noseek", 17 "mov", 18 "mp464", 19 "mov64"). Carries MPEG-4, H.264,
// MJPEG, MPEG-2 and H.265 video; keeps AAC, MPEG audio layer II and G.711
// A-law at 8000 Hz and re-encodes other audio. In convert mode 1 it starts a
// new file (base_1.ext, base_2.ext, ...) whenever the video format changes.
#pragma once

#include <cstdint>
#include <string>

#include "CAudioTranscoder.h"
#include "CStreamConvBase.h"

namespace Tavemo {
namespace Veltrane {

class CMP4StreamConv : public CStreamConvBase {
public:
    explicit CMP4StreamConv(int targetType);

    int StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame) override;
    // Every variant answers the MP4 type: the manager finishes and asks the
    // header of all of them alike.
    int GetType() const override { return ConvTargetMP4; }
    // Creates the packager; with a path also opens the file (-1 when it cannot
    // be opened). value: bytes reserved after the file type box.
    int SetOutput(const char* path, int value) override;
    int SetOutput(const ConvHandleEntry* entry, int value) override;
    int SetStatusCallback(StatusCallback callback, void* user);
    int SetConvertMode(int64_t mode);
    int SetConvertRateReset(int64_t flag);
    int GetFileCount() const { return m_fileCount; }
    // The audio the encoder still holds, tailer, own file closed, packager
    // dropped.
    int Finish() override;
    // "mp4_base_time", "mp4_display_angle"; other names go to the transcoder.
    void SetParam(const char* name, int64_t value) override;
    // "filecount": the number of files opened so far.
    int64_t GetParam(const char* name) override;
    // The writer opens its tracks with the first key picture and places each
    // track's start against the others'.
    ConvFrameOrder FrameOrder() const override { return ConvFrameOrder::KeyFirst; }

private:
    void OnOutput(const SVOutputData& block, const SVOutputInfo* info) override;
    void ReportStatus(int status);
    bool ChangesFormat(const Lindqual::LQFrameInfo& frame) const;
    int SplitFile();
    int ConvertVideo(Lindqual::LQFrameInfo& frame);
    int ConvertAudio(Lindqual::LQFrameInfo& frame);
    int SendAudio(const Lindqual::LQFrameInfo& frame, const uint8_t* data, uint32_t length);
    int Result(int result) const { return m_shortWrite ? 7 : result; }

    int32_t m_kind;
    std::string m_basePath;
    std::string m_extension;
    bool m_basePathSet = false;
    StatusCallback m_statusCallback = nullptr;
    void* m_statusUser = nullptr;
    Lindqual::LQFrameInfo m_lastKeyFrame;
    int m_fileCount = 0;
    int64_t m_convertMode = 0;
    int32_t m_reservedHeader = 0;
    bool m_reservedHeaderSet = false;
    CAudioTranscoder m_transcoder;
    bool m_rateReset = false;
    bool m_baseTimeTaken = false;
    uint32_t m_baseTime = 0;
    uint32_t m_displayAngle = 0;
    bool m_shortWrite = false;
};

}  // namespace Veltrane
}  // namespace Tavemo
