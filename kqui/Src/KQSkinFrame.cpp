#include "KQSkinFrame.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QPainterPath>

#include "KQSkinValues.h"

namespace {
// Skin rectangle index -> DialogStyle field.
const int kRectField[CKQSkinFrame::RC_COUNT] = {
    4, 6, 8, 10, 12, 14, 26, 24, 22, 16, 18, 20,   // border pieces
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,   // button pieces (4, 3, 2, 1)
    41, 42, 43, 44,                                 // button positions (4, 3, 2, 1)
    54,                                             // caption
};

// Index of the first piece and of the position of button n (1..4).
int piecesOf(int n)
{
    static const int k[5] = {0, CKQSkinFrame::RC_BTN1_PIECES, CKQSkinFrame::RC_BTN2_PIECES,
                             CKQSkinFrame::RC_BTN3_PIECES, CKQSkinFrame::RC_BTN4_PIECES};
    return k[n];
}
int posOf(int n)
{
    static const int k[5] = {0, CKQSkinFrame::RC_BTN1_POS, CKQSkinFrame::RC_BTN2_POS, CKQSkinFrame::RC_BTN3_POS,
                             CKQSkinFrame::RC_BTN4_POS};
    return k[n];
}
// First of the three images of button n in m_pixButton (order: buttons 1, 3, 2, 4).
int imagesOf(int n)
{
    static const int k[5] = {0, 0, 6, 3, 9};
    return k[n];
}
}  // namespace

CKQSkinFrame::CKQSkinFrame(bool bZeroed)
    : m_szWindow(bZeroed ? QSize(0, 0) : QSize()),
      m_szMinCenter(bZeroed ? QSize(0, 0) : QSize()),
      m_szCorner(bZeroed ? QSize(0, 0) : QSize()),
      m_nTitleAlign(0),
      m_clrTitle(0, 0, 0, 255),
      m_nBtnState(BTN_NORMAL),
      m_nHotBtn(0),
      m_bDragging(false)
{
    for (QRect& r : m_rcSkin) r = bZeroed ? QRect(QPoint(0, 0), QPoint(0, 0)) : QRect();
}

void CKQSkinFrame::ApplySkin(const DialogStyle& style, bool bDialogExtras)
{
    m_szCorner = ParseSizeW(style[DS_ROUND_CORNER].c_str());
    m_clrBackground = ParseColorW(style[DS_BG_COLOR].c_str());
    m_pixBackground = KQ_LoadSkinPixmap(style[DS_BG_IMAGE].c_str());
    m_pixFrame = KQ_LoadSkinPixmap(style[DS_FRAME_IMAGE].c_str());
    m_szMinCenter = m_pixFrame.isNull() ? m_szWindow : m_pixFrame.size();
    for (int i = 0; i < RC_COUNT; ++i) m_rcSkin[i] = ParseQRectW(style[kRectField[i]].c_str());
    if (!bDialogExtras) return;
    for (int i = 0; i < 12; ++i) m_pixButton[i] = KQ_LoadSkinPixmap(style[DS_BTN1_IMAGES + i].c_str());
    m_nTitleAlign = ParseAlignment(style[DS_TITLE_ALIGN].c_str());
    m_clrTitle = ParseColorW(style[DS_TITLE_COLOR].c_str());
}

bool CKQSkinFrame::Resize(const QSize& newSize, const QSize& oldSize)
{
    if (m_pixFrame.isNull()) return false;
    QRect& caption = m_rcSkin[RC_CAPTION];
    caption.setWidth(newSize.width());
    caption.moveTo(0, 0);
    for (int i = RC_BTN4_POS; i <= RC_BTN1_POS; ++i) {
        QRect& pos = m_rcSkin[i];
        if (pos.isEmpty()) continue;
        // A negative x counts from the right edge; afterwards the button follows the width.
        if (pos.left() < 0) pos.moveLeft(newSize.width() + pos.left());
        else pos.translate(newSize.width() - oldSize.width(), 0);
    }
    if (newSize.width() > m_pixFrame.width() || newSize.height() > m_pixFrame.height())
        BuildBackground(newSize.width(), newSize.height());
    else
        m_pixCache = m_pixFrame.copy(0, 0, newSize.width(), newSize.height());
    return true;
}

