// The shared frame vocabulary: which sub types count as key pictures under
// each of the sets the writers and parsers use, and the codec questions.
#include <gtest/gtest.h>

#include "MediaVocabulary.h"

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

}  // namespace
