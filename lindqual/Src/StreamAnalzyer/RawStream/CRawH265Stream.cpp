#include "StreamAnalzyer/RawStream/CRawH265Stream.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

bool IsVclType(int type) { return Codec::H265Nal::IsVcl(type); }

// Units that, after the last slice of a picture, open the next access unit:
// parameter sets, the delimiter, prefix SEI and the reserved prefix types.
// Without the delimiter and SEI among them, those units would end the
// picture before them and every picture would lose its own delimiter.
bool OpensAccessUnit(int type)
{
    using namespace Codec::H265Nal;
    return (type >= kVps && type <= kAccessUnitDelimiter) || type == kPrefixSei ||
           (type >= kReserved41 && type <= kReserved44) || (type >= kUnspecified48 && type <= kUnspecified55);
}

}  // namespace

CRawH265Stream::CRawH265Stream() : CRawNalStreamBase(STREAM_TYPE_H265, ES_ENCODE_H265) {}

int CRawH265Stream::Scan(CLogicData* input, const uint8_t* data, int size, bool final)
{
    if (data == nullptr) {
        return LQ_SUCCESS;
    }
    int a = -1;  // first byte of the pending frame's first start code
    bool pictureOpen = false;
    uint32_t window = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        window = (window << 8) | data[i];
        if (!IsFrameHead(window)) {
            continue;
        }
        const int header = window == 1 ? i + 1 : i;
        // Two header bytes and the byte that holds first_slice_segment_in_pic_flag.
        const int start = i - 3;
        if (header + 2 >= size) {
            // The unit is judged with more input; its start code is kept.
            if (a < 0) {
                a = start;
            }
            break;
        }
        if ((data[header] & 0x80) != 0) {
            // forbidden_zero_bit set: no NAL unit but a recorder's own unit
            // (00 00 01 FC or FD and private bytes before a picture). It ends
            // the picture before it and its bytes join no picture; between
            // the units of one access unit before its slices it stays inside.
            if (pictureOpen) {
                Deliver(input, a, start);
                a = -1;
                pictureOpen = false;
            }
            window = 0xFFFFFFFFu;
            continue;
        }
        if (a < 0) {
            a = start;
        }
        if (m_esParser.IsValidNalHeader(&data[header], 2)) {
            const int type = (data[header] >> 1) & 0x3F;
            if (IsVclType(type)) {
                if (pictureOpen && (data[header + 2] & 0x80) != 0 && start > a) {
                    Deliver(input, a, start);
                    a = start;
                }
                pictureOpen = true;
            } else if (OpensAccessUnit(type) && pictureOpen) {
                Deliver(input, a, start);
                a = start;
                pictureOpen = false;
            }
        }
        window = 0xFFFFFFFFu;
    }
    if (final && pictureOpen && a >= 0) {
        Deliver(input, a, size);
        a = size;
    }
    // Without any start code only the bytes that may begin one are kept.
    return input->SetIndex(a >= 0 ? a : std::max(0, size - 3));
}

void CRawH265Stream::Deliver(CLogicData* input, int start, int end)
{
    FrameRecord frame;
    if (!PictureRecord(input, start, end, 0, &frame)) {
        return;
    }
    m_esParser.ParseFrame(frame.frame, static_cast<uint32_t>(frame.frameLength), &frame);
    ApplyKeyFrameInfo(&frame);
    DeliverPicture(input, start, &frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
