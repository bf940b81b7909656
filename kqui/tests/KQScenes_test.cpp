// Camera scene widgets: the drawn geometry for given heights, angles and distances, the
// values reported after each handle is dragged (QTest on the graphics view), and the
// degenerate values that would divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTest>

#include "KQEntry.h"
#include "KQScenes.h"
#include "KQTestApp.h"
#include "scene/CKQQTHorizontalScene.h"
#include "scene/CKQQTSceneItems.h"
#include "scene/CKQQTSimulationScene.h"
#include "scene/CKQQTVerticalScene.h"
#include "scene/CKQQTVerticalSceneC.h"

namespace {

constexpr double kPi = 3.1415926535;

// Synthetic skin: vertical handles 18 x 45, horizontal handles 45 x 18 (each state its own
// colour), a figure 40 x 238, a camera icon and two markers. One folder per process: the
// test cases run in parallel processes.
QString MakeSceneSkin()
{
    kqTestApp();
    static const QString dir = [] {
        const QString d = QString(REMUXEL_SCRATCH_DIR) + "/sceneskin" + QString::number(QCoreApplication::applicationPid()) + "/";
        QDir().mkpath(d);
        kqWriteSolidPng(d + "v_n.png", 18, 45, QColor(0, 200, 0));
        kqWriteSolidPng(d + "v_f.png", 18, 45, QColor(200, 200, 0));
        kqWriteSolidPng(d + "v_p.png", 18, 45, QColor(200, 0, 200));
        kqWriteSolidPng(d + "h_n.png", 45, 18, QColor(0, 120, 255));
        kqWriteSolidPng(d + "h_f.png", 45, 18, QColor(0, 220, 255));
        kqWriteSolidPng(d + "h_p.png", 45, 18, QColor(255, 120, 0));
        kqWriteSolidPng(d + "figure.png", 40, 238, QColor(250, 250, 250));
        kqWriteSolidPng(d + "camera.png", 30, 16, QColor(30, 30, 30));
        kqWriteSolidPng(d + "marker.png", 45, 18, QColor(255, 255, 255));
        kqWriteSolidPng(d + "marker_held.png", 45, 18, QColor(255, 0, 0));
        return d;
    }();
    KQ_SetSkinPath(dir.toStdWString().c_str());
    return dir;
}

ImageVericalStyle VerticalSkin()
{
    ImageVericalStyle s;
    s[0] = L"v_n.png";
    s[1] = L"v_f.png";
    s[2] = L"v_p.png";
    s[3] = L"h_n.png";
    s[4] = L"h_f.png";
    s[5] = L"h_p.png";
    s[6] = L"figure.png";
    s[7] = L"figure.png";
    s[8] = L"camera.png";
    s[9] = L"Height (m)";
    s[10] = L"Ground (m)";
    s[11] = L"Side";
    return s;
}

struct Report {
    std::string name;
    std::vector<double> v;
};

template <class Base>
class CRecordingSceneSink : public Base {
public:
    std::vector<Report> calls;
    void OnDistanceChanged(int which, double m) override { calls.push_back({"distance", {double(which), m}}); }
    void OnRatioChanged(double a, double n, double f, double a2) override { calls.push_back({"ratio", {a, n, f, a2}}); }
    void OnTiltChanged(double t, double h) override { calls.push_back({"tilt", {t, h}}); }
    void OnViewAngleChanged(double d) override { calls.push_back({"angle", {d}}); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (const Report& r : calls) n.push_back(r.name);
        return n;
    }
    bool AllFinite() const
    {
        for (const Report& r : calls)
            for (double d : r.v)
                if (!std::isfinite(d)) return false;
        return true;
    }
};
using CVerticalSink = CRecordingSceneSink<IKQVerticalSceneEvent>;
using CVerticalCSink = CRecordingSceneSink<IKQVerticalSceneCEvent>;

// Press on the handle's centre, one move to the target scene point, release.
void DragHandle(QGraphicsView* view, CKQQTVSliderItem* handle, QPointF toScene)
{
    QWidget* vp = view->viewport();
    const QPoint from = view->mapFromScene(handle->sceneBoundingRect().center());
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(vp, view->mapFromScene(toScene));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, view->mapFromScene(toScene));
}

// Angle in degrees at the camera (0, H) between the rays to (a, ya) and (b, yb), metres.
double AngleAtCamera(double H, double a, double ya, double b, double yb)
{
    const double ax = a, ay = ya - H, bx = b, by = yb - H;
    return std::acos((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by))) * 180 / kPi;
}

QString Text(QGraphicsTextItem* item) { return item->toPlainText(); }

