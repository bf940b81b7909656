/*
 * Indexes the frames a CAVIStream finds in an AVI file or a slice of one, and reads them back.
 * OnFrame stores each valid frame with its place in the whole file and keeps the header of the
 * first suitable AAC frame as a template. GetFrameByIndex needs that template to rebuild AAC
 * bodies, since the file holds their payload without an ADTS header.
 */
#include "FileAnalzyer/CAVIFile.h"

#include <cstring>
#include <memory>
#include <vector>

#include "IIndexCallBack.h"
#include "LQErrorCode.h"
#include "MediaVocabulary.h"
#include "StreamAnalzyer/AVIStream/CAVIStream.h"
#include "codec/AdtsHeader.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kAdtsLength = static_cast<int>(Codec::kAdtsHeaderLength);

}  // namespace

CAVIFile::CAVIFile() : CFileParseBase(std::unique_ptr<IStreamAnalzyer>(new CAVIStream()))
{
    // The base owns the parser; m_avi is a borrowed, typed view of it and must not be deleted. The
    // cast holds because the constructor passed in a CAVIStream.
    m_avi = static_cast<CAVIStream*>(Parser());
}

int CAVIFile::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    // Set before the base call, because OnParseStart reads it to decide whether to load the index
    // plan.
    m_slice = false;
    return CFileParseBase::ParseFile(file, sink);
}

int CAVIFile::ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length)
{
    m_slice = true;
    return CFileParseBase::ParseSlice(file, sink, offset, length);
}

void CAVIFile::OnParseStart()
{
    if (!m_slice && OwnFile()) {
        m_avi->IndexPlan().ReadFrom(*OwnFile());
    }
}

int CAVIFile::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // A frame that is not valid is left out, but 0 lets the parse go on.
    if (frame->validity != FRAME_VALID) {
        return 0;
    }
    LQIndexEntry entry{};
    int64_t bodyPos = 0;
    int64_t framePos = 0;
    Input().GetFramePos(&bodyPos, &framePos);
    // Positions count from the start of the input: 500 in a slice at 1000000 is stored as 1000500.
    entry.bodyFilePos = bodyPos + SliceOffset();
    entry.frameFilePos = framePos + SliceOffset();
    UpdateStatistics(*frame);
    const int added = Index().AddFrame(&entry, frame, ext);
    if (added != 0) {
        return added;
    }
    if (!m_haveTemplate && frame->frameType == FRAME_TYPE_AUDIO && frame->encodeType == Media::Audio::kAac &&
        frame->body != nullptr && frame->bodyLength > kAdtsLength) {
        std::memcpy(m_adtsTemplate, frame->body, kAdtsLength);
        m_haveTemplate = true;
    }
    OnIndexed(entry, *frame);
    return Sink() != nullptr ? Sink()->OnIndex(&entry, frame, nullptr) : 0;
}

int CAVIFile::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    const int read = CFileParseBase::GetFrameByIndex(entry, frame, ext);
    if (read != 0) {
        return read;
    }
    if (frame->frameType != FRAME_TYPE_AUDIO || frame->encodeType != Media::Audio::kAac || !m_haveTemplate) {
        return LQ_SUCCESS;
    }
    // The payload lies behind the chunk header; the body handed out is the
    // ADTS header with this frame's length, then the payload.
    const int64_t payloadAt = frame->body - frame->frame;
    // bodyLength counts the ADTS header too: with a 7-byte header, a body of 307 means 300 payload
    // bytes in the file.
    const int64_t payload = static_cast<int64_t>(frame->bodyLength) - kAdtsLength;
    if (payload <= 0 || payloadAt + payload > frame->frameLength ||
        frame->bodyLength > static_cast<int32_t>(Codec::kAdtsMaxFrameLength)) {
        return LQ_BAD_PARAMETER;
    }
    std::vector<uint8_t> body(m_adtsTemplate, m_adtsTemplate + kAdtsLength);
    Codec::SetAdtsFrameLength(body.data(), static_cast<uint32_t>(frame->bodyLength));
    const uint8_t* from = frame->frame + payloadAt;
    body.insert(body.end(), from, from + payload);
    uint8_t* copy = FrameCopies().Copy(body.data(), static_cast<int>(body.size()));
    if (copy == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    // frame->frame still points at the chunk as read, so body and frame now lie in separate
    // buffers and their difference is no longer an offset.
    frame->body = copy;
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
