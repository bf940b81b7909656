#include "SkinArt.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <map>

namespace SkinArt {
namespace {

// One palette for every image. The accent is the title bar's coloured block.
const QColor kAccent(80, 147, 225);
const QColor kAccentDark(47, 102, 168);
const QColor kAccentLight(118, 172, 236);
const QColor kAccentPale(224, 237, 252);
const QColor kInk(51, 51, 51);
const QColor kInkSoft(120, 128, 140);
const QColor kLine(195, 204, 216);
const QColor kPaper(255, 255, 255);
const QColor kPaperShade(240, 244, 249);
const QColor kDisabledFill(238, 240, 243);
const QColor kDisabledLine(214, 218, 225);
const QColor kDisabledInk(172, 178, 188);
const QColor kGreen(46, 160, 76);
const QColor kAmber(236, 156, 24);
const QColor kRed(218, 66, 66);
const QColor kSlate(128, 142, 162);
const QColor kTeal(38, 150, 140);
const QColor kViolet(120, 98, 200);

enum class State { Normal, Hover, Pressed, Disabled };

// Splits "name_state.png" into the drawing's base name and the state.
void SplitName(const QString& file, QString& base, State& state)
{
    QString n = file;
    if (n.endsWith(".png"))
        n.chop(4);
    if (n.endsWith(".png"))  // "bgColorMain.png.png"
        n.chop(4);
    static const std::pair<const char*, State> suffixes[] = {
        {"_n", State::Normal},          {"_h", State::Hover},          {"_p", State::Pressed},
        {"_d", State::Disabled},        {"-normal", State::Normal},    {"-hover", State::Hover},
        {"-pressed", State::Pressed},   {"-disabled", State::Disabled}, {"_nor", State::Normal},
        {"_over", State::Hover},        {"_down", State::Pressed},     {"_dis", State::Disabled},
        {"_hover", State::Hover},       {"_press", State::Pressed},    {"_disabled", State::Disabled},
    };
    base = n;
    state = State::Normal;
    for (const auto& s : suffixes) {
        if (n.endsWith(QLatin1String(s.first))) {
            base = n.left(n.size() - int(strlen(s.first)));
            state = s.second;
            return;
        }
    }
}

QImage Blank(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void Smooth(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QColor GlyphColour(State s)
{
    switch (s) {
    case State::Hover: return kAccent;
    case State::Pressed: return kAccentDark;
    case State::Disabled: return kDisabledInk;
    default: return kAccent;
    }
}

QFont UiFont(int pixelSize, bool bold, bool chinese = false)
{
    QFont f(chinese ? QStringLiteral("Noto Sans CJK SC") : QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// ---- glyphs: each fills a square box (x, y, s) with one colour ----

void GlyphPlus(QPainter& p, QRectF b, const QColor& c)
{
    const double t = std::max(2.0, std::round(b.width() / 6));
    const double cx = b.center().x(), cy = b.center().y();
    p.fillRect(QRectF(cx - t / 2, b.top() + b.height() * 0.15, t, b.height() * 0.7), c);
    p.fillRect(QRectF(b.left() + b.width() * 0.15, cy - t / 2, b.width() * 0.7, t), c);
}

void GlyphMinus(QPainter& p, QRectF b, const QColor& c)
{
    const double t = std::max(2.0, std::round(b.width() / 6));
    p.fillRect(QRectF(b.left() + b.width() * 0.15, b.center().y() - t / 2, b.width() * 0.7, t), c);
}

void GlyphPlay(QPainter& p, QRectF b, const QColor& c)
{
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.25, b.top() + b.height() * 0.12);
    path.lineTo(b.right() - b.width() * 0.12, b.center().y());
    path.lineTo(b.left() + b.width() * 0.25, b.bottom() - b.height() * 0.12);
    path.closeSubpath();
    p.fillPath(path, c);
}

void GlyphPause(QPainter& p, QRectF b, const QColor& c)
{
    const double w = std::round(b.width() * 0.22);
    const double h = b.height() * 0.72;
    const double top = b.top() + (b.height() - h) / 2;
    p.fillRect(QRectF(std::round(b.left() + b.width() * 0.2), top, w, h), c);
    p.fillRect(QRectF(std::round(b.right() - b.width() * 0.2 - w), top, w, h), c);
}

void GlyphCross(QPainter& p, QRectF b, const QColor& c, double width)
{
    QPen pen(c, width, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const double m = b.width() * 0.22;
    p.drawLine(QPointF(b.left() + m, b.top() + m), QPointF(b.right() - m, b.bottom() - m));
    p.drawLine(QPointF(b.right() - m, b.top() + m), QPointF(b.left() + m, b.bottom() - m));
    p.setPen(Qt::NoPen);
}

void GlyphTrash(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    const double lw = std::max(1.5, s / 10);
    // lid and handle
    p.fillRect(QRectF(b.left() + s * 0.12, b.top() + s * 0.18, s * 0.76, lw), c);
    p.fillRect(QRectF(b.left() + s * 0.38, b.top() + s * 0.08, s * 0.24, lw), c);
    // body, open at the top, with two ribs
    QPainterPath body;
    body.moveTo(b.left() + s * 0.2, b.top() + s * 0.3);
    body.lineTo(b.left() + s * 0.26, b.bottom() - s * 0.06);
    body.lineTo(b.right() - s * 0.26, b.bottom() - s * 0.06);
    body.lineTo(b.right() - s * 0.2, b.top() + s * 0.3);
    p.setPen(QPen(c, lw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
    p.drawLine(QPointF(b.left() + s * 0.42, b.top() + s * 0.42), QPointF(b.left() + s * 0.42, b.bottom() - s * 0.2));
    p.drawLine(QPointF(b.right() - s * 0.42, b.top() + s * 0.42), QPointF(b.right() - s * 0.42, b.bottom() - s * 0.2));
    p.setPen(Qt::NoPen);
}

void GlyphFolder(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    QPainterPath tab;
    tab.addRoundedRect(QRectF(b.left() + s * 0.06, b.top() + s * 0.16, s * 0.4, s * 0.2), s * 0.05, s * 0.05);
    p.fillPath(tab, c.lighter(125));
    QPainterPath body;
    body.addRoundedRect(QRectF(b.left() + s * 0.06, b.top() + s * 0.28, s * 0.88, s * 0.58), s * 0.07, s * 0.07);
    p.fillPath(body, c);
}

void GlyphGear(QPainter& p, QRectF b, const QColor& c)
{
    const QPointF o = b.center();
    const double r = b.width() / 2;
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / teeth;
        const double a1 = (i + 0.5) * M_PI / teeth;
        const double rr = (i % 2 == 0) ? r * 0.96 : r * 0.72;
        const QPointF p0(o.x() + rr * std::cos(a0), o.y() + rr * std::sin(a0));
        const QPointF p1(o.x() + rr * std::cos(a1), o.y() + rr * std::sin(a1));
        if (i == 0)
            gear.moveTo(p0);
        else
            gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(o, r * 0.32, r * 0.32);
    p.fillPath(gear.subtracted(hole), c);
}

void GlyphGlobe(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    const double lw = std::max(1.4, s / 12);
    QRectF r = b.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
    p.setPen(QPen(c, lw));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    p.setPen(Qt::NoPen);
}

void GlyphCheck(QPainter& p, QRectF b, const QColor& c, double width)
{
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.22, b.top() + b.height() * 0.52);
    path.lineTo(b.left() + b.width() * 0.42, b.top() + b.height() * 0.72);
    path.lineTo(b.right() - b.width() * 0.2, b.top() + b.height() * 0.28);
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
}

void GlyphText(QPainter& p, QRectF b, const QColor& c, const QString& text, int pixelSize, bool bold = true)
{
    QPainterPath path;
    QFont f = UiFont(pixelSize, bold);
    path.addText(0, 0, f, text);
    const QRectF r = path.boundingRect();
    path.translate(b.center().x() - r.center().x(), b.center().y() - r.center().y());
    p.fillPath(path, c);
}

void GlyphLog(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    QPainterPath page;
    page.addRoundedRect(QRectF(b.left() + s * 0.18, b.top() + s * 0.06, s * 0.64, s * 0.88), s * 0.08, s * 0.08);
    QPainterPath lines;
    for (int i = 0; i < 4; ++i)
        lines.addRect(QRectF(b.left() + s * 0.3, b.top() + s * (0.24 + 0.16 * i), s * (i == 3 ? 0.24 : 0.4), s * 0.07));
    p.fillPath(page.subtracted(lines), c);
}

void GlyphCamera(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    QPainterPath body;
    body.addRoundedRect(QRectF(b.left() + s * 0.06, b.top() + s * 0.22, s * 0.64, s * 0.42), s * 0.08, s * 0.08);
    QPainterPath lens;
    lens.moveTo(b.left() + s * 0.7, b.top() + s * 0.34);
    lens.lineTo(b.right() - s * 0.04, b.top() + s * 0.22);
    lens.lineTo(b.right() - s * 0.04, b.top() + s * 0.64);
    lens.lineTo(b.left() + s * 0.7, b.top() + s * 0.52);
    lens.closeSubpath();
    QPainterPath stand;
    stand.addRect(QRectF(b.left() + s * 0.3, b.top() + s * 0.64, s * 0.12, s * 0.18));
    stand.addRect(QRectF(b.left() + s * 0.18, b.top() + s * 0.8, s * 0.36, s * 0.1));
    p.fillPath(body.united(lens).united(stand), c);
}

// ---- plates: the backgrounds of push buttons ----

void Plate(QPainter& p, const QSize& size, State s, bool primary, double radius)
{
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QColor top, bottom, border;
    switch (s) {
    case State::Normal:
        top = primary ? QColor(232, 242, 254) : kPaper;
        bottom = primary ? QColor(205, 226, 250) : kPaperShade;
        border = primary ? kAccent : kLine;
        break;
    case State::Hover:
        top = primary ? QColor(214, 233, 253) : QColor(246, 250, 255);
        bottom = primary ? QColor(184, 214, 247) : kAccentPale;
        border = primary ? kAccentDark : kAccent;
        break;
    case State::Pressed:
        top = primary ? QColor(176, 206, 243) : QColor(212, 226, 243);
        bottom = primary ? QColor(196, 219, 247) : QColor(226, 236, 248);
        border = kAccentDark;
        break;
    case State::Disabled:
        top = bottom = kDisabledFill;
        border = kDisabledLine;
        break;
    }
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::NoBrush);
}

using GlyphFn = std::function<void(QPainter&, QRectF, const QColor&)>;

// A push button: plate, and the glyph at the left edge (the button draws its
// text centred over the image).
QImage IconButton(const QSize& size, State s, bool primary, const GlyphFn& glyph, int glyphSize, int left)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    Plate(p, size, s, primary, size.height() >= 28 ? 4 : 3);
    if (glyph) {
        const int top = (size.height() - glyphSize) / 2;
        glyph(p, QRectF(left, top, glyphSize, glyphSize), GlyphColour(s));
    }
    return img;
}

// A glyph on the accent-coloured title band: white, with a round highlight
// behind it while hovered or pressed.
QImage BandButton(const QSize& size, State s, const GlyphFn& glyph, double glyphScale)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(0, 0, size.width(), size.height());
    if (s == State::Hover || s == State::Pressed) {
        p.setBrush(s == State::Hover ? QColor(255, 255, 255, 56) : QColor(0, 30, 80, 64));
        p.setPen(Qt::NoPen);
        const double d = std::min(r.width(), r.height()) - 1;
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    }
    const QColor c = s == State::Disabled ? QColor(255, 255, 255, 110) : QColor(255, 255, 255);
    const double g = std::round(std::min(r.width(), r.height()) * glyphScale);
    glyph(p, QRectF(std::round((r.width() - g) / 2), std::round((r.height() - g) / 2), g, g), c);
    return img;
}

// A round status badge with a white glyph.
QImage Badge(const QSize& size, const QColor& fill, const GlyphFn& glyph)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, fill.lighter(112));
    g.setColorAt(1, fill.darker(108));
    p.setPen(QPen(fill.darker(125), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    p.setPen(Qt::NoPen);
    glyph(p, r.adjusted(size.width() * 0.2, size.height() * 0.2, -size.width() * 0.2, -size.height() * 0.2),
          Qt::white);
    return img;
}

QImage VerticalWash(const QSize& size, const QColor& top, const QColor& bottom)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    return img;
}

// The dialog frame: a 27-pixel accent title band, 1-pixel borders, and the
// close-button pieces (normal, hover, pressed) at (11, 41), (41, 41), (71, 41).
QImage DialogFrame(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kPaper);
    QPainter p(&img);
    QLinearGradient band(0, 0, 0, 27);
    band.setColorAt(0, kAccentLight);
    band.setColorAt(1, kAccent);
    p.fillRect(QRect(0, 0, size.width(), 27), band);
    const QColor edge = kAccentDark;
    p.fillRect(QRect(0, 0, 1, size.height()), edge);
    p.fillRect(QRect(size.width() - 1, 0, 1, size.height()), edge);
    p.fillRect(QRect(0, 0, size.width(), 1), edge);
    p.fillRect(QRect(0, size.height() - 1, size.width(), 1), edge);
    Smooth(p);
    const QColor pieceBg[3] = {kAccent, kAccentLight, kAccentDark};
    for (int i = 0; i < 3; ++i) {
        const QRect piece(11 + 30 * i, 41, 23, 14);
        p.fillRect(piece, pieceBg[i]);
        GlyphCross(p, QRectF(piece.center().x() - 6.5, piece.top() + 0.5, 13, 13), Qt::white, 1.6);
    }
    return img;
}

// The main window frame: a 1-pixel border around the window's background.
QImage MainFrame(const QSize& size)
{
    QImage img = VerticalWash(size, QColor(239, 243, 248), QColor(230, 235, 242));
    QPainter p(&img);
    const QColor edge = kAccentDark;
    p.fillRect(QRect(0, 0, size.width(), 1), edge);
    p.fillRect(QRect(0, size.height() - 1, size.width(), 1), edge);
    p.fillRect(QRect(0, 0, 1, size.height()), edge);
    p.fillRect(QRect(size.width() - 1, 0, 1, size.height()), edge);
    return img;
}

void LogoMark(QPainter& p, const QRectF& r)
{
    const double s = r.width();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccentDark);
    QPainterPath tile;
    tile.addRoundedRect(r, s * 0.2, s * 0.2);
    p.fillPath(tile, g);
    // A circular arrow (conversion) around a play triangle (video).
    const QPointF o = r.center();
    const double rr = s * 0.3;
    const double lw = std::max(1.2, s * 0.075);
    p.setPen(QPen(Qt::white, lw, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(o.x() - rr, o.y() - rr, 2 * rr, 2 * rr);
    p.drawArc(arc, 100 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    // arrow head at the arc's start (100 degrees, pointing anticlockwise)
    const double a = 100 * M_PI / 180;
    const QPointF tip(o.x() + rr * std::cos(a), o.y() - rr * std::sin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-s * 0.02, -s * 0.11));
    head.lineTo(tip + QPointF(-s * 0.02, s * 0.11));
    head.lineTo(tip + QPointF(-s * 0.14, 0));
    head.closeSubpath();
    p.fillPath(head, Qt::white);
    GlyphPlay(p, QRectF(o.x() - s * 0.15, o.y() - s * 0.15, s * 0.3, s * 0.3), Qt::white);
}

QImage TitlePicture(const QSize& size, bool chinese)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    p.setPen(kAccentDark);
    p.setFont(UiFont(24, true));
    p.drawText(QRect(2, 0, size.width() - 2, 30), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Remuxel"));
    p.setPen(kInkSoft);
    p.setFont(UiFont(chinese ? 13 : 12, false, chinese));
    p.drawText(QRect(3, 31, size.width() - 3, 18), Qt::AlignLeft | Qt::AlignVCenter,
               chinese ? QStringLiteral("录像格式转换工具") : QStringLiteral("Recording Converter"));
    return img;
}

QImage AboutPicture(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, kAccentPale);
    g.setColorAt(1, kPaper);
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, size.height() - 1, size.width(), 1), kLine);
    Smooth(p);
    const int s = size.height() - 18;
    LogoMark(p, QRectF(14, 9, s, s));
    p.setPen(kAccentDark);
    p.setFont(UiFont(20, true));
    p.drawText(QRect(24 + s, 6, size.width(), 26), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Remuxel"));
    p.setPen(kInkSoft);
    p.setFont(UiFont(12, false));
    p.drawText(QRect(25 + s, 32, size.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Recording Converter"));
    return img;
}

QImage ProgressTrack(const QSize& size, State s)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient g(0, 0, 0, size.height());
    if (s == State::Disabled) {
        g.setColorAt(0, kDisabledFill);
        g.setColorAt(1, kDisabledFill);
    } else {
        g.setColorAt(0, QColor(228, 233, 240));
        g.setColorAt(1, s == State::Hover ? kAccentPale : kPaper);
    }
    p.setPen(QPen(s == State::Pressed ? kAccent : kLine, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    // The filled part's colour as a short cap at the left, so that the track
    // reads as a progress bar even before the first percent.
    QPainterPath cap;
    cap.addRoundedRect(QRectF(2, 2, 8, size.height() - 4), 3, 3);
    p.fillPath(cap, s == State::Disabled ? kDisabledLine : kAccent);
    return img;
}

QImage CheckBox(const QSize& size, bool checked, State s)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const double d = std::min(size.width(), size.height()) - 4;
    const QRectF box((size.width() - d) / 2 + 0.5, (size.height() - d) / 2 + 0.5, d - 1, d - 1);
    if (checked) {
        p.setPen(QPen(kAccentDark, 1));
        p.setBrush(s == State::Disabled ? kDisabledInk : kAccent);
        p.drawRoundedRect(box, 3, 3);
        GlyphCheck(p, box, Qt::white, 2.0);
    } else {
        p.setPen(QPen(s == State::Normal ? QColor(150, 160, 174) : s == State::Disabled ? kDisabledLine : kAccent, 1));
        p.setBrush(s == State::Pressed ? kAccentPale : s == State::Disabled ? kDisabledFill : kPaper);
        p.drawRoundedRect(box, 3, 3);
    }
    return img;
}

QImage EditBackground(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kPaper);
    QPainter p(&img);
    // a faint inner shadow under the top border
    p.fillRect(QRect(1, 1, size.width() - 2, 1), QColor(234, 238, 244));
    p.setPen(QPen(kLine, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
    return img;
}

// Four 22-row bands: closed (row 0), hovered (22), open above (44), open below (66).
QImage ComboSkin(const QSize& size)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    for (int band = 0; band < 4; ++band) {
        const int top = band * 22;
        const int h = band == 0 ? 21 : 22;
        const bool active = band != 0;
        const QRectF r(0.5, top + 0.5, size.width() - 1.0, h - 1.0);
        QLinearGradient g(0, top, 0, top + h);
        g.setColorAt(0, kPaper);
        g.setColorAt(1, band >= 2 ? kAccentPale : kPaperShade);
        p.setPen(QPen(active ? kAccent : kLine, 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 2, 2);
        // the arrow zone at the right, separated by a line
        // The combo box keeps a square of its height free at the right; stretched
        // to the dialogs' widths (90 to 170 pixels) 11 of the image's 88 fit it.
        const double zone = 11;
        p.setPen(QPen(active ? kAccentLight : kLine, 1));
        p.drawLine(QPointF(size.width() - zone - 0.5, top + 4), QPointF(size.width() - zone - 0.5, top + h - 4));
        p.setPen(Qt::NoPen);
        const double cx = size.width() - zone / 2, cy = top + h / 2.0;
        QPainterPath chevron;
        const bool up = band >= 2;
        chevron.moveTo(cx - 3, cy + (up ? 2 : -2));
        chevron.lineTo(cx + 3, cy + (up ? 2 : -2));
        chevron.lineTo(cx, cy + (up ? -2 : 2));
        chevron.closeSubpath();
        p.fillPath(chevron, active ? kAccentDark : kInkSoft);
    }
    return img;
}

// The bar's hidden toggle buttons: a glyph, on a pale plate while hovered and
// on the accent while checked ("down").
QImage ToggleButton(const QSize& size, State s, const GlyphFn& glyph)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(2.5, 2.5, size.width() - 5.0, size.height() - 5.0);
    QColor ink = kAccent;
    if (s == State::Hover) {
        p.setPen(QPen(kAccentLight, 1));
        p.setBrush(kAccentPale);
        p.drawRoundedRect(r, 5, 5);
    } else if (s == State::Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(r, 5, 5);
        ink = Qt::white;
    } else if (s == State::Disabled) {
        ink = kDisabledInk;
    }
    const double g = 22;
    glyph(p, QRectF((size.width() - g) / 2, (size.height() - g) / 2, g, g), ink);
    return img;
}

// The device list's skin pieces: header band (rows 0-26 of columns 0-33),
// vertical scroll bar (column 34-46), horizontal scroll bar (rows 34-46), corner.
QImage ListSkin(const QSize& size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kPaper);
    QPainter p(&img);
    QLinearGradient head(0, 0, 0, 27);
    head.setColorAt(0, kPaper);
    head.setColorAt(1, QColor(219, 221, 225));
    p.fillRect(QRect(0, 0, 34, 27), head);
    p.fillRect(QRect(0, 26, 34, 1), kLine);
    p.fillRect(QRect(2, 4, 1, 19), kLine);
    p.fillRect(QRect(34, 0, 13, 34), kPaperShade);
    p.fillRect(QRect(0, 34, 34, 13), kPaperShade);
    p.fillRect(QRect(34, 34, 13, 13), QColor(228, 232, 238));
    Smooth(p);
    auto arrow = [&](QPointF c, int dir) {  // 0 up, 1 down, 2 left, 3 right
        QPainterPath t;
        const double a = 3;
        if (dir == 0) { t.moveTo(c.x() - a, c.y() + 1.5); t.lineTo(c.x() + a, c.y() + 1.5); t.lineTo(c.x(), c.y() - 2); }
        if (dir == 1) { t.moveTo(c.x() - a, c.y() - 1.5); t.lineTo(c.x() + a, c.y() - 1.5); t.lineTo(c.x(), c.y() + 2); }
        if (dir == 2) { t.moveTo(c.x() + 1.5, c.y() - a); t.lineTo(c.x() + 1.5, c.y() + a); t.lineTo(c.x() - 2, c.y()); }
        if (dir == 3) { t.moveTo(c.x() - 1.5, c.y() - a); t.lineTo(c.x() - 1.5, c.y() + a); t.lineTo(c.x() + 2, c.y()); }
        t.closeSubpath();
        p.fillPath(t, kInkSoft);
    };
    arrow(QPointF(40.5, 7), 0);
    arrow(QPointF(40.5, 27), 1);
    arrow(QPointF(7, 40.5), 2);
    arrow(QPointF(27, 40.5), 3);
    return img;
}

// Device kinds: a tinted rounded tile with a white pictogram.
QImage DeviceIcon(const QSize& size, const QColor& tint, const GlyphFn& glyph)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    p.setPen(QPen(tint.darker(125), 1));
    p.setBrush(tint);
    p.drawRoundedRect(r, 3, 3);
    p.setPen(Qt::NoPen);
    glyph(p, QRectF(2, 2, size.width() - 4, size.height() - 4), Qt::white);
    return img;
}

void GlyphRecorder(QPainter& p, QRectF b, const QColor& c, bool network)
{
    const double s = b.width();
    QPainterPath box;
    box.addRoundedRect(QRectF(b.left(), b.top() + s * 0.28, s, s * 0.44), s * 0.08, s * 0.08);
    QPainterPath holes;
    holes.addEllipse(QPointF(b.left() + s * 0.2, b.center().y()), s * 0.08, s * 0.08);
    holes.addRect(QRectF(b.left() + s * 0.38, b.center().y() - s * 0.04, s * 0.46, s * 0.08));
    p.fillPath(box.subtracted(holes), c);
    if (network) {  // an antenna stub for the network recorder
        p.fillRect(QRectF(b.left() + s * 0.74, b.top() + s * 0.06, s * 0.1, s * 0.22), c);
    }
}

void GlyphSdCard(QPainter& p, QRectF b, const QColor& c)
{
    const double s = b.width();
    QPainterPath card;
    card.moveTo(b.left() + s * 0.2, b.top() + s * 0.28);
    card.lineTo(b.left() + s * 0.42, b.top() + s * 0.04);
    card.lineTo(b.right() - s * 0.2, b.top() + s * 0.04);
    card.lineTo(b.right() - s * 0.2, b.bottom() - s * 0.04);
    card.lineTo(b.left() + s * 0.2, b.bottom() - s * 0.04);
    card.closeSubpath();
    QPainterPath pins;
    for (int i = 0; i < 3; ++i)
        pins.addRect(QRectF(b.left() + s * (0.42 + 0.12 * i), b.top() + s * 0.14, s * 0.06, s * 0.2));
    p.fillPath(card.subtracted(pins), c);
}

// Row buttons of the device list: the glyph alone, with a pale plate while
// hovered and a stronger one while pressed.
QImage RowButton(const QSize& size, State s, const GlyphFn& glyph)
{
    QImage img = Blank(size);
    QPainter p(&img);
    Smooth(p);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    if (s == State::Hover || s == State::Pressed) {
        p.setPen(QPen(s == State::Hover ? kAccentLight : kAccent, 1));
        p.setBrush(s == State::Hover ? kAccentPale : QColor(196, 220, 248));
        p.drawRoundedRect(r, 4, 4);
    }
    p.setPen(Qt::NoPen);
    glyph(p, QRectF(4, 4, size.width() - 8, size.height() - 8), GlyphColour(s));
    return img;
}

}  // namespace