// A 620 x 440 side view: scene 610 x 430, pole at x 40, ground at y 410, plot 530 x 390.
template <class Scene, class Sink>
std::unique_ptr<Scene> MakeSideView(Sink* pSink)
{
    MakeSceneSkin();
    std::unique_ptr<Scene> scene(new Scene(pSink));
    ImageVericalStyle skin = VerticalSkin();
    EXPECT_EQ(scene->SetSkin(&skin), 1);
    tagRECT rc{0, 0, 619, 439};
    EXPECT_EQ(scene->Create(L"side", KQ_WS_VISIBLE, rc, nullptr, 3), 1);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(scene.get()));
    EXPECT_EQ(scene->PlotW(), 530);
    EXPECT_EQ(scene->PlotH(), 390);
    EXPECT_EQ(scene->GroundY(), 410);
    return scene;
}

void ExpectNear(QPointF got, QPointF want, const char* what)
{
    EXPECT_NEAR(got.x(), want.x(), 1.0) << what;
    EXPECT_NEAR(got.y(), want.y(), 1.0) << what;
}

}  // namespace

// ------------------------------------------------------------------ interface and Create

TEST(KQScenes, CreateAndMoveWindowTakeInclusiveRectangles)
{
    MakeSceneSkin();
    CVerticalSink vs;
    CVerticalCSink cs;
    std::unique_ptr<CKQQTHorizontalScene> h(new CKQQTHorizontalScene());
    std::unique_ptr<CKQQTVerticalScene> v(new CKQQTVerticalScene(&vs));
    std::unique_ptr<CKQQTVerticalSceneC> c(new CKQQTVerticalSceneC(&cs));
    std::unique_ptr<CKQQTSimulationScene> s(new CKQQTSimulationScene());
    struct Case {
        QWidget* w;
        CKQHorizontalScene* h;
        CKQVerticalScene* v;
        CKQVerticalSceneC* c;
        CKQSimulationScene* s;
    } cases[] = {{h.get(), h.get(), nullptr, nullptr, nullptr},
                 {v.get(), nullptr, v.get(), nullptr, nullptr},
                 {c.get(), nullptr, nullptr, c.get(), nullptr},
                 {s.get(), nullptr, nullptr, nullptr, s.get()}};
    QWidget parent;
    for (const Case& k : cases) {
        tagRECT rc{10, 20, 109, 219};
        int r = k.h ? k.h->Create(L"t\u00E9", 0, rc, &parent, 1)
              : k.v ? k.v->Create(L"t\u00E9", 0, rc, &parent, 1)
              : k.c ? k.c->Create(L"t\u00E9", 0, rc, &parent, 1)
                    : k.s->Create(L"t\u00E9", 0, rc, &parent, 1);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(k.w->geometry(), QRect(10, 20, 100, 200));
        EXPECT_EQ(k.w->parentWidget(), &parent);
        EXPECT_EQ(k.w->windowTitle(), QString::fromWCharArray(L"t\u00E9"));
        EXPECT_TRUE(k.w->isHidden());   // no visible bit: hidden, and ShowWindow changes nothing
        if (k.h) k.h->ShowWindow(1);
        if (k.v) k.v->ShowWindow(1);
        if (k.c) k.c->ShowWindow(1);
        if (k.s) k.s->ShowWindow(1);
        EXPECT_TRUE(k.w->isHidden());
        tagRECT moved{5, 6, 54, 105};
        if (k.h) k.h->MoveWindow(&moved);
        if (k.v) k.v->MoveWindow(&moved);
        if (k.c) k.c->MoveWindow(&moved);
        if (k.s) k.s->MoveWindow(&moved);
        EXPECT_EQ(k.w->geometry(), QRect(5, 6, 50, 100));
    }
    // MoveWindow(x, y, w, h): exact in the simulation and horizontal scenes, nothing in the
    // side views.
    h->MoveWindow(1, 2, 30, 40);
    s->MoveWindow(1, 2, 30, 40);
    v->MoveWindow(1, 2, 30, 40);
    c->MoveWindow(1, 2, 30, 40);
    EXPECT_EQ(h->geometry(), QRect(1, 2, 30, 40));
    EXPECT_EQ(s->geometry(), QRect(1, 2, 30, 40));
    EXPECT_EQ(v->geometry(), QRect(5, 6, 50, 100));
    EXPECT_EQ(c->geometry(), QRect(5, 6, 50, 100));
    // A null skin record changes nothing in the side views and the simulation scene.
    EXPECT_EQ(v->SetSkin(nullptr), 0);
    EXPECT_EQ(c->SetSkin(nullptr), 0);
    EXPECT_EQ(s->SetSkin(nullptr), 0);
    EXPECT_EQ(v->LowerSpin(), nullptr);
    h.reset();   // children of the parent go before it
    v.reset();
    c.reset();
    s.reset();
}

