/*
 * Reads the MPEG-2 sequence header and its extension into plain structures, and turns a frame rate
 * code into a fraction. The two readers are independent and expect the reader behind the start
 * code and, for the extension, behind its identifier. The extension's size fields carry the bits
 * above the header's 12, so the caller joins them: 1 above a header width of 0 means 4096.
 */
#include "codec/Mpeg2Sequence.h"

namespace Tavemo {
namespace Codec {

namespace {

// The standard defines codes 1 to 8; 9 to 12 are accepted as well.
constexpr uint32_t kLastFrameRateCode = 12;

}  // namespace

Mpeg2SequenceStatus ReadMpeg2SequenceHeader(BitReader& br, Mpeg2SequenceHeader* seq)
{
    *seq = Mpeg2SequenceHeader();
    seq->width = br.Read(12);
    seq->height = br.Read(12);
    seq->aspectRatioCode = br.Read(4);
    seq->frameRateCode = br.Read(4);
    // On a refusal the fields read so far stay in `seq` and the later ones keep their defaults.
    if (seq->width == 0 || seq->height == 0)
        return Mpeg2SequenceStatus::kBadSize;
    if (seq->aspectRatioCode == 0)
        return Mpeg2SequenceStatus::kBadAspect;
    if (seq->frameRateCode == 0 || seq->frameRateCode > kLastFrameRateCode)
        return Mpeg2SequenceStatus::kBadRate;
    seq->bitRate = br.Read(18);
    br.Skip(1);   // marker
    seq->vbvBufferSize = br.Read(10);
    seq->constrainedParameters = br.ReadBit() != 0;
    // Each matrix is 64 bytes; the second flag is found only by passing over the first matrix.
    if (br.ReadBit())   // load_intra_quantiser_matrix
        br.Skip(64 * 8);
    if (br.ReadBit())   // load_non_intra_quantiser_matrix
        br.Skip(64 * 8);
    return br.Exhausted() ? Mpeg2SequenceStatus::kDamaged : Mpeg2SequenceStatus::kOk;
}

bool ReadMpeg2SequenceExtension(BitReader& br, Mpeg2SequenceExtension* ext)
{
    *ext = Mpeg2SequenceExtension();
    ext->profileAndLevel = br.Read(8);
    ext->progressive = br.ReadBit() != 0;
    ext->chromaFormat = br.Read(2);
    ext->horizontalSizeExtension = br.Read(2);
    ext->verticalSizeExtension = br.Read(2);
    ext->bitRateExtension = br.Read(12);
    br.Skip(1);   // marker
    ext->vbvBufferSizeExtension = br.Read(8);
    ext->lowDelay = br.ReadBit() != 0;
    ext->frameRateExtensionN = br.Read(2);
    ext->frameRateExtensionD = br.Read(5);
    return !br.Exhausted();
}

Mpeg2FrameRate Mpeg2FrameRateFromCode(uint32_t code)
{
    // Indexed by the code itself, so entry 0 is a filler.
    static const Mpeg2FrameRate kRates[kLastFrameRateCode + 1] = {
        {0, 0},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
        {60000, 1001}, {60, 1}, {15, 1}, {5, 1},  {10, 1}, {12, 1},
    };
    return code <= kLastFrameRateCode ? kRates[code] : Mpeg2FrameRate();
}

}  // namespace Codec
}  // namespace Tavemo
