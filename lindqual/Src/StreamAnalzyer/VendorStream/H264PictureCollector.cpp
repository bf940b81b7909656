#include "StreamAnalzyer/VendorStream/H264PictureCollector.h"

#include "ESParse/ESLog.h"
#include "StreamAnalzyer/VendorStream/CStarStreamEx.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kCut[] = "Tavemo::Lindqual::H264PictureCollector::CutBefore";

}  // namespace

bool H264PictureCollector::StartsNewPicture(const uint8_t* p, int length)
{
    if (p == nullptr || length < 4) {
        return false;
    }
    const size_t n = static_cast<size_t>(length);
    const size_t at = Utils::FindStartCodeWhere(p, n, 0, [](uint8_t header) {
        const int type = Codec::H264Nal::TypeOf(header);
        return Codec::H264Nal::IsParameterSet(type) || type == Codec::H264Nal::kAccessUnitDelimiter ||
               Codec::H264Nal::IsPictureSlice(type);
    });
    if (at >= n) {
        return false;
    }
    // A slice starts a picture when it holds macroblock 0 (first_mb_in_slice
    // 0 is the single bit 1).
    return !Codec::H264Nal::IsPictureSlice(Codec::H264Nal::TypeOf(p[at + 3])) || (at + 4 < n && p[at + 4] >= 0x80);
}

bool H264PictureCollector::CutBefore(const uint8_t* piece, int length, int32_t streamType, FrameCopyList* copies,
                                     FrameRecord* frame)
{
    const int size = static_cast<int>(m_collected.size());
    if (size == 0 || !HasSliceNal(m_collected.data(), size) || !StartsNewPicture(piece, length)) {
        return false;
    }
    uint8_t* copy = copies->Copy(m_collected.data(), size);
    m_collected.clear();
    if (copy == nullptr) {
        ES_LOG(kCut, "[%s:%d] tid:%d, CLinkedBuffer.InsertBuffer failed!\n");
        return false;
    }
    *frame = FrameRecord{};
    frame->frame = copy;
    frame->body = copy;
    frame->frameLength = size;
    frame->bodyLength = size;
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->encodeType = Media::Video::kH264;
    frame->streamType = streamType;
    m_h264.ParseFrame(copy, static_cast<uint32_t>(size), frame);
    if (frame->rate == 0) {
        frame->rate = 25;
    }
    frame->sequence = ++m_counter;
    frame->deinterlace = 2;
    return true;
}

void H264PictureCollector::Append(const uint8_t* piece, int length)
{
    if (piece == nullptr || length <= 0) {
        return;
    }
    if (m_collected.size() + static_cast<size_t>(length) > kMaxCollected) {
        m_collected.clear();  // no picture boundary in all that: not one picture
    }
    m_collected.insert(m_collected.end(), piece, piece + length);
}

}  // namespace Lindqual
}  // namespace Tavemo