// ------------------------------------------------------------------ graphics items

TEST(KQScenes, HandleClampsToItsRangeAndReportsEveryMove)
{
    const QString dir = MakeSceneSkin();
    struct Sink : IKQSliderEvent {
        std::vector<std::pair<int, double>> moves;
        void OnSliderMoved(int id, double pos) override { moves.emplace_back(id, pos); }
    } sink;
    QGraphicsScene scene(0, 0, 400, 420);
    QGraphicsView view(&scene);
    view.resize(420, 440);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* handle = new CKQQTVSliderItem(7, true);
    scene.addItem(handle);
    handle->SetEventSink(&sink);
    handle->SetDragRange(20, 300);
    handle->SetStateImage(0, "v_f.png");
    handle->SetStateImage(1, "v_p.png");
    handle->SetStateImage(4, "v_n.png");
    handle->SetStateImage(2, "h_n.png");   // slot 2 loads nothing, slot 4 still shown
    EXPECT_EQ(handle->pixmap().size(), QSize(18, 45));
    handle->setOffset(100, 150 - 22);
    auto shown = [&] { return handle->pixmap().toImage().pixelColor(5, 5); };
    EXPECT_EQ(shown(), QColor(0, 200, 0));   // normal image

    struct Case {
        double toY, reported;
    } cases[] = {{5, 20}, {400, 300}, {150, 150}};
    // Pressed image while held; after the release the normal one again.
    QWidget* vp = view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, view.mapFromScene(handle->sceneBoundingRect().center()));
    EXPECT_EQ(shown(), QColor(200, 0, 200));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, view.mapFromScene(handle->sceneBoundingRect().center()));
    EXPECT_EQ(shown(), QColor(0, 200, 0));
    for (const Case& k : cases) {
        sink.moves.clear();
        DragHandle(&view, handle, QPointF(109, k.toY));
        ASSERT_EQ(sink.moves.size(), 1u) << k.toY;
        EXPECT_EQ(sink.moves[0].first, 7);
        EXPECT_DOUBLE_EQ(sink.moves[0].second, k.reported);
        // Centred on the reported position with the focus image's size.
        EXPECT_DOUBLE_EQ(handle->offset().y(), k.reported - 22);
        EXPECT_DOUBLE_EQ(handle->offset().x(), 100);
    }

    // A horizontal handle moves along x only.
    auto* across = new CKQQTVSliderItem(8, false);
    scene.addItem(across);
    across->SetEventSink(&sink);
    across->SetDragRange(50, 250);
    across->SetStateImage(0, "h_f.png");
    across->SetStateImage(4, "h_n.png");
    across->setOffset(200 - 22, 380);
    sink.moves.clear();
    DragHandle(&view, across, QPointF(30, 10));
    ASSERT_EQ(sink.moves.size(), 1u);
    EXPECT_DOUBLE_EQ(sink.moves[0].second, 50);
    EXPECT_DOUBLE_EQ(across->offset().x(), 50 - 22);
    EXPECT_DOUBLE_EQ(across->offset().y(), 380);
}

TEST(KQScenes, FigureScalesWithItsBottomEdgeKept)
{
    MakeSceneSkin();
    CKQQTPixmapItem figure(0, true);
    figure.LoadImage("figure.png");
    ASSERT_EQ(figure.Image().height(), 238);
    struct Case {
        double h;
        int shownHeight;
        double top;
    } cases[] = {{119, 119, 181}, {238, 238, 62}, {300.7, 300, -0.7}};
    for (const Case& k : cases) {
        figure.SetBaseOffset(15, 62);
        figure.ScaleToHeight(k.h);
        EXPECT_EQ(figure.pixmap().height(), k.shownHeight) << k.h;
        EXPECT_EQ(figure.pixmap().width(), 40);
        EXPECT_NEAR(figure.offset().y(), k.top, 1e-9);
        EXPECT_DOUBLE_EQ(figure.offset().x(), 15);
    }
    figure.MoveCenterX(100);
    EXPECT_DOUBLE_EQ(figure.offset().x(), 80);
}

// ------------------------------------------------------------------ horizontal scene

