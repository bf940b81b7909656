// Extended picture: an animated GIF (made here by ffmpeg) plays after Load and ShowWindow,
// stops when hidden and starts again from its first frame.
#include <gtest/gtest.h>

#include <memory>

#include <QFileInfo>
#include <QMovie>
#include <QTest>

#include "KQEntry.h"
#include "KQPictureEx.h"
#include "KQTestApp.h"
#include "TestSupport.h"
#include "picture/CKQQTPictureEx.h"

TEST(KQPictureEx, AnimatedGifPlaysAndStops)
{
    kqTestApp();
    // 12 frames of 48 x 32 at 25 frames per second.
    const std::string gif = remuxel_test::cachedFixture(
        "kqui_picture_anim.gif", {"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25", "-frames:v", "12", "-f", "gif"});
    ASSERT_FALSE(gif.empty());
    const QFileInfo info(QString::fromStdString(gif));
    KQ_SetSkinPath((info.absolutePath() + "/").toStdWString().c_str());

    QWidget parent;
    parent.resize(200, 120);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    std::unique_ptr<CKQPictureEx> iface(KQ_CreatePictureEx(nullptr));
    auto* pic = dynamic_cast<CKQQTPictureEx*>(iface.get());
    ASSERT_NE(pic, nullptr);
    tagRECT rc{0, 0, 99, 49};
    EXPECT_EQ(pic->Create(L"ignored", KQ_WS_VISIBLE, rc, &parent, 0), 1);
    EXPECT_EQ(pic->geometry(), QRect(0, 0, 100, 50));
    EXPECT_TRUE(pic->isHidden());   // a new parent hides it until ShowWindow(1)
    pic->MoveWindow(&rc);
    EXPECT_EQ(pic->geometry(), QRect(0, 0, 99, 49));

    EXPECT_EQ(pic->Load(info.fileName().toStdWString().c_str(), 0), 1);
    pic->ShowWindow(1);
    QMovie* movie = pic->Movie();
    EXPECT_EQ(pic->movie(), movie);
    EXPECT_TRUE(movie->isValid());
    EXPECT_EQ(movie->frameCount(), 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return movie->currentFrameNumber() >= 3; }, 3000));
    EXPECT_EQ(movie->state(), QMovie::Running);
    EXPECT_FALSE(pic->isHidden());
    EXPECT_EQ(movie->currentPixmap().size(), QSize(48, 32));

    pic->ShowWindow(0);
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
    EXPECT_TRUE(pic->isHidden());
    const int stoppedAt = movie->currentFrameNumber();
    QTest::qWait(200);
    EXPECT_EQ(movie->currentFrameNumber(), stoppedAt);

    pic->ShowWindow(1);
    EXPECT_EQ(movie->state(), QMovie::Running);
    EXPECT_LE(movie->currentFrameNumber(), 1);   // from its first frame again

    // A file that cannot be read: still 1, and nothing plays.
    EXPECT_EQ(pic->Load(L"missing.gif", 0), 1);
    EXPECT_FALSE(movie->isValid());
    EXPECT_NE(movie->state(), QMovie::Running);
    EXPECT_EQ(pic->SetSkin(), 0);
    EXPECT_EQ(pic->Draw(), 0);
    iface.reset();
}