void CKQSkinFrame::BuildBackground(int w, int h)
{
    if (w <= 0 || h <= 0) {
        m_pixCache = QPixmap();
        return;
    }
    m_pixCache = QPixmap(w, h);
    m_pixCache.fill(Qt::transparent);
    QPainter p(&m_pixCache);
    if (!m_pixBackground.isNull()) p.drawPixmap(QRect(0, 0, w, h), m_pixBackground);
    else p.fillRect(QRect(0, 0, w, h), m_clrBackground);

    const QRect* R = m_rcSkin;
    auto piece = [&](int i, int x, int y) {
        if (R[i].width() > 0 && R[i].height() > 0) p.drawPixmap(QPoint(x, y), m_pixFrame, R[i]);
    };
    const int top = R[RC_TOPLEFT].height();
    const int bottom = R[RC_BOTTOMLEFT].height();

    piece(RC_TOPLEFT, 0, 0);
    // Each tiling loop needs a tile of positive size to advance; others are skipped.
    if (R[RC_TOP].width() > 0)
        for (int x = R[RC_TOPLEFT].width(); x < w - R[RC_TOPRIGHT].width(); x += R[RC_TOP].width())
            piece(RC_TOP, x, 0);
    piece(RC_TOPRIGHT, w - R[RC_TOPRIGHT].width(), 0);

    piece(RC_LEFT_TOP, 0, top);
    if (R[RC_LEFT].height() > 0)
        for (int y = top + R[RC_LEFT_TOP].height(); y < h - bottom - R[RC_LEFT_BOTTOM].height();
             y += R[RC_LEFT].height())
            piece(RC_LEFT, 0, y);
    piece(RC_LEFT_BOTTOM, 0, h - bottom - R[RC_LEFT_BOTTOM].height());

    piece(RC_RIGHT_TOP, w - R[RC_RIGHT_TOP].width(), top);
    if (R[RC_RIGHT].height() > 0)
        for (int y = top + R[RC_RIGHT_TOP].height(); y < h - bottom - R[RC_RIGHT_BOTTOM].height();
             y += R[RC_RIGHT].height())
            piece(RC_RIGHT, w - R[RC_RIGHT].width(), y);
    piece(RC_RIGHT_BOTTOM, w - R[RC_RIGHT_BOTTOM].width(), h - bottom - R[RC_RIGHT_BOTTOM].height());

    piece(RC_BOTTOMLEFT, 0, h - R[RC_BOTTOMLEFT].height());
    if (R[RC_BOTTOM].width() > 0)
        for (int x = R[RC_BOTTOMLEFT].width(); x < w - R[RC_BOTTOMRIGHT].width(); x += R[RC_BOTTOM].width())
            piece(RC_BOTTOM, x, h - R[RC_BOTTOM].height());
    piece(RC_BOTTOMRIGHT, w - R[RC_BOTTOMRIGHT].width(), h - R[RC_BOTTOMRIGHT].height());
}

QBitmap CKQSkinFrame::RoundMask(const QSize& size, const QSize& radii)
{
    const int w = size.width();
    const int h = size.height();
    const int rx = radii.width() > 0 ? radii.width() : 0;
    const int ry = radii.height() > 0 ? radii.height() : 0;
    QBitmap bmp(size);
    bmp.fill(Qt::white);
    QPainterPath path;
    QRectF arc(0, 0, 2.0 * rx, 2.0 * ry);
    path.moveTo(rx, 0);
    path.arcTo(arc, 90, 90);
    path.lineTo(0, h - ry);
    arc.moveTop(h - 2.0 * ry);
    path.arcTo(arc, 180, 90);
    path.lineTo(w - rx, h);
    arc.moveLeft(w - 2.0 * rx);
    path.arcTo(arc, 270, 90);
    path.lineTo(w, ry);
    arc.moveTop(0);
    path.arcTo(arc, 0, 90);
    path.lineTo(rx, 0);
    QPainter p(&bmp);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    p.drawPath(path);
    return bmp;
}