TEST(KQScenes, HorizontalWedgeAndLabelsForTheDefaults)
{
    MakeSceneSkin();
    struct Case {
        int w, h;
        QPointF apex, lowerRight, upperRight;
        double middle;
    } cases[] = {
        // t = tan(12.5 deg) * (w - 80)
        {600, 300, {40, 150}, {560, 265.28}, {560, 34.72}, 300},
        {401, 201, {40, 100}, {361, 171.16}, {361, 28.84}, 200.5},
    };
    for (const Case& k : cases) {
        std::unique_ptr<CKQHorizontalScene> iface(KQ_CreateHorizontalScene());
        auto* scene = dynamic_cast<CKQQTHorizontalScene*>(iface.get());
        ASSERT_NE(scene, nullptr);
        scene->resize(k.w, k.h);
        const QImage img = scene->grab().toImage();
        const CKQQTHorizontalScene::Drawn& d = scene->LastDrawn();
        ASSERT_EQ(d.wedge.size(), 3);
        ExpectNear(d.wedge[0], k.apex, "apex");
        ExpectNear(d.wedge[1], k.lowerRight, "lower right");
        ExpectNear(d.wedge[2], k.upperRight, "upper right");
        EXPECT_NEAR(d.xMiddle, k.middle, 0.5);
        EXPECT_EQ(d.angleText, QString::fromWCharArray(L"23.15\u00B0"));
        EXPECT_EQ(d.nearWidthText, "4.05");
        EXPECT_EQ(d.farWidthText, "6.19");
        // Background outside, the two fills inside the wedge.
        EXPECT_EQ(img.pixelColor(10, 10), QColor(141, 149, 160));
        EXPECT_EQ(img.pixelColor(int(k.middle) - 40, int(k.apex.y()) + 8), QColor(127, 133, 143));
        EXPECT_EQ(img.pixelColor(int(k.lowerRight.x()) - 30, int(k.apex.y()) + 8), QColor(75, 79, 87));
    }
}

TEST(KQScenes, HorizontalMarkerDragReadsWidthAndGroundDistance)
{
    MakeSceneSkin();
    std::unique_ptr<CKQQTHorizontalScene> scene(new CKQQTHorizontalScene());
    ImageHorizontalStyle skin;
    skin[0] = L"camera.png";
    skin[1] = L"marker.png";
    skin[2] = L"marker_held.png";
    EXPECT_EQ(scene->SetSkin(&skin), 1);
    tagRECT rc{0, 0, 599, 299};
    scene->Create(L"top", KQ_WS_VISIBLE, rc, nullptr, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.get()));
    scene->grab();
    EXPECT_EQ(scene->LastDrawn().markerWidthText, "4.1");
    EXPECT_EQ(scene->LastDrawn().groundText, "7.0");

    // The grab area: 22 pixels beside the line grabs it, 23 does not.
    const int yMarker = 300 - 25;
    QTest::mousePress(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300 + 23, yMarker));
    QTest::mouseRelease(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300 + 23, yMarker));
    QTest::mousePress(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300 - 23, yMarker));
    QTest::mouseMove(scene.get(), QPoint(400, yMarker));
    EXPECT_DOUBLE_EQ(scene->MarkerX(), 300);
    QTest::mouseRelease(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, yMarker));

    struct Case {
        int x;
        double markerX;
        const char* width;
        const char* ground;
    } cases[] = {
        {560, 560, "6.2", "13.4"},   // far end: far width and far distance
        {430, 430, "5.1", "10.4"},   // half way: mean slant 12.51 m over a 7 m height
        {580, 430, "5.1", "10.4"},   // beyond the wedge: ignored
        {250, 430, "5.1", "10.4"},   // nearer than the middle: ignored
        {300, 300, "4.1", "7.0"},    // the middle: near width and near distance
    };
    double from = 300;
    for (const Case& k : cases) {
        QTest::mousePress(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(int(from) + 22, yMarker));
        QTest::mouseMove(scene.get(), QPoint(k.x, yMarker));
        scene->grab();
        EXPECT_TRUE(scene->LastDrawn().bDragging);
        QTest::mouseRelease(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(k.x, yMarker));
        EXPECT_DOUBLE_EQ(scene->MarkerX(), k.markerX) << k.x;
        scene->grab();
        EXPECT_FALSE(scene->LastDrawn().bDragging);
        EXPECT_EQ(scene->LastDrawn().markerWidthText, k.width) << k.x;
        EXPECT_EQ(scene->LastDrawn().groundText, k.ground) << k.x;
        from = k.markerX;
    }
    // A right press never grabs.
    QTest::mousePress(scene.get(), Qt::RightButton, Qt::NoModifier, QPoint(300, yMarker));
    QTest::mouseMove(scene.get(), QPoint(500, yMarker));
    EXPECT_DOUBLE_EQ(scene->MarkerX(), 300);
    QTest::mouseRelease(scene.get(), Qt::RightButton, Qt::NoModifier, QPoint(500, yMarker));

    // A wider window keeps the marker's covered width on the new scale.
    QTest::mousePress(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, yMarker));
    QTest::mouseMove(scene.get(), QPoint(430, yMarker));
    QTest::mouseRelease(scene.get(), Qt::LeftButton, Qt::NoModifier, QPoint(430, yMarker));
    scene->grab();
    scene->MoveWindow(0, 0, 800, 300);
    EXPECT_NEAR(scene->MarkerX(), 40 + 360 + 180, 1e-9);
    scene->grab();
    EXPECT_EQ(scene->LastDrawn().markerWidthText, "5.1");
}

