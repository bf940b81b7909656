// The shared frame vocabulary: which sub types count as key pictures under
// each of the sets the writers and parsers use, and the codec questions.
#include <gtest/gtest.h>

#include "MediaVocabulary.h"
#include "CodecTable.h"

using namespace Tavemo::Media;

namespace {

TEST(MediaVocabulary, KeyPictureSetsPerSubType)
{
    struct Row {
        int32_t subType;
        bool key;          // IsKeyPicture: TS, MKV, FLV writers, frame mapping
        bool keyOrMvqKey;  // IsKeyPictureOrMvqKey: MVQ, ASF, AVI, PS, MP4 writers, decode time line
        bool extension;    // CarriesExtensionRecord: the MVQ index
        bool dependent;    // IsDependentPicture
    };
    const Row rows[] = {
        {0, true, true, true, false},     {1, false, false, false, true},   {2, false, false, false, true},
        {3, false, false, false, false},  {7, false, false, false, false},  {8, false, true, true, false},
        {9, false, false, false, false},  {17, false, false, false, false}, {18, true, true, true, false},
        {19, false, false, true, true},   {20, true, true, true, false},    {21, false, false, false, false},
        {22, false, false, false, false}, {-1, false, false, false, false}, {256, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subType);
        EXPECT_EQ(IsKeyPicture(row.subType), row.key);
        EXPECT_EQ(IsKeyPictureOrMvqKey(row.subType), row.keyOrMvqKey);
        EXPECT_EQ(CarriesExtensionRecord(row.subType), row.extension);
        EXPECT_EQ(IsDependentPicture(row.subType), row.dependent);
    }
}

TEST(MediaVocabulary, VideoCodecQuestions)
{
    struct Row {
        int32_t code;
        bool h264;
        bool startCodes;
        bool nal;
    };
    const Row rows[] = {
        {0, false, false, false},  {1, false, true, false},  {2, true, true, true},     {3, false, false, false},
        {4, true, true, true},     {6, false, false, false}, {8, true, true, true},     {9, false, true, false},
        {11, false, true, true},   {12, false, true, true},  {35, false, false, false}, {46, false, false, false},
        {52, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(IsH264(row.code), row.h264);
        EXPECT_EQ(IsStartCodeVideo(row.code), row.startCodes);
        EXPECT_EQ(IsNalVideo(row.code), row.nal);
    }
}

TEST(MediaVocabulary, FrameTypes)
{
    const struct {
        int32_t type;
        bool video, audio, media;
    } rows[] = {{0, false, false, false}, {1, true, false, true}, {2, false, true, true}, {3, false, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(IsVideoFrame(row.type), row.video);
        EXPECT_EQ(IsAudioFrame(row.type), row.audio);
        EXPECT_EQ(IsMediaFrame(row.type), row.media);
    }
    EXPECT_TRUE(IsG711(Audio::kG711A));
    EXPECT_TRUE(IsG711(Audio::kG711U));
    EXPECT_FALSE(IsG711(Audio::kAac));
}

// The component numbering of the flat interfaces, both ways: codes that share
// a component code go back to one of them.
TEST(CodecTable, ComponentCodesBothWays)
{
    struct Row {
        int32_t kind;
        int32_t code;
        int32_t component;
        int32_t back;  // CodeOfComponent(kind, component)
    };
    const Row rows[] = {
        {kFrameVideo, 1, 1, 1},       {kFrameVideo, 2, 2, 4},     {kFrameVideo, 4, 2, 4},
        {kFrameVideo, 8, 2, 4},       {kFrameVideo, 3, 3, 3},     {kFrameVideo, 9, 6, 9},
        {kFrameVideo, 11, 4, 11},     {kFrameVideo, 12, 5, 12},   {kFrameVideo, 35, 7, 35},
        {kFrameVideo, 37, 8, 37},     {kFrameVideo, 41, 12, 41},  {kFrameVideo, 129, 13, 129},
        {kFrameVideo, 6, 0, 0},       {kFrameVideo, 46, 0, 0},    {kFrameVideo, 36, 0, 0},
        {kFrameAudio, 7, 21, 7},      {kFrameAudio, 10, 24, 10},  {kFrameAudio, 16, 30, 16},
        {kFrameAudio, 22, 31, 22},    {kFrameAudio, 25, 32, 25},  {kFrameAudio, 34, 41, 34},
        {kFrameAudio, 23, 0, 0},      {kFrameAudio, 38, 0, 0},    {kFrameAudio, 49, 0, 0},
        {kFrameData, 7, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << "/" << row.code);
        EXPECT_EQ(ComponentCodeOf(row.kind, row.code), row.component);
        EXPECT_EQ(CodeOfComponent(row.kind, row.component), row.back);
    }
}

// Every code has one row, and every component code or program stream type
// that several video codes share goes back to exactly one of them. A
// transport stream type names one codec of either kind (the TS reader learns
// the kind from it), and an MVQ codec byte one video code (what the MVQ writer
// writes, the reader reads back).
TEST(CodecTable, RowsAndHomesAreUnique)
{
    for (const CodecDescriptor& a : kCodecDescriptors) {
        SCOPED_TRACE(testing::Message() << a.kind << "/" << a.code << " " << a.name);
        int sameCode = 0;
        int componentHomes = 0;
        int psHomes = 0;
        int tsHomes = 0;
        int mvqBytes = 0;
        for (const CodecDescriptor& b : kCodecDescriptors) {
            sameCode += a.kind == b.kind && a.code == b.code;
            const bool home = b.kind != kFrameVideo || (b.traits & kTraitComponentHome) != 0;
            componentHomes += home && a.componentCode != 0 && a.kind == b.kind && a.componentCode == b.componentCode;
            psHomes += home && a.psStreamType != 0 && a.kind == b.kind && a.psStreamType == b.psStreamType;
            tsHomes += home && a.tsStreamType != 0 && a.tsStreamType == b.tsStreamType;
            mvqBytes += a.mvqCodecByte != 0 && a.kind == b.kind && a.mvqCodecByte == b.mvqCodecByte;
        }
        EXPECT_EQ(sameCode, 1);
        EXPECT_EQ(componentHomes, a.componentCode != 0 ? 1 : 0);
        EXPECT_EQ(psHomes, a.psStreamType != 0 ? 1 : 0);
        EXPECT_EQ(tsHomes, a.tsStreamType != 0 ? 1 : 0);
        EXPECT_EQ(mvqBytes, a.mvqCodecByte != 0 ? 1 : 0);
        EXPECT_TRUE(a.mvqCodecByte == 0 || a.kind == kFrameVideo);
    }
}

TEST(CodecTable, ProgramStreamTypesDeclareCodes)
{
    struct Row {
        int32_t kind;
        uint8_t streamType;
        int32_t code;
    };
    const Row rows[] = {
        {kFrameVideo, 0x1B, Video::kH264}, {kFrameVideo, 0x10, Video::kMpeg4},      {kFrameVideo, 0x02, Video::kMpeg2},
        {kFrameVideo, 0x24, Video::kH265}, {kFrameVideo, 0x80, Video::kSvac},       {kFrameVideo, 0xB0, 129},
        {kFrameVideo, 0xB1, Video::kMjpeg}, {kFrameVideo, 0x0F, 0},                 {kFrameAudio, 0x0F, Audio::kAac},
        {kFrameAudio, 0x04, Audio::kMpegAudio}, {kFrameAudio, 0x96, Audio::kG726At32k}, {kFrameAudio, 0x9C, Audio::kPcm8},
        {kFrameAudio, 0x91, Audio::kG711U}, {kFrameAudio, 0x1B, 0},                 {kFrameAudio, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << "/" << int(row.streamType));
        EXPECT_EQ(CodeOfPsStreamType(row.kind, row.streamType), row.code);
    }
}

}  // namespace