bool CKQSkinFrame::ClampDrop(QPoint* p, int width)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect S = screen ? screen->geometry() : QRect();
    const QRect A = screen ? screen->availableGeometry() : QRect();
    const int m = A.top();
    bool moved = false;
    if (p->y() < m) p->setY(m);
    if (A.bottom() < S.bottom() && A.bottom() < p->y() + m) {
        p->setY(A.bottom() - m);
        moved = true;
    }
    if (S.left() < A.left() && p->x() + width - m < A.left()) {
        p->setX(A.left() + m - width);
        moved = true;
    }
    if (A.right() < S.right() && A.right() < p->x() + m) {
        p->setX(A.right() - m);
        moved = true;
    }
    return moved;
}

int CKQSkinFrame::HitTest(const QPoint& pt) const
{
    for (int n = 1; n <= 4; ++n)
        if (m_rcSkin[posOf(n)].contains(pt)) return n;
    return 0;
}

QRect CKQSkinFrame::ButtonPos(int nButton) const
{
    return nButton >= 1 && nButton <= 4 ? m_rcSkin[posOf(nButton)] : QRect();
}

const QPixmap* CKQSkinFrame::ButtonImage(int nButton, int state) const
{
    const QPixmap& pix = m_pixButton[imagesOf(nButton) + state];
    return pix.isNull() ? nullptr : &pix;
}

void CKQSkinFrame::PaintButtons(bool bUseImages)
{
    if (m_pixCache.isNull()) return;
    QPainter p(&m_pixCache);
    for (int n = 1; n <= 4; ++n) {
        const QRect pos = m_rcSkin[posOf(n)];
        const bool hasImages = bUseImages && ButtonImage(n, BTN_NORMAL);
        if (pos.isEmpty() && !hasImages) continue;
        int state = BTN_NORMAL;
        if (m_nHotBtn == n && (m_nBtnState == BTN_HOVER || m_nBtnState == BTN_PRESSED)) state = m_nBtnState;
        if (hasImages) {
            // A state without its own image keeps the normal one.
            const QPixmap* img = ButtonImage(n, state);
            if (!img) img = ButtonImage(n, BTN_NORMAL);
            p.drawPixmap(pos, *img);
        } else {
            const QRect src = m_rcSkin[piecesOf(n) + state];
            if (!m_pixFrame.isNull() && src.width() > 0 && src.height() > 0) p.drawPixmap(pos.topLeft(), m_pixFrame, src);
        }
    }
}

unsigned CKQSkinFrame::KeyModifiers(Qt::KeyboardModifiers mods)
{
    unsigned v = 0;
    if (mods & Qt::ShiftModifier) v |= 0x10;
    if (mods & Qt::ControlModifier) v |= 0x11;
    if (mods & Qt::AltModifier) v |= 0x12;
    return v;
}

unsigned CKQSkinFrame::DialogKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Right: return 39;
    case Qt::Key_F1: return 112;
    case Qt::Key_Return: return 13;
    default: return 0;
    }
}

unsigned CKQSkinFrame::MainWindowKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Right: return 39;
    case Qt::Key_F1: return 112;
    case Qt::Key_F4: return 115;
    default: return unsigned(qtKey);
    }
}

QPoint CKQSkinFrame::CenterIn(const QRect& area, const QRect& available) const
{
    int w = available.width() < m_szWindow.width() ? std::max(available.width(), m_szMinCenter.width())
                                                    : m_szWindow.width();
    int h = available.height() < m_szWindow.height() ? std::max(available.height(), m_szMinCenter.height())
                                                      : m_szWindow.height();
    if (area.width() >= w && area.height() >= h)
        return QPoint(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    return area.topLeft();
}