TEST(KQScenes, HorizontalDistancesAndDegenerateValues)
{
    MakeSceneSkin();
    CKQQTHorizontalScene scene;
    // Before the first paint there is no marker width to keep: the marker stays at 300.
    scene.MoveWindow(0, 0, 800, 300);
    EXPECT_DOUBLE_EQ(scene.MarkerX(), 300);
    // -1.0 keeps every stored distance; the widths are recomputed.
    const double nearW = scene.NearWidth(), farW = scene.FarWidth();
    scene.ChangeDis(-1.0, -1.0, -1.0, -1.0, 1);
    EXPECT_DOUBLE_EQ(scene.NearWidth(), nearW);
    EXPECT_DOUBLE_EQ(scene.FarWidth(), farW);
    // A new angle scales both widths by the tangent of its half.
    scene.ChangeAngle(60);
    EXPECT_NEAR(scene.NearWidth(), 2 * std::sqrt(98.0) * std::tan(kPi / 6), 1e-9);
    EXPECT_NEAR(scene.FarWidth(), 2 * std::sqrt(13.4 * 13.4 + 49) * std::tan(kPi / 6), 1e-9);

    // A new height alone re-derives the near slant only: at the far end the slant (15.1 m)
    // is shorter than the 20 m height and there is no ground distance to print.
    scene.ChangeDis(23.149, -1.0, -1.0, 20.0, 0);
    scene.resize(600, 300);
    scene.grab();
    EXPECT_EQ(scene.LastDrawn().groundText, "7.0");   // the middle: near ground distance kept
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    QTest::mousePress(&scene, Qt::LeftButton, Qt::NoModifier, QPoint(300, 275));
    QTest::mouseMove(&scene, QPoint(560, 275));
    QTest::mouseRelease(&scene, Qt::LeftButton, Qt::NoModifier, QPoint(560, 275));
    scene.grab();
    EXPECT_TRUE(scene.LastDrawn().groundText.isEmpty());
    EXPECT_FALSE(scene.LastDrawn().markerWidthText.isEmpty());

    // Equal widths at both distances: a re-placement leaves the marker where it is.
    scene.ChangeDis(-1.0, 10.0, 10.0, 7.0, 1);
    scene.MoveWindow(0, 0, 700, 300);
    EXPECT_DOUBLE_EQ(scene.MarkerX(), 560);
    // A window too narrow for a wedge draws no marker values.
    scene.resize(80, 100);
    scene.grab();
    EXPECT_TRUE(scene.LastDrawn().markerWidthText.isEmpty());
    EXPECT_TRUE(scene.LastDrawn().groundText.isEmpty());
}

// ------------------------------------------------------------------ vertical scene

TEST(KQScenes, VerticalDefaultsLabelsPointsAndFirstReports)
{
    CVerticalSink sink;
    auto scene = MakeSideView<CKQQTVerticalScene>(&sink);
    EXPECT_NEAR(scene->HorizontalAngle(), 36.87, 0.005);
    EXPECT_NEAR(scene->VerticalAngle(), 27.65, 0.005);
    EXPECT_NEAR(scene->UpperEdge(), 8.65, 0.005);
    EXPECT_EQ(Text(scene->HeightLabel()), "5.0");
    EXPECT_EQ(Text(scene->AngleLabel()), "27.7");
    EXPECT_EQ(Text(scene->DLabel()), "15.0");
    EXPECT_EQ(Text(scene->D2Label()), "7.5");
    EXPECT_EQ(Text(scene->TargetLabel()), "4.0");
    EXPECT_EQ(Text(scene->UpperLabel()), "8.7");

    // Side-view points in scene pixels (camera at 5 of 10 m, near point at 15 of 30 m,
    // target at 22.5 m and 4 m high, upper edge 8.65 m there).
    struct Point {
        const char* what;
        QPointF got, want;
    } points[] = {
        {"camera", scene->CameraPoint(), {40, 215}},
        {"lower ray end", scene->LowerRay().p2(), {305, 410}},
        {"upper ray start", scene->UpperRay().p1(), {437.5, 72.6}},
        {"target top", scene->TargetSpan().p1(), {437.5, 254}},
        {"handle 1", scene->Handle(1)->sceneBoundingRect().center(), {40, 215}},
        {"handle 2", scene->Handle(2)->sceneBoundingRect().center(), {305, 410}},
        {"handle 3", scene->Handle(3)->sceneBoundingRect().center(), {437.5, 410}},
        {"handle 4", scene->Handle(4)->sceneBoundingRect().center(), {437.5, 254}},
        {"handle 5", scene->Handle(5)->sceneBoundingRect().center(), {437.5, 72.6}},
        {"target figure top", scene->TargetFigure()->sceneBoundingRect().topLeft(), {417.5, 254}},
    };
    for (const Point& p : points) ExpectNear(p.got, p.want, p.what);

    // Every layout ends with the shares and the tilt.
    ASSERT_GE(sink.calls.size(), 2u);
    const Report& ratio = sink.calls[sink.calls.size() - 2];
    const Report& tilt = sink.calls.back();
    ASSERT_EQ(ratio.name, "ratio");
    EXPECT_NEAR(ratio.v[0], 0.776, 0.0005);
    EXPECT_NEAR(ratio.v[1], 0.538, 0.0005);
    EXPECT_NEAR(ratio.v[2], 0.359, 0.0005);
    EXPECT_DOUBLE_EQ(ratio.v[3], ratio.v[0]);
    ASSERT_EQ(tilt.name, "tilt");
    EXPECT_NEAR(tilt.v[0], -4.61, 0.005);
    EXPECT_DOUBLE_EQ(tilt.v[1], 5.0);
}

