#include "LQFrameInfo.h"

#include <cstring>

namespace Tavemo {
namespace Lindqual {

namespace {

void FillFromFrameRecord(LQFrameInfo& out, const FrameRecord& fr)
{
    out.frameType = fr.frameType;
    out.subType = fr.subType;
    out.encodeType = fr.encodeType;
    out.streamType = fr.streamType;
    out.body = fr.body;
    out.bodyLength = fr.bodyLength;
    out.frame = fr.frame;
    out.frameLength = fr.frameLength;
    out.year = fr.year;
    out.month = fr.month;
    out.day = fr.day;
    out.hour = fr.hour;
    out.minute = fr.minute;
    out.second = fr.second;
    out.millisecond = fr.millisecond;
    out.timestamp = fr.timestamp;
    out.sequence = fr.sequence;
    out.rate = fr.rate;
    out.width = fr.width;
    out.height = fr.height;
    out.deinterlace = fr.deinterlace;
    out.samplespersec = fr.samplespersec;
    out.bitspersample = fr.bitspersample;
    out.channels = fr.channels;
    out.validity = fr.validity;
    out.svcalllevels = fr.svcalllevels;
    out.svclevelorder = fr.svclevelorder;
    out.tpcompanytype = fr.tpcompanytype;
    out.tpstreamheaderlen = fr.tpstreamheaderlen;
    out.matotalchannels = fr.matotalchannels;
    out.macurchannel = fr.macurchannel;
    out.encrypttype = fr.encrypttype;
    out.encryptlen = fr.encryptlen;
    out.ratevalue = fr.ratevalue;
    out.ratedenominator = fr.ratedenominator;
    out.encryptoffset = fr.encryptoffset;
    out.sliceFlags = fr.sliceFlags;
    out.rotationangle = fr.rotationangle;
    out.bitspersec = fr.bitspersec;
    out.fileTimeLow = fr.fileTimeLow;
    out.fileTimeHigh = fr.fileTimeHigh;
    out.vendorFormat = fr.vendorFormat;
    out.markFlag = fr.markFlag;
    out.programcount = fr.programcount;
    out.programnumber = fr.programnumber;
    out.prefix21A = fr.prefix21A;
    out.prefix21B = fr.prefix21B;
    out.prefix21C = fr.prefix21C;
    out.prefix22A = fr.prefix22A;
    out.prefix22B = fr.prefix22B;
    out.prefix22D = fr.prefix22D;
    out.prefix22E = fr.prefix22E;
    out.keyInfo1 = static_cast<uint16_t>(fr.keyInfo1 & 0xFFFF);
    std::memcpy(out.keyCheck1, fr.keyCheck1, sizeof out.keyCheck1);
    std::memcpy(out.keyId1, fr.keyId1, sizeof out.keyId1);
    out.prefix22C = fr.prefix22C;
    out.bitDepth = fr.bitDepth;
    out.compositionOffset = fr.compositionOffset;
    out.lostFrames = fr.lostFrames;
    if (fr.startCodes.data != nullptr && fr.startCodes.data == fr.body)
        out.startCodes = fr.startCodes;
}

void FillFromExtRecord(LQFrameInfo& out, const FrameExtRecord& ext)
{
    out.fogPresent = ext.fogPresent;
    out.fogthmode = ext.fogthmode;
    out.fogthintension = ext.fogthintension;
    out.fogairlightmode = ext.fogairlightmode;
    out.fogairlightintension = ext.fogairlightintension;
    out.customchangetype = ext.customchangetype;
    out.custonchangelen = ext.custonchangelen;
    out.custonchangevalue = ext.custonchangevalue;
    out.n_slice = ext.n_slice;
    out.m_slice = ext.m_slice;
    out.sliceWidth = ext.sliceWidth;
    out.sliceHeight = ext.sliceHeight;
    out.blockTableOffset = ext.blockTableOffset;
    out.blockTableLength = ext.blockTableLength;
    out.fisheyegain = ext.fisheyegain;
    out.fisheyedenoiselevel = ext.fisheyedenoiselevel;
    out.fishinstallstyle = ext.fishinstallstyle;
    out.fisheyecorrectmode = ext.fisheyecorrectmode;
    out.fisheyecircle_x = ext.fisheyecircle_x;
    out.fisheyecircle_y = ext.fisheyecircle_y;
    out.fisheyeradius = ext.fisheyeradius;
    out.ratiowidth = ext.ratiowidth;
    out.ratioheigth = ext.ratioheigth;
    out.ratioencodewidth = ext.ratioencodewidth;
    out.ratioencodeheight = ext.ratioencodeheight;
    out.digtalsignaturesamplelen = ext.digtalsignaturesamplelen;
    out.digtalsignatureencdeclen = ext.digtalsignatureencdeclen;
    out.digestAlgorithm = ext.digestAlgorithm;
    out.encryptAlgorithm = ext.encryptAlgorithm;
    out.digtalsignatureencdecptr = ext.digtalsignatureencdecptr;
    out.customKind = ext.customKind;
    out.customLength = ext.customLength;
    out.customData = ext.customData;
    out.userDataLength = ext.userDataLength;
    out.userData = ext.userData;
    out.referenceDelta = ext.referenceDelta;
    out.extValue = ext.extValue;
    out.extByteA = ext.extByteA;
    out.extByteB = ext.extByteB;
    out.gridCountA = ext.gridCountA;
    out.gridCountB = ext.gridCountB;
    out.gridOffset = ext.gridOffset;
    out.gridLength = ext.gridLength;
}

}  // namespace

void FillLQFrameInfo(LQFrameInfo& out, const FrameRecord& fr, const FrameExtRecord* ext,
                     LQFrameInfoRoad road)
{
    FillFromFrameRecord(out, fr);
    switch (road) {
    case LQ_FILL_STREAM: {
        // The stream engine always writes the extension fields: zero when the
        // frame has no extension record.
        const FrameExtRecord none{};
        FillFromExtRecord(out, ext != nullptr ? *ext : none);
        break;
    }
    case LQ_FILL_INDEX:
        if (ext != nullptr && (fr.streamType == STREAM_TYPE_QXAV || fr.streamType == STREAM_TYPE_SVC)) {
            FillFromExtRecord(out, *ext);
        }
        break;
    case LQ_FILL_FILE:
        std::memcpy(out.keyData2, fr.keyData2, sizeof out.keyData2);
        if (ext != nullptr) {
            FillFromExtRecord(out, *ext);
        }
        break;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
