// Screenshot of the camera scene widgets on a real X server (kqui_demo_scenes.png in the
// scratch folder): the horizontal scene with its marker half way, the side view and the
// ground-coverage side view, with a small drawn skin.
#define KQ_TEST_REAL_DISPLAY 1

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QMouseEvent>

#include "../KQDialogTestSupport.h"
#include "KQEntry.h"
#include "KQScenes.h"
#include "scene/CKQQTHorizontalScene.h"
#include "scene/CKQQTVerticalScene.h"
#include "scene/CKQQTVerticalSceneC.h"

namespace {

// A handle: a rounded bar with a grip line across it.
void SaveHandle(const QString& path, int w, int h, const QColor& c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(QPen(c.darker(150), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    p.setPen(QPen(Qt::white, 2));
    if (w < h)
        p.drawLine(3, h / 2, w - 3, h / 2);
    else
        p.drawLine(w / 2, 3, w / 2, h - 3);
    p.end();
    img.save(path, "png");
}

// A standing figure 40 x 238: head and body.
void SaveFigure(const QString& path)
{
    QImage img(40, 238, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 200, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(9, 0, 22, 28));
    p.drawRoundedRect(QRectF(4, 30, 32, 100), 8, 8);
    p.drawRect(QRectF(6, 130, 11, 108));
    p.drawRect(QRectF(23, 130, 11, 108));
    p.end();
    img.save(path, "png");
}

void SaveCamera(const QString& path)
{
    QImage img(34, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(QColor(40, 40, 48));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(2, 3, 24, 14);
    p.drawPolygon(QPolygon({QPoint(26, 7), QPoint(33, 3), QPoint(33, 17), QPoint(26, 13)}));
    p.end();
    img.save(path, "png");
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST(KQXvfb, DemoScreenshotOfTheScenes)
{
    kqTestApp();
    const QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/sceneskin_demo/";
    QDir().mkpath(dir);
    SaveHandle(dir + "v_n.png", 18, 45, QColor(90, 170, 90));
    SaveHandle(dir + "v_f.png", 18, 45, QColor(120, 200, 120));
    SaveHandle(dir + "v_p.png", 18, 45, QColor(60, 130, 60));
    SaveHandle(dir + "h_n.png", 45, 18, QColor(70, 130, 220));
    SaveHandle(dir + "h_f.png", 45, 18, QColor(100, 160, 240));
    SaveHandle(dir + "h_p.png", 45, 18, QColor(50, 100, 180));
    SaveHandle(dir + "marker.png", 45, 18, QColor(230, 230, 230));
    SaveHandle(dir + "marker_held.png", 45, 18, QColor(230, 60, 60));
    SaveFigure(dir + "figure.png");
    SaveCamera(dir + "camera.png");
    KQ_SetSkinPath(dir.toStdWString().c_str());

    QWidget top;
    top.setWindowTitle("scenes");
    top.resize(1280, 480);
    top.setStyleSheet("background: rgb(60, 64, 72);");

    std::unique_ptr<CKQHorizontalScene> horizontal(KQ_CreateHorizontalScene());
    ImageHorizontalStyle hs;
    hs[0] = L"camera.png";
    hs[1] = L"marker.png";
    hs[2] = L"marker_held.png";
    horizontal->SetSkin(&hs);
    horizontal->Create(L"top view", KQ_WS_VISIBLE, tagRECT{10, 10, 609, 269}, &top, 1);
    ImageVericalStyle vs;
    const wchar_t* names[] = {L"v_n.png", L"v_f.png", L"v_p.png", L"h_n.png", L"h_f.png", L"h_p.png",
                              L"figure.png", L"figure.png", L"camera.png", L"Height (m)", L"Ground (m)", L"Side view"};
    for (int i = 0; i < 12; ++i) vs[i] = names[i];
    IKQVerticalSceneEvent sink;
    std::unique_ptr<CKQVerticalScene> vertical(KQ_CreateVerticalScene(&sink));
    vertical->SetSkin(&vs);
    vertical->Create(L"side view", KQ_WS_VISIBLE, tagRECT{620, 10, 1269, 469}, &top, 2);
    IKQVerticalSceneCEvent sinkC;
    std::unique_ptr<CKQVerticalSceneC> verticalC(KQ_CreateVerticalSceneC(&sinkC));
    vs[11] = L"Coverage";
    verticalC->SetSkin(&vs);
    verticalC->Create(L"coverage", KQ_WS_VISIBLE, tagRECT{10, 280, 609, 469}, &top, 3);

    top.show();
    ASSERT_TRUE(kqWaitFor([&] { return top.isVisible(); }));
    kqWaitFor([] { return false; }, 300);
    // Marker dragged from the middle to three quarters of the wedge.
    auto* h = dynamic_cast<CKQQTHorizontalScene*>(horizontal.get());
    SendMouse(h, QEvent::MouseButtonPress, QPoint(300, 260 - 25), Qt::LeftButton);
    SendMouse(h, QEvent::MouseMove, QPoint(430, 260 - 25), Qt::LeftButton);
    SendMouse(h, QEvent::MouseButtonRelease, QPoint(430, 260 - 25), Qt::NoButton);
    kqWaitFor([] { return false; }, 300);
    const QPixmap shot = top.grab();
    const QString out = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_scenes.png";
    ASSERT_TRUE(shot.save(out, "png"));
    EXPECT_EQ(h->LastDrawn().markerWidthText, "5.1");
    // The side view's background and the covered area's fill where the layout puts them.
    auto* v = dynamic_cast<CKQQTVerticalScene*>(vertical.get());
    const QImage img = shot.toImage();
    const QPoint viewPos = v->View()->mapTo(&top, v->View()->mapFromScene(QPointF(300, 30)));
    EXPECT_EQ(img.pixelColor(viewPos), QColor(105, 113, 127));
    horizontal.reset();
    vertical.reset();
    verticalC.reset();
}