TEST(KQScenes, VerticalHandleDragsReportTheGeometry)
{
    struct Case {
        int id;
        QPointF to;                       // scene point the handle is dragged to
        std::vector<std::string> reports;
    } cases[] = {
        {1, {40, 254}, {"distance", "ratio", "tilt"}},            // camera down to 4 m
        {2, {252, 410}, {"ratio", "tilt", "distance"}},           // near point to 12 m
        {3, {490, 410}, {"ratio", "tilt", "distance", "distance"}},  // target to 25.47 m
        {4, {437.5, 300}, {"ratio", "tilt"}},                     // target 2.82 m high
        {5, {437.5, 100}, {"distance", "ratio", "tilt"}},         // upper edge to 7.95 m
    };
    for (const Case& k : cases) {
        CVerticalSink sink;
        auto scene = MakeSideView<CKQQTVerticalScene>(&sink);
        const double vfov = scene->VerticalAngle();
        const double X0 = scene->NearDistance() + scene->SecondDistance();
        const double U0 = scene->UpperEdge();
        sink.calls.clear();
        DragHandle(scene->View(), scene->Handle(k.id), k.to);
        EXPECT_EQ(sink.Names(), k.reports) << "handle " << k.id;
        EXPECT_TRUE(sink.AllFinite());

        const double H = scene->CameraHeight(), D = scene->NearDistance(), U = scene->UpperEdge();
        const double X = D + scene->SecondDistance();
        switch (k.id) {
        case 1: EXPECT_NEAR(H, 4.0, 1e-9); break;
        case 2: EXPECT_NEAR(D, 12.0, 1e-9); break;
        case 3: EXPECT_NEAR(X, 450.0 / 530 * 30, 1e-9); break;
        case 4: EXPECT_NEAR(scene->TargetHeight(), 110.0 / 390 * 10, 1e-9); break;
        case 5: EXPECT_NEAR(U, 310.0 / 390 * 10, 1e-9); break;
        }
        // The target stays put unless it is dragged; the upper edge unless it is dragged or
        // the near point moves.
        if (k.id != 3) {
            EXPECT_NEAR(X, X0, 1e-9) << k.id;
        }
        if (k.id == 1 || k.id == 3) {
            EXPECT_NEAR(U, U0, 1e-9) << k.id;
        }
        // The view is vFOV high: lower edge to (D, 0), upper edge to (X, U).
        EXPECT_NEAR(AngleAtCamera(H, D, 0, X, U), vfov, 1e-6) << k.id;
        // The reported distances are the scene's.
        for (const Report& r : sink.calls) {
            if (r.name == "distance") {
                EXPECT_NEAR(r.v[1], r.v[0] == 1 ? D : X, 1e-9) << k.id;
            }
        }
        // The lower ray ends where the near point is drawn, within a pixel.
        ExpectNear(scene->LowerRay().p2(), {40 + D / 30 * 530, 410}, "lower ray");
        ExpectNear(scene->UpperRay().p1(), {40 + X / 30 * 530, 410 - U / 10 * 390}, "upper ray");
    }
}

