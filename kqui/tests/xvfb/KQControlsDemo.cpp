// Screenshot of every control in its states on a real X server, with a small drawn skin,
// for the developer to look at (kqui_demo_controls.png in the scratch folder).
#define KQ_TEST_REAL_DISPLAY 1

#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "../KQDialogTestSupport.h"
#include "CKQQTButton.h"
#include "CKQQTCheckBox.h"
#include "CKQQTComboBox.h"
#include "CKQQTDateTimeCtrl.h"
#include "CKQQTEditCtrl.h"
#include "CKQQTListBox.h"
#include "CKQQTProgressCtrl.h"
#include "CKQQTRadioBox.h"
#include "CKQQTStatic.h"
#include "KQSkinStyles.h"

namespace {

// Folder for the generated skin images. It ends in a slash because file names are appended
// directly, and it must be set before any image helper runs.
QString g_dir;

// Writes the image into g_dir but returns the bare file name: the style tables hold names relative
// to the folder given to KQ_SetSkinPath.
std::wstring saveImage(const QString& name, const QImage& img)
{
    img.save(g_dir + name, "png");
    return name.toStdWString();
}

// A rounded button face of one colour with a darker edge.
std::wstring buttonFace(const QString& name, QColor c)
{
    // The same 100 by 28 size as the button rectangles in row 1.
    QImage img(100, 28, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(c.darker(140));
    p.setBrush(c);
    // The half pixel offset centres the one pixel pen on whole pixels, so the edge covers columns
    // 0 to 99 and stays sharp on its straight parts.
    p.drawRoundedRect(QRectF(0.5, 0.5, 99, 27), 4, 4);
    p.end();
    return saveImage(name, img);
}

// A check box image: a square at the left, ticked when checked, the rest transparent.
std::wstring checkImage(const QString& name, bool checked, QColor edge)
{
    // As large as the check boxes of row 2 (110 by 22). The box ends near x = 18, which leaves the
    // transparent remainder for the label.
    QImage img(110, 22, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 3.5, 14, 14));
    if (checked) {
        p.setPen(QPen(edge, 2.5));
        // The tick is two strokes that meet at (9, 15).
        p.drawLine(QPointF(6, 11), QPointF(9, 15));
        p.drawLine(QPointF(9, 15), QPointF(15, 6));
    }
    p.end();
    return saveImage(name, img);
}

// Draws only the round mark, 18 by 18, smaller than the radio boxes that use it; the area for the
// label is not part of the image.
std::wstring radioImage(const QString& name, bool checked, QColor edge)
{
    QImage img(18, 18, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    if (checked) {
        p.setBrush(edge);
        p.setPen(Qt::NoPen);
        // Ring and dot share the centre (9, 9): 1.5 + 15 / 2 and 5 + 8 / 2. With the pen off, the
        // dot is exactly 8 pixels across.
        p.drawEllipse(QRectF(5, 5, 8, 8));
    }
    p.end();
    return saveImage(name, img);
}

// Stacks four pictures of the combo box in one 88 by 88 image, one every 22 pixels. The rectangles
// in ks cut them out again, so a change to the layout here must be repeated there.
std::wstring comboImage()
{
    QImage img(88, 88, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QColor bands[] = {QColor(250, 250, 252), QColor(235, 242, 255), QColor(220, 232, 250), QColor(220, 232, 250)};
    for (int b = 0; b < 4; ++b) {
        // The first band is 21 pixels high, matching the "0,0,88,21" entries of the style; row 21
        // stays transparent.
        QRect r(0, b * 22, 88, b == 0 ? 21 : 22);
        p.fillRect(r, bands[b]);
        p.setPen(QColor(150, 160, 180));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setBrush(QColor(80, 90, 110));
        // The arrow's centre line lies 11 pixels from the right edge, at x = 77, so it spans 73 to
        // 81.
        const int cx = 88 - 11, cy = r.center().y();
        QPolygon arrow;
        arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        p.drawPolygon(arrow);
    }
    p.end();
    return saveImage("combo.png", img);
}

TEST(KQXvfb, DemoScreenshotOfTheControls)
{
    kqTestApp();
    g_dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/xvfb_controls/Skin/";
    // QImage::save does not create folders, so the path has to exist before the first image is
    // written.
    QDir().mkpath(g_dir);
    // Set before any control gets its skin, since the styles name files without a folder.
    KQ_SetSkinPath(QStringToWide(g_dir).c_str());

    QWidget top;
    top.setWindowTitle("controls");
    top.setAutoFillBackground(true);
    QPalette pal = top.palette();
    // This colour shows wherever the skin images are transparent, such as around the rounded
    // button corners.
    pal.setColor(QPalette::Window, QColor(0xF2, 0xF4, 0xF7));
    top.setPalette(pal);
    top.setGeometry(50, 50, 640, 500);

    // Row 1: buttons normal, hover, pressed, disabled.
    ImageButtonStyle bs;
    // Slots run normal, hover, pressed, disabled.
    bs[0] = buttonFace("btn_n.png", QColor(0x3A, 0x7B, 0xD5));
    bs[1] = buttonFace("btn_h.png", QColor(0x5A, 0x9B, 0xF0));
    bs[2] = buttonFace("btn_p.png", QColor(0x2A, 0x5B, 0xA5));
    bs[3] = buttonFace("btn_d.png", QColor(0xC8, 0xCC, 0xD2));
    const wchar_t* btnTexts[] = {L"Normal", L"Hover", L"Pressed", L"Disabled"};
    // The state numbers do not follow the skin slots: hover is 0 and pressed is 1, while normal is
    // 2. The fourth button also gets the normal state and is disabled through EnableWindow.
    const int btnStates[] = {2, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        CKQButton* b = KQ_CreateButton(nullptr);
        // Buttons are 100 wide with a step of 115, which leaves gaps of 15; the fourth spans 365
        // to 465. The pixel check at the end relies on these numbers.
        b->Create(btnTexts[i], KQ_WS_VISIBLE, tagRECT{20 + i * 115, 20, 120 + i * 115, 48}, &top, 100 + i);
        b->SetSkin(&bs);
        b->SetTextColor(0x00FFFFFF);
        // The state is forced directly here, so this row needs no mouse events, unlike rows 5 and
        // 6.
        static_cast<CKQQTButton*>(b)->SetBtnState(btnStates[i]);
        if (i == 3) b->EnableWindow(0);
    }

    // Row 2: check boxes and radio boxes.
    const QColor edge(0x3A, 0x7B, 0xD5), grey(0xA0, 0xA4, 0xAA);
    ImageCheckBox cs;
    // Slots 0 to 2 are checked (normal, hover, pressed), 3 to 5 unchecked in the same order, then
    // 6 is checked and disabled, 7 unchecked and disabled. The radio style below uses the same
    // order.
    cs[0] = checkImage("chk_cn.png", true, edge);
    cs[1] = checkImage("chk_ch.png", true, edge.lighter(120));
    cs[2] = checkImage("chk_cp.png", true, edge.darker(130));
    cs[3] = checkImage("chk_un.png", false, edge);
    cs[4] = checkImage("chk_uh.png", false, edge.lighter(120));
    cs[5] = checkImage("chk_up.png", false, edge.darker(130));
    cs[6] = checkImage("chk_cd.png", true, grey);
    cs[7] = checkImage("chk_ud.png", false, grey);
    const char* chkTexts[] = {"Unchecked", "Checked", "Disabled"};
    for (int i = 0; i < 3; ++i) {
        CKQCheckBox* c = KQ_CreateCheckBox(nullptr);
        c->Create(chkTexts[i], 0, tagRECT{20 + i * 115, 65, 130 + i * 115, 87}, &top, 200 + i);
        c->SetSkin(&cs);
        // Both "Checked" and "Disabled" are ticked, so this row shows the checked disabled image;
        // the unchecked one appears in row 5.
        c->SetCheck(i >= 1);
        if (i == 2) c->EnableWindow(0);
    }
    ImageRadioBox rs;
    rs[0] = radioImage("rad_cn.png", true, edge);
    rs[1] = radioImage("rad_ch.png", true, edge.lighter(120));
    rs[2] = radioImage("rad_cp.png", true, edge.darker(130));
    rs[3] = radioImage("rad_un.png", false, edge);
    rs[4] = radioImage("rad_uh.png", false, edge.lighter(120));
    rs[5] = radioImage("rad_up.png", false, edge.darker(130));
    rs[6] = radioImage("rad_cd.png", true, grey);
    rs[7] = radioImage("rad_ud.png", false, grey);
    const wchar_t* radTexts[] = {L"Off", L"On"};
    for (int i = 0; i < 2; ++i) {
        CKQRadioBox* r = KQ_CreateRadioBox(nullptr);
        r->Create(radTexts[i], KQ_WS_VISIBLE, tagRECT{370 + i * 90, 65, 450 + i * 90, 87}, &top, 300 + i);
        r->SetSkin(&rs);
        r->SetTextAlign(0);
        r->SetCheck(i);
    }

    // Row 3: edits, combo box, date and time.
    CKQEditCtrl* e = KQ_CreateEditCtrl(nullptr);
    e->Create(KQ_WS_VISIBLE, tagRECT{20, 105, 160, 127}, &top, 400, false);
    e->SetWindowTextW(L"recording.mvq");
    CKQEditCtrl* pw = KQ_CreateEditCtrl(nullptr);
    pw->Create(KQ_WS_VISIBLE, tagRECT{170, 105, 290, 127}, &top, 401, true);
    pw->SetWindowTextW(L"secret");
    CKQComboBox* cb = KQ_CreateComboBox(nullptr);
    cb->Create(KQ_WS_VISIBLE, tagRECT{300, 105, 420, 127}, &top, 402);
    ImageComboBoxStyle ks;
    ks[0] = comboImage();
    // Each entry is x, y, width, height within the combo image. "0,66,88,22" is the bottom band,
    // as 66 + 22 = 88. Entries 1 and 2 share the top band.
    ks[1] = L"0,0,88,21";
    ks[2] = L"0,0,88,21";
    ks[3] = L"0,66,88,22";
    ks[4] = L"0,44,88,22";
    ks[5] = L"0,22,88,22";
    cb->SetSkin(&ks);
    cb->AddString(L"MP4");
    cb->AddString(L"AVI");
    // The braces zero the fields not set below. The date and the time control are both fed from
    // this one value, 7 March 2019, 09:05.
    _KQ_SYSTEMTIME st{};
    st.wYear = 2019;
    st.wMonth = 3;
    st.wDay = 7;
    st.wHour = 9;
    st.wMinute = 5;
    // The second argument picks the kind of control: 1 for the one given a date, 0 for the one
    // given a time.
    CKQDateTimeCtrl* d = KQ_CreateDateTimeCtrl(nullptr, 1);
    d->Create(0, tagRECT{430, 105, 530, 127}, &top, 403);
    d->SetDate(&st);
    CKQDateTimeCtrl* t = KQ_CreateDateTimeCtrl(nullptr, 0);
    t->Create(0, tagRECT{540, 105, 620, 127}, &top, 404);
    t->SetTime(&st);

    // Row 4: static text, picture, progress bar; list box and group box.
    CKQStatic* s = KQ_CreateStatic(nullptr);
    s->Create(L"Static text, bold, blue", KQ_WS_VISIBLE, tagRECT{20, 145, 200, 165}, &top, 500);
    s->SetTextBold(1);
    // Red is the lowest byte, so 0x00D57B3A is (3A, 7B, D5), the same blue as the normal button
    // face.
    s->SetTextColor(0x00D57B3A);
    CKQPictureCtrl* pic = KQ_CreatePictureCtrl(nullptr);
    pic->Create(L"Picture", 0, tagRECT{210, 140, 330, 170}, &top, 501);
    pic->SetImage(buttonFace("pic.png", QColor(0xE0, 0xA0, 0x40)).c_str());
    CKQProgressCtrl* pr = KQ_CreateProgressCtrl(nullptr);
    pr->Create(KQ_WS_VISIBLE, tagRECT{340, 145, 620, 165}, &top, 502);
    // One flat colour, so the bar looks the same whether the 8 by 8 image is stretched or tiled.
    QImage chunk(8, 8, QImage::Format_ARGB32);
    chunk.fill(QColor(0x4C, 0xAF, 0x50));
    QImage back(8, 8, QImage::Format_ARGB32);
    back.fill(QColor(0xE8, 0xEA, 0xED));
    ImageProgressCtrlStyle ps;
    ps[0] = saveImage("progress_active.png", chunk);
    ps[1] = saveImage("progress_back.png", back);
    pr->SetSkin(&ps);
    pr->SetRange(0, 100);
    pr->SetPos(42);
    CKQListBox* lb = KQ_CreateListBox(nullptr);
    lb->Create(KQ_WS_VISIBLE, tagRECT{20, 185, 200, 340}, &top, 503);
    lb->AddString(L"first.mvq");
    lb->AddString(L"second.avi");
    lb->AddString(L"third.flv");
    lb->SetCurSel(1);
    CKQGroupBox* gb = KQ_CreateGroupBox(nullptr);
    gb->Create(L"Group box", KQ_WS_VISIBLE, tagRECT{210, 185, 620, 340}, &top, 504);

    // Rows 5 to 7: the states the rows above leave out, reached by the mouse events that
    // lead to them (enter: hover; press without release: pressed).
    auto hoverOf = [](QWidget* w) {
        // A made-up enter event, so the real pointer need not move. The point (3, 3) lies inside
        // every control of these rows.
        QEnterEvent ev(QPointF(3, 3), QPointF(3, 3), QPointF(w->mapToGlobal(QPoint(3, 3))));
        QCoreApplication::sendEvent(w, &ev);
    };
    auto pressOf = [](QWidget* w) {
        // No release is ever sent, which is what keeps the control in its pressed state until the
        // picture is taken.
        QMouseEvent ev(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(w->mapToGlobal(QPoint(3, 3))),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ev);
    };
    // One control of rows 5 and 6. The disabled state is applied when the control is created;
    // hover and pressed have to wait until the window is shown.
    struct StateCase {
        const char* text;
        int checked;
        int how;   // 0 normal, 1 hover, 2 pressed, 3 disabled
    };
    const StateCase checkStates[] = {{"Off hover", 0, 1}, {"Off pressed", 0, 2}, {"On hover", 1, 1},
                                     {"On pressed", 1, 2}, {"Off disabled", 0, 3}};
    // Filled in the order of checkStates, because the later loops use one index for both. It keeps
    // the concrete type, through which GetState is read.
    std::vector<CKQQTCheckBox*> stateChecks;
    for (int i = 0; i < 5; ++i) {
        CKQCheckBox* c = KQ_CreateCheckBox(nullptr);
        // Five boxes 118 wide with a step of 122; the last ends at 138 + 4 * 122 = 626, inside the
        // 640 wide window.
        c->Create(checkStates[i].text, 0, tagRECT{20 + i * 122, 360, 138 + i * 122, 382}, &top, 600 + i);
        c->SetSkin(&cs);
        c->SetCheck(checkStates[i].checked);
        if (checkStates[i].how == 3) c->EnableWindow(0);
        stateChecks.push_back(static_cast<CKQQTCheckBox*>(c));
    }
    const StateCase radioStates[] = {{"Off hover", 0, 1}, {"Off pressed", 0, 2}, {"On hover", 1, 1},
                                     {"On pressed", 1, 2}, {"Off disabled", 0, 3}, {"On disabled", 1, 3}};
    std::vector<CKQQTRadioBox*> stateRadios;
    for (int i = 0; i < 6; ++i) {
        CKQRadioBox* r = KQ_CreateRadioBox(nullptr);
        // The shared table holds narrow text, as the check boxes take it; the radio boxes want
        // wide text. The named string keeps the pointer from c_str valid through Create.
        const std::wstring text = QString::fromUtf8(radioStates[i].text).toStdWString();
        r->Create(text.c_str(), KQ_WS_VISIBLE, tagRECT{20 + i * 100, 395, 115 + i * 100, 417}, &top, 700 + i);
        r->SetSkin(&rs);
        r->SetTextAlign(0);
        r->SetCheck(radioStates[i].checked);
        r->EnableAnimation(0);   // the hover dip would fade the image mid-shot
        if (radioStates[i].how == 3) r->SetEnabled(0);
        stateRadios.push_back(static_cast<CKQQTRadioBox*>(r));
    }
    // Read-only and disabled edits, a disabled combo box, bars at 0 and 100 per cent.
    CKQEditCtrl* ro = KQ_CreateEditCtrl(nullptr);
    ro->Create(KQ_WS_VISIBLE, tagRECT{20, 430, 160, 452}, &top, 800, false);
    ro->SetWindowTextW(L"read-only");
    ro->SetReadOnly(1);
    CKQEditCtrl* off = KQ_CreateEditCtrl(nullptr);
    off->Create(KQ_WS_VISIBLE, tagRECT{170, 430, 290, 452}, &top, 801, false);
    off->SetWindowTextW(L"disabled");
    off->EnableWindow(0);
    CKQComboBox* cbOff = KQ_CreateComboBox(nullptr);
    cbOff->Create(KQ_WS_VISIBLE, tagRECT{300, 430, 420, 452}, &top, 802);
    cbOff->SetSkin(&ks);
    cbOff->AddString(L"Disabled");
    cbOff->EnableWindow(0);
    // The two ends of the range, where the bar is empty or full; the bar in row 4 stands at 42.
    const int ends[] = {0, 100};
    for (int i = 0; i < 2; ++i) {
        CKQProgressCtrl* bar = KQ_CreateProgressCtrl(nullptr);
        bar->Create(KQ_WS_VISIBLE, tagRECT{430 + i * 97, 432, 520 + i * 97, 450}, &top, 803 + i);
        bar->SetSkin(&ps);
        bar->SetRange(0, 100);
        bar->SetPos(ends[i]);
    }

    top.show();
    // The events below carry global positions from mapToGlobal, which depend on where the window
    // ends up, so they are sent after it is visible.
    ASSERT_TRUE(kqWaitFor([&] { return top.isVisible(); }));
    for (size_t i = 0; i < stateChecks.size(); ++i) {
        if (checkStates[i].how == 1) hoverOf(stateChecks[i]);
        if (checkStates[i].how == 2) pressOf(stateChecks[i]);
    }
    for (size_t i = 0; i < stateRadios.size(); ++i) {
        if (radioStates[i].how == 1) hoverOf(stateRadios[i]);
        if (radioStates[i].how == 2) pressOf(stateRadios[i]);
    }
    // The condition never holds, so this waits out its whole limit to let the window settle. The
    // result is ignored on purpose.
    kqWaitFor([] { return false; }, 300);
    for (size_t i = 0; i < stateChecks.size(); ++i) {
        // Normal and disabled entries are skipped, as no event was sent to them. The check comes
        // before the picture, and a failure names the control by its label.
        if (checkStates[i].how == 1 || checkStates[i].how == 2) {
            EXPECT_EQ(stateChecks[i]->GetState(),
                      checkStates[i].how == 1 ? CKQQTCheckBox::STATE_HOVER : CKQQTCheckBox::STATE_PRESSED)
                << checkStates[i].text;
        }
    }
    for (size_t i = 0; i < stateRadios.size(); ++i) {
        if (radioStates[i].how == 1 || radioStates[i].how == 2) {
            EXPECT_EQ(stateRadios[i]->GetState(),
                      radioStates[i].how == 1 ? CKQQTRadioBox::STATE_HOVER : CKQQTRadioBox::STATE_PRESSED)
                << radioStates[i].text;
        }
    }
    // grab paints the window and its children into a pixmap instead of copying the screen, so
    // another window lying on top does not spoil the picture.
    QPixmap shot = top.grab();
    // Saved beside the xvfb_controls folder, not among the generated skin images.
    const QString out = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_controls.png";
    ASSERT_TRUE(shot.save(out, "png"));
    // The pixel checks use widget coordinates, which match the image only at a device pixel ratio
    // of 1.
    QImage img = shot.toImage();
    // The normal button's face and the disabled one's where the skin puts them.
    EXPECT_EQ(img.pixelColor(30, 24).rgb(), QColor(0x3A, 0x7B, 0xD5).rgb());
    // 20 + 3 * 115 + 10 = 375, which is 10 pixels into the fourth button and 4 below its top,
    // inside the darker edge. The first check uses the same spot of the first button.
    EXPECT_EQ(img.pixelColor(20 + 3 * 115 + 10, 24).rgb(), QColor(0xC8, 0xCC, 0xD2).rgb());
}

}  // namespace
