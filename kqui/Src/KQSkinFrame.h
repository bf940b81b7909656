// The skinned frame shared by the frameless dialog and the main window: the skin values
// read from a DialogStyle, the composed background cache (nine-piece border tiled over a
// background image or colour), the title-bar buttons (positions, state, hit testing,
// painting), the round window mask, the caption drag, the window timers and the key
// translation. The windows own one and forward their Qt events to it.
#pragma once

#include <map>

#include <QBitmap>
#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "KQSkinStyles.h"

class IKQDialogEvent;

class CKQSkinFrame {
public:
    // Indexes of the skin rectangles: 0..11 border pieces of the frame image, 12..23 the
    // title-button pieces (normal, hover, pressed of buttons 4, 3, 2, 1), 24..27 the
    // positions of buttons 4, 3, 2, 1 in the window, 28 the caption.
    enum {
        RC_TOPLEFT = 0, RC_TOP, RC_TOPRIGHT, RC_LEFT_TOP, RC_LEFT, RC_LEFT_BOTTOM,
        RC_RIGHT_TOP, RC_RIGHT, RC_RIGHT_BOTTOM, RC_BOTTOMLEFT, RC_BOTTOM, RC_BOTTOMRIGHT,
        RC_BTN4_PIECES = 12, RC_BTN3_PIECES = 15, RC_BTN2_PIECES = 18, RC_BTN1_PIECES = 21,
        RC_BTN4_POS = 24, RC_BTN3_POS = 25, RC_BTN2_POS = 26, RC_BTN1_POS = 27,
        RC_CAPTION = 28, RC_COUNT = 29
    };
    // Button states.
    enum { BTN_NORMAL = 0, BTN_HOVER = 1, BTN_PRESSED = 2 };

    // bZeroed: every skin value starts as zero bytes (the main window's start): sizes 0 x 0,
    // rectangles the one pixel at the origin. Otherwise sizes are invalid and rectangles null.
    explicit CKQSkinFrame(bool bZeroed);

    // Steps of SetSkin after the window size: corner radii, background colour and image,
    // frame image, minimum centring size, rectangles; with bDialogExtras also the button
    // images, title alignment and title colour.
    void ApplySkin(const DialogStyle& style, bool bDialogExtras);

    // Resize handling: caption and button positions follow the width, the background cache
    // is rebuilt. False (nothing done) without a frame image.
    bool Resize(const QSize& newSize, const QSize& oldSize);
    // The cache: background image or colour, then the border pieces, each tiled at its own
    // size. Pieces of non-positive size are skipped.
    void BuildBackground(int w, int h);
    // Mask of a w x h window with rounded corners of radii (rx, ry).
    static QBitmap RoundMask(const QSize& size, const QSize& radii);

    // Button 1, 2, 3, 4 whose position holds pt (edges included), in that order; 0 for none.
    int HitTest(const QPoint& pt) const;
    // Where a window `width` wide dropped at top-left `p` after a caption drag goes, so that
    // a strip of it stays reachable inside the primary screen's available area; false when
    // the drop point may stay as it is.
    static bool ClampDrop(QPoint* p, int width);
    QRect ButtonPos(int nButton) const;
    // Draws the four buttons into the cache in their current states; bUseImages: a
    // button's own images are drawn when its normal image is loaded (the dialog).
    void PaintButtons(bool bUseImages);

    // Modifier value of the key events: Shift 0x10, Control 0x11, Alt 0x12, or-ed.
    static unsigned KeyModifiers(Qt::KeyboardModifiers mods);
    // The dialog's key value: Escape 27, Space 32, Left 37, Right 39, F1 112, Return 13,
    // anything else 0.
    static unsigned DialogKey(int qtKey);
    // The main window's: the Qt key code itself, with Escape, Space, Left, Right, F1 and
    // F4 translated (27, 32, 37, 39, 112, 115).
    static unsigned MainWindowKey(int qtKey);

    // Centre position for a window of size m_szWindow within the area, bounded below by
    // m_szMinCenter when the available area is smaller.
    QPoint CenterIn(const QRect& area, const QRect& available) const;

    // Skin values, read by the windows.
    QPixmap m_pixFrame;          // frame image: border and button pieces
    QPixmap m_pixBackground;     // background image, drawn scaled
    QSize m_szWindow;            // size from the skin or MoveWindow, used when centring
    QSize m_szMinCenter;         // lower bound of the size used when centring
    QSize m_szCorner;            // radii of the round mask
    QColor m_clrBackground;      // used without a background image
    QRect m_rcSkin[RC_COUNT];
    int m_nTitleAlign;           // 0 left, 1 centre, 2 right
    QPixmap m_pixButton[12];     // button 1, 3, 2, 4 images: normal, hover, pressed each
    QColor m_clrTitle;
    QPixmap m_pixCache;          // the background at the current size with the buttons

    // Title-bar button and drag state.
    int m_nBtnState;
    int m_nHotBtn;
    bool m_bDragging;
    QPoint m_ptDragOffset;

    // Timers: the caller's id -> the Qt timer id.
    std::map<unsigned, int> m_mapTimers;

private:
    const QPixmap* ButtonImage(int nButton, int state) const;
};