TEST(KQScenes, VerticalZeroHeightAndZeroDistanceReportNoNaN)
{
    struct Case {
        int id;
        QPointF to;
    } cases[] = {
        {1, {40, 500}},   // camera dragged onto the ground: height 0
        {2, {0, 410}},    // near point dragged onto the pole: distance 0
    };
    for (const Case& k : cases) {
        CVerticalSink sink;
        auto scene = MakeSideView<CKQQTVerticalScene>(&sink);
        sink.calls.clear();
        DragHandle(scene->View(), scene->Handle(k.id), k.to);
        EXPECT_FALSE(sink.calls.empty());
        EXPECT_TRUE(sink.AllFinite()) << k.id;
        EXPECT_TRUE(std::isfinite(scene->Tilt()));
    }
    // A window too small for a plot lays nothing out and reports nothing.
    CVerticalSink sink;
    CKQQTVerticalScene tiny(&sink);
    tiny.resize(60, 40);
    tiny.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tiny));
    EXPECT_TRUE(sink.calls.empty());
    tiny.OnSliderMoved(1, 10);
    EXPECT_TRUE(sink.calls.empty());
}

TEST(KQScenes, VerticalSpinBoxesAndObjectDistance)
{
    CVerticalSink sink;
    auto scene = MakeSideView<CKQQTVerticalScene>(&sink);
    ASSERT_NE(scene->LowerSpin(), nullptr);
    EXPECT_EQ(scene->LowerSpin()->value(), 30);
    EXPECT_EQ(scene->UpperSpin()->value(), 10);
    EXPECT_EQ(scene->UpperSpin()->maximum(), 999);

    // The upper range doubles: the camera keeps its place on screen, so 5 of 10 m becomes
    // 10 of 20 m.
    const QPointF camera = scene->CameraPoint();
    scene->UpperSpin()->setValue(20);
    EXPECT_DOUBLE_EQ(scene->CameraHeight(), 10.0);
    ExpectNear(scene->CameraPoint(), camera, "camera");

    // A second skin replaces the spin boxes of the first.
    QSpinBox* oldLower = scene->LowerSpin();
    ImageVericalStyle skin = VerticalSkin();
    scene->SetSkin(&skin);
    EXPECT_NE(scene->LowerSpin(), oldLower);
    EXPECT_EQ(scene->findChildren<QSpinBox*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    EXPECT_EQ(scene->UpperSpin()->value(), 20);

    // The current distance leaves the lower spin box alone.
    sink.calls.clear();
    scene->SetObjectDW(15, 10);
    EXPECT_EQ(scene->LowerSpin()->value(), 30);
    ASSERT_GE(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].name, "angle");
    EXPECT_EQ(sink.calls[1].name, "distance");
    EXPECT_EQ(sink.calls[2].name, "distance");
    // A new distance first rescales D and d2 through the spin box (30 -> 20 m), then sets D.
    scene->SetObjectDW(10, 10);
    EXPECT_EQ(scene->LowerSpin()->value(), 20);
    EXPECT_DOUBLE_EQ(scene->RangeX(), 20);
    EXPECT_DOUBLE_EQ(scene->NearDistance(), 10);
    EXPECT_DOUBLE_EQ(scene->SecondDistance(), 5);
    EXPECT_NEAR(scene->HorizontalAngle(), 2 * std::atan(0.5) * 180 / kPi, 1e-6);

    // Picture size: vFOV scales the horizontal angle by height / width.
    scene->SetRes(1080, 1920);
    EXPECT_NEAR(scene->VerticalAngle(), scene->HorizontalAngle() * 1080 / 1920, 1e-9);

    // SetVirtualHeight moves only the pole lines.
    const QPointF handle1 = scene->Handle(1)->sceneBoundingRect().center();
    scene->SetVirtualHeight(15);
    EXPECT_EQ(scene->CameraHeight(), 15);
    ExpectNear(scene->Handle(1)->sceneBoundingRect().center(), handle1, "handle 1");
}

// ------------------------------------------------------------------ vertical scene C

