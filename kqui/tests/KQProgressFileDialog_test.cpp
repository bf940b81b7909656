// The progress dialog's sink (label placement, closing by user message 2) and the file
// and folder chooser (bounded path, remembered folder, cancel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMovie>
#include <QTimer>

#include "CProgressDlgEventImp.h"
#include "KQDialogTestSupport.h"

namespace {

TEST(KQProgressDialog, LabelPlacementAndClosingMessage)
{
    kqTestApp();
    QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/progress/Skin/";
    QDir().mkpath(dir);
    ASSERT_TRUE(kqWriteSolidPng(dir + "wait.png", 32, 32, QColor(0, 128, 255)));
    KQ_SetSkinPath(QStringToWide(dir).c_str());

    CProgressDlgEventImp sink(L"wait.png", 32, 32);
    CKQDialog* dlg = KQ_CreateDialog(&sink, nullptr, 0);
    sink.SetDialog(dlg);
    int* ids = sink.GetThisMessageIDs();
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], -1);

    EXPECT_EQ(dlg->Create(L"", nullptr), 1);   // modeless: nothing is built
    EXPECT_EQ(sink.GetLabel(), nullptr);

    QWidget* w = static_cast<QWidget*>(dlg->GetUIWnd());
    QTimer::singleShot(0, w, [&] {
        KQ_PostMessage(w, 1, nullptr);   // id 1: nothing
        QTimer::singleShot(20, w, [&] {
            EXPECT_TRUE(w->isVisible());
            KQ_PostMessage(w, 2, nullptr);   // id 2 closes
        });
    });
    EXPECT_EQ(dlg->DoModalDlg(), 2);
    ASSERT_NE(sink.GetLabel(), nullptr);
    EXPECT_EQ(sink.GetLabel()->geometry(), QRect(34, 34, 32, 32));
    EXPECT_EQ(sink.GetLabel()->parentWidget(), w);
    EXPECT_EQ(w->size(), QSize(100, 100));
    ASSERT_NE(sink.GetMovie(), nullptr);
    EXPECT_TRUE(sink.GetMovie()->isValid());

    // A second run keeps the label and the movie.
    QLabel* label = sink.GetLabel();
    QTimer::singleShot(0, w, [&] { KQ_SendMessage(w, 2, nullptr); });
    EXPECT_EQ(dlg->DoModalDlg(), 2);
    EXPECT_EQ(sink.GetLabel(), label);
    KQ_DestroyDialog(dlg);
    EXPECT_EQ(sink.GetLabel(), nullptr);   // the label went with its dialog

    // The same sink on a new dialog builds a new label there, keeping the movie.
    QMovie* movie = sink.GetMovie();
    CKQDialog* again = KQ_CreateDialog(&sink, nullptr, 0);
    sink.SetDialog(again);
    QWidget* w2 = static_cast<QWidget*>(again->GetUIWnd());
    QTimer::singleShot(0, w2, [&] { again->MFCCancel(); });
    EXPECT_EQ(again->DoModalDlg(), 2);
    ASSERT_NE(sink.GetLabel(), nullptr);
    EXPECT_EQ(sink.GetLabel()->parentWidget(), w2);
    EXPECT_EQ(sink.GetLabel()->geometry(), QRect(34, 34, 32, 32));
    EXPECT_EQ(sink.GetMovie(), movie);
    KQ_DestroyDialog(again);

    // A wide animation is not clipped or refused; a missing file leaves the label empty.
    CProgressDlgEventImp wide(L"missing.gif", 120, 20);
    CKQDialog* d2 = KQ_CreateDialog(&wide, nullptr, 0);
    wide.SetDialog(d2);
    QTimer::singleShot(0, [&] { d2->MFCCancel(); });
    EXPECT_EQ(d2->DoModalDlg(), 2);
    ASSERT_NE(wide.GetLabel(), nullptr);
    EXPECT_EQ(wide.GetLabel()->geometry(), QRect(-10, 40, 120, 20));
    EXPECT_FALSE(wide.GetMovie()->isValid());
    KQ_DestroyDialog(d2);
}

QFileDialog* activeFileDialog() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

// Runs the chooser while `answer` handles the dialog once it shows.
template <class F>
int runChooser(wchar_t* buf, int size, int mode, F answer, const wchar_t* filter = nullptr)
{
    QTimer::singleShot(0, [answer] {
        ASSERT_TRUE(kqWaitFor([] { return activeFileDialog() != nullptr; }));
        answer(activeFileDialog());
    });
    return KQ_ShowFileDialog(0, buf, size, mode, 0, 0, 0, 0, filter, nullptr);
}

TEST(KQFileDialog, ChosenPathIsBoundedAndRemembered)
{
    kqTestApp();
    const QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/chooser \xE4\xB8\xAD";
    QDir().mkpath(dir + "/sub");
    const QString file = dir + "/b.avi";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // The first call starts in the application's folder.
    QString startDir;
    wchar_t buf[512];
    std::fill(std::begin(buf), std::end(buf), L'#');
    int rc = runChooser(buf, 512, 1, [&](QFileDialog* fd) {
        startDir = fd->directory().absolutePath();
        fd->reject();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(buf[0], L'#');   // cancel leaves the buffer untouched
    EXPECT_EQ(startDir, QCoreApplication::applicationDirPath());

    rc = runChooser(buf, 512, 1, [&](QFileDialog* fd) {
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(fd->testOption(QFileDialog::ReadOnly));
        fd->setDirectory(dir);
        fd->selectFile(file);
        QMetaObject::invokeMethod(fd, "accept");
    }, L"Video (*.avi *.mvq)");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(QString::fromWCharArray(buf), file);

    // Next time the chooser opens where the last choice was.
    rc = runChooser(buf, 512, 1, [&](QFileDialog* fd) {
        startDir = fd->directory().absolutePath();
        fd->reject();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(startDir.startsWith(dir)) << startDir.toStdString();

    // A buffer too small for the whole path gets nothing.
    wchar_t small[8];
    std::fill(std::begin(small), std::end(small), L'#');
    rc = runChooser(small, 8, 1, [&](QFileDialog* fd) {
        fd->setDirectory(dir);
        fd->selectFile(file);
        QMetaObject::invokeMethod(fd, "accept");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(small[0], L'#');
    EXPECT_EQ(runChooser(nullptr, 0, 1, [&](QFileDialog* fd) { fd->reject(); }), 0);

    // Folder mode.
    rc = runChooser(buf, 512, 0, [&](QFileDialog* fd) {
        EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(fd->testOption(QFileDialog::ShowDirsOnly));
        fd->setDirectory(dir);
        fd->selectFile(dir + "/sub");
        QMetaObject::invokeMethod(fd, "accept");
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(QString::fromWCharArray(buf), dir + "/sub");
}

}  // namespace