QImage Logo(int size)
{
    QImage img = Blank(QSize(size, size));
    QPainter p(&img);
    Smooth(p);
    const double m = std::max(0.0, std::round(size / 24.0));
    LogoMark(p, QRectF(m, m, size - 2 * m, size - 2 * m));
    return img;
}

QImage Draw(const QString& name, const QSize& size, QString* error)
{
    QString base;
    State s;
    SplitName(name, base, s);
    const GlyphFn plus = GlyphPlus, minus = GlyphMinus, play = GlyphPlay, pause = GlyphPause, trash = GlyphTrash,
                  folder = GlyphFolder, gear = GlyphGear, globe = GlyphGlobe, log = GlyphLog, camera = GlyphCamera;
    const GlyphFn cross = [](QPainter& p, QRectF b, const QColor& c) { GlyphCross(p, b, c, std::max(1.6, b.width() / 7)); };
    const GlyphFn bar = [](QPainter& p, QRectF b, const QColor& c) {
        p.fillRect(QRectF(b.left() + b.width() * 0.2, std::round(b.center().y()) , b.width() * 0.6, 2), c);
    };
    const GlyphFn question = [](QPainter& p, QRectF b, const QColor& c) {
        const double lw = std::max(1.2, b.width() / 12);
        p.setPen(QPen(c, lw));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(b.adjusted(lw / 2 + 0.5, lw / 2 + 0.5, -lw / 2 - 0.5, -lw / 2 - 0.5));
        p.setPen(Qt::NoPen);
        GlyphText(p, b, c, QStringLiteral("?"), int(std::round(b.height() * 0.62)));
    };
    const GlyphFn tick = [](QPainter& p, QRectF b, const QColor& c) { GlyphCheck(p, b, c, std::max(1.8, b.width() / 5)); };
    const GlyphFn bang = [](QPainter& p, QRectF b, const QColor& c) {
        const double w = std::max(2.0, std::round(b.width() / 5));
        const double x = std::round(b.center().x() - w / 2);
        p.fillRect(QRectF(x, b.top(), w, b.height() * 0.6), c);
        p.fillRect(QRectF(x, b.bottom() - w, w, w), c);
    };
    const GlyphFn clock = [](QPainter& p, QRectF b, const QColor& c) {
        p.setPen(QPen(c, std::max(1.6, b.width() / 6), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(b.center(), QPointF(b.center().x(), b.top() + b.height() * 0.08));
        p.drawLine(b.center(), QPointF(b.right() - b.width() * 0.12, b.center().y()));
        p.setPen(Qt::NoPen);
    };
    const GlyphFn spin = [](QPainter& p, QRectF b, const QColor& c) {
        // two arrows chasing each other: the conversion is running
        const double lw = std::max(1.5, b.width() / 6);
        p.setPen(QPen(c, lw, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        const QRectF r = b.adjusted(lw / 2, lw / 2, -lw / 2, -lw / 2);
        p.drawArc(r, 30 * 16, 120 * 16);
        p.drawArc(r, 210 * 16, 120 * 16);
        p.setPen(Qt::NoPen);
        const QPointF o = r.center();
        const double rr = r.width() / 2;
        for (int k = 0; k < 2; ++k) {
            const double a = (30 + 180 * k) * M_PI / 180;
            const QPointF tip(o.x() + rr * std::cos(a), o.y() - rr * std::sin(a));
            const QPointF dir(std::sin(a), std::cos(a));  // clockwise tangent
            const QPointF nrm(std::cos(a), -std::sin(a));
            QPainterPath head;
            head.moveTo(tip + nrm * lw * 1.2);
            head.lineTo(tip - nrm * lw * 1.2);
            head.lineTo(tip + dir * lw * 1.4);
            head.closeSubpath();
            p.fillPath(head, c);
        }
    };

    const bool checked = base == "check" && s == State::Pressed;
    const std::map<QString, std::function<QImage()>> table = {
        {"FrameMain", [&] { return MainFrame(size); }},
        {"bgColorMain", [&] { return VerticalWash(size, QColor(241, 244, 249), QColor(229, 234, 241)); }},
        {"add", [&] { return IconButton(size, s, false, plus, 16, 12); }},
        {"star", [&] { return IconButton(size, s, false, play, 16, 12); }},
        {"suspend", [&] { return IconButton(size, s, false, pause, 16, 12); }},
        {"delete", [&] { return IconButton(size, s, false, trash, 16, 12); }},
        {"contents", [&] { return IconButton(size, s, false, folder, 16, 12); }},
        {"wait", [&] { return Badge(size, kSlate, clock); }},
        {"pause", [&] { return Badge(size, kAmber, pause); }},
        {"finish", [&] { return Badge(size, kGreen, tick); }},
        {"transcoding", [&] { return Badge(size, kAccent, spin); }},
        {"error", [&] { return Badge(size, kRed, bang); }},
        {"upgrade", [&] { return ProgressTrack(size, s); }},
        {"Frame", [&] { return DialogFrame(size); }},
        {"bgColorWhite", [&] { return VerticalWash(size, kPaper, QColor(246, 248, 251)); }},
        {"close", [&] { return BandButton(size, s, cross, 0.6); }},
        {"min", [&] { return BandButton(size, s, bar, 0.6); }},
        {"fit", [&] { return BandButton(size, s, gear, 0.78); }},
        {"about", [&] { return BandButton(size, s, question, 0.62); }},
        {"help", [&] { return BandButton(size, s, question, 0.9); }},
        {"button", [&] { return IconButton(size, s, false, nullptr, 0, 0); }},
        {"button_ok", [&] { return IconButton(size, s, true, nullptr, 0, 0); }},
        {"tab_add", [&] { return IconButton(size, s, false, plus, 12, 5); }},
        {"tab_delete1", [&] { return IconButton(size, s, false, minus, 12, 5); }},
        {"tab_delete", [&] { return IconButton(size, s, false, trash, 12, 5); }},
        // check_d is the unchecked box while pressed
        {"check", [&] { return CheckBox(size, checked, checked ? State::Normal : s == State::Disabled ? State::Pressed : s); }},
        {"bg_edit_nor", [&] { return EditBackground(size); }},
        {"bg_edit", [&] { return EditBackground(size); }},
        {"ComboBox_small", [&] { return ComboSkin(size); }},
        {"AboutPic", [&] { return AboutPicture(size); }},
        {"ip2", [&] { return Logo(size.width()); }},
        {"logo", [&] { return Logo(size.width()); }},
        {"TitleEng", [&] { return TitlePicture(size, false); }},
        {"TitleChn", [&] { return TitlePicture(size, true); }},
        {"btn_config", [&] { return ToggleButton(size, s, gear); }},
        {"btn_log", [&] { return ToggleButton(size, s, log); }},
        {"btn_model", [&] { return ToggleButton(size, s, camera); }},
        {"bg_monitor", [&] { return VerticalWash(size, QColor(250, 251, 253), QColor(226, 231, 238)); }},
        {"setbg",
         [&] {
             QImage img = VerticalWash(size, kPaper, QColor(244, 246, 250));
             QPainter p(&img);
             p.setPen(kLine);
             p.drawRect(img.rect().adjusted(0, 0, -1, -1));
             return img;
         }},
        {"ListCtrlnew", [&] { return ListSkin(size); }},
        {"icon_ipc", [&] { return DeviceIcon(size, kAccent, camera); }},
        {"icon_nvr",
         [&] {
             return DeviceIcon(size, kTeal, [](QPainter& p, QRectF b, const QColor& c) { GlyphRecorder(p, b, c, true); });
         }},
        {"icon_dvr",
         [&] {
             return DeviceIcon(size, kViolet, [](QPainter& p, QRectF b, const QColor& c) { GlyphRecorder(p, b, c, false); });
         }},
        {"icon_sd", [&] { return DeviceIcon(size, kAmber, GlyphSdCard); }},
        {"icon_set", [&] { return RowButton(size, s, gear); }},
        {"icon_weblogin", [&] { return RowButton(size, s, globe); }},
    };
    const auto it = table.find(base);
    if (it == table.end()) {
        if (error)
            *error = QStringLiteral("no drawing for ") + name;
        return QImage();
    }
    QImage img = it->second();
    if (img.size() != size) {
        if (error)
            *error = QStringLiteral("drawn at the wrong size: ") + name;
        return QImage();
    }
    return img.convertToFormat(QImage::Format_ARGB32);
}

QByteArray IcoFile(const QList<QImage>& images)
{
    QList<QByteArray> pngs;
    for (const QImage& img : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    auto put16 = [&](uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    auto put32 = [&](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    put16(0);  // reserved
    put16(1);  // type: icon
    put16(uint16_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int w = images[i].width(), h = images[i].height();
        out.append(char(w >= 256 ? 0 : w));  // 0 means 256
        out.append(char(h >= 256 ? 0 : h));
        out.append(char(0));  // no palette
        out.append(char(0));
        put16(1);   // colour planes
        put16(32);  // bits per pixel
        put32(uint32_t(pngs[i].size()));
        put32(offset);
        offset += uint32_t(pngs[i].size());
    }
    for (const QByteArray& png : pngs)
        out.append(png);
    return out;
}

}  // namespace SkinArt