TEST(KQScenes, VerticalCDefaultsAndHandleDrags)
{
    {
        CVerticalCSink sink;
        auto scene = MakeSideView<CKQQTVerticalSceneC>(&sink);
        EXPECT_EQ(Text(scene->HeightLabel()), "7.0");
        EXPECT_EQ(Text(scene->AngleLabel()), QString::fromWCharArray(L"17.5\u00B0"));
        EXPECT_EQ(Text(scene->DLabel()), "7.0");
        EXPECT_EQ(Text(scene->D2Label()), "6.4");
        EXPECT_EQ(scene->AngleLabel()->defaultTextColor(), QColor(218, 75, 7));
        EXPECT_EQ(scene->LowerSpin()->maximum(), 9999);
        EXPECT_EQ(scene->UpperSpin()->maximum(), 999);
        EXPECT_TRUE(sink.calls.empty());   // layouts report nothing here
        // Camera at 7 of 10 m: y = 20 + 0.3 * 390; the horizon runs level to the axis end.
        ExpectNear(scene->CameraPoint(), {40, 137}, "camera");
        ExpectNear(scene->HorizonLine().p2(), {570, 137}, "horizon");
        ExpectNear(scene->ReferenceRay().p1(), {40 + 10.0 / 30 * 530, 410}, "reference");
        // SetParam changes d2 and reports nothing.
        scene->SetParam(20, 12, 6);
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_NEAR(scene->NearDistance() + scene->SecondDistance(),
                    6 * std::tan(std::atan(7.0 / 6) + 20 * kPi / 180), 1e-9);
        // SetObjectDW and SetRes do nothing on this scene.
        const double D = scene->NearDistance();
        scene->SetObjectDW(3, 3);
        scene->SetRes(100, 100);
        EXPECT_EQ(scene->NearDistance(), D);
        EXPECT_TRUE(sink.calls.empty());
    }
    struct Case {
        int id;
        QPointF to;
        std::vector<std::string> reports;
    } cases[] = {
        {1, {40, 176}, {"tilt", "distance"}},            // camera to 6 m
        {2, {128.33, 410}, {"distance", "distance"}},    // near point to 5 m
        {3, {393.33, 410}, {"distance", "distance"}},    // far point to 20 m
    };
    for (const Case& k : cases) {
        CVerticalCSink sink;
        auto scene = MakeSideView<CKQQTVerticalSceneC>(&sink);
        DragHandle(scene->View(), scene->Handle(k.id), k.to);
        EXPECT_EQ(sink.Names(), k.reports) << k.id;
        const double H = scene->CameraHeight(), D = scene->NearDistance(), F = D + scene->SecondDistance();
        switch (k.id) {
        case 1:
            EXPECT_NEAR(H, 6.0, 1e-9);
            EXPECT_NEAR(D, 7.0, 1e-9);
            EXPECT_DOUBLE_EQ(sink.calls[0].v[0], -1.0);
            EXPECT_DOUBLE_EQ(sink.calls[0].v[1], H);
            break;
        case 2: EXPECT_NEAR(D, 5.0, 30.0 / 530); break;   // within a pixel
        case 3: EXPECT_NEAR(F, 20.0, 30.0 / 530); break;
        }
        // The covered stretch is vFOV wide seen from the camera.
        EXPECT_NEAR(AngleAtCamera(H, D, 0, F, 0), 17.46, 1e-6) << k.id;
        for (const Report& r : sink.calls) {
            if (r.name == "distance") {
                EXPECT_NEAR(r.v[1], r.v[0] == 1 ? D : F, 1e-9);
            }
        }
        ExpectNear(scene->ViewArea()->path().elementAt(1), {40 + F / 30 * 530, 410}, "far point");
        ExpectNear(scene->ViewArea()->path().elementAt(2), {40 + D / 30 * 530, 410}, "near point");
    }
}

// ------------------------------------------------------------------ simulation scene

TEST(KQScenes, SimulationFigureStandsOnTheBottomEdge)
{
    MakeSceneSkin();
    std::unique_ptr<CKQSimulationScene> iface(KQ_CreateSimulationScene());
    auto* scene = dynamic_cast<CKQQTSimulationScene*>(iface.get());
    ASSERT_NE(scene, nullptr);
    scene->resize(200, 300);
    // Without a figure only the blue area.
    QImage img = scene->grab().toImage();
    EXPECT_EQ(img.pixelColor(100, 150), QColor(157, 194, 255));
    EXPECT_TRUE(scene->FigureRect().isNull());

    ImageSimulationlStyle skin;
    skin[1] = L"figure.png";
    EXPECT_EQ(scene->SetSkin(&skin), 1);
    struct Case {
        double a, b, share, d;
        int top, height;
    } cases[] = {
        {0.7767, 1.0, 0.538, 0.7767, 138, 161},   // rows 138 to 298
        {0.1, 9.0, 0.538, 5.0, 138, 161},         // only the third value counts
        {0.7767, 1.0, 0.5, 0.7767, 149, 150},
    };
    for (const Case& k : cases) {
        scene->ChangeScale(k.a, k.b, k.share, k.d);
        img = scene->grab().toImage();
        const QRect r = scene->FigureRect();
        EXPECT_EQ(r.top(), k.top) << k.share;
        EXPECT_EQ(r.height(), k.height);
        EXPECT_EQ(r.bottom(), 298);
        EXPECT_NEAR(r.center().x(), 100, 1);
        EXPECT_EQ(img.pixelColor(100, k.top + 2), QColor(250, 250, 250));
        EXPECT_EQ(img.pixelColor(100, k.top - 2), QColor(157, 194, 255));
        EXPECT_EQ(img.pixelColor(100, 299), QColor(157, 194, 255));
    }
}
