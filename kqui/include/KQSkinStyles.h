// Skin records: plain records of wide strings that the application fills by position
// (image names relative to the skin folder, "x,y,w,h" rectangles, "RRGGBB" colours,
// "w,h" sizes, modes and keywords) and hands to a control's SetSkin. A control copies
// what it needs during SetSkin and keeps no pointer to the record.
#pragma once

#include <cstdint>
#include <string>

// N wide strings addressed by position; an index outside 0..N-1 reaches a scratch string
// that no control reads.
template <int N>
struct KQSkinRecord {
    static constexpr int kFieldCount = N;
    std::wstring m_str[N];

    std::wstring& operator[](int n) { return (n >= 0 && n < N) ? m_str[n] : m_strScratch; }
    const std::wstring& operator[](int n) const { return (n >= 0 && n < N) ? m_str[n] : m_strScratch; }

private:
    std::wstring m_strScratch;
};

// Frameless dialog and main window: fields 0..69 (see KQDialogStyleField), with the one-byte
// flag stored between fields 54 and 55.
struct DialogStyle {
    static constexpr int kFieldCount = 70;
    std::wstring m_strHead[55];   // fields 0..54
    uint8_t m_bDialogFlag = 0;    // 0 for the main window, 1 for its dialogs; read by no window
    std::wstring m_strTail[15];   // fields 55..69

    std::wstring& operator[](int n)
    {
        if (n >= 0 && n < 55) return m_strHead[n];
        if (n >= 55 && n < 70) return m_strTail[n - 55];
        return m_strScratch;
    }
    const std::wstring& operator[](int n) const { return const_cast<DialogStyle&>(*this)[n]; }

private:
    std::wstring m_strScratch;
};

// Field numbers of DialogStyle: those read by the windows, and those the application fills
// that no window reads.
enum KQDialogStyleField {
    DS_FRAME_IMAGE = 0,         // source of the border and title-button pieces
    DS_BG_IMAGE = 1,            // background image, drawn scaled
    DS_BG_MODE = 2,             // "tile" or "stretch"; read by no window
    DS_BG_COLOR = 3,            // background colour when there is no background image
    DS_TOPLEFT = 4,             // border pieces: 4, 6, 8 top; 10, 12, 14 left; 16, 18, 20 bottom;
    DS_TOP = 6,                 // 22, 24, 26 right (bottom piece, tile, top piece)
    DS_TOPRIGHT = 8,
    DS_LEFT_TOP = 10,
    DS_LEFT = 12,
    DS_LEFT_BOTTOM = 14,
    DS_BOTTOMLEFT = 16,
    DS_BOTTOM = 18,
    DS_BOTTOMRIGHT = 20,
    DS_RIGHT_BOTTOM = 22,
    DS_RIGHT = 24,
    DS_RIGHT_TOP = 26,
    DS_TOPLEFT_MODE = 5,        // modes of the pieces (5, 7, ... 27): "tile" or "stretch";
    DS_TOP_MODE = 7,            // read by no window
    DS_BTN4_PIECES = 28,        // normal, hover, pressed pieces: 28..30 button 4,
    DS_BTN3_PIECES = 31,        // 31..33 button 3 (minimise), 34..36 button 2 (maximise),
    DS_BTN2_PIECES = 34,        // 37..39 button 1 (close)
    DS_BTN1_PIECES = 37,
    DS_BTN4_POS = 41,           // positions of buttons 4, 3, 2, 1 (negative x from the right)
    DS_BTN3_POS = 42,
    DS_BTN2_POS = 43,
    DS_BTN1_POS = 44,
    DS_TITLE_FONT_FAMILY = 45,  // title font: family, size, weight; read by no window
    DS_TITLE_FONT_SIZE = 46,
    DS_TITLE_FONT_WEIGHT = 47,
    DS_TITLE_COLOR = 48,
    DS_SPARE_COLOR = 49,        // a colour read by no window
    DS_TITLE_ALIGN = 53,        // "left", "center", "right"
    DS_CAPTION = 54,            // drag area
    DS_SPARE_RECT = 55,         // a rectangle read by no window
    DS_ROUND_CORNER = 56,       // "rx,ry"
    DS_WINDOW_SIZE = 57,        // "w,h": the window takes this size and centres itself
    DS_BTN1_IMAGES = 58,        // normal, hover, pressed images: 58..60 button 1,
    DS_BTN3_IMAGES = 61,        // 61..63 button 3, 64..66 button 2, 67..69 button 4
    DS_BTN2_IMAGES = 64,
    DS_BTN4_IMAGES = 67,
};

// Push buttons: 0 normal, 1 hover, 2 pressed, 3 disabled image; 4..7 unused.
// The title-bar buttons' pieces and images in DialogStyle follow the same order:
// DS_BTN1_PIECES + IB_HOVER is the hover piece of button 1.
enum KQButtonImageField {
    IB_NORMAL = 0,
    IB_HOVER = 1,
    IB_PRESSED = 2,
    IB_DISABLED = 3,
};

struct ImageButtonStyle : KQSkinRecord<8> {
    ImageButtonStyle() = default;
    ImageButtonStyle(const ImageButtonStyle& other) = default;
    ImageButtonStyle& operator=(const ImageButtonStyle& other) = default;
};

// State images: 0 checked normal, 1 checked hover, 2 checked pressed, 3 unchecked normal,
// 4 unchecked hover, 5 unchecked pressed, 6 checked disabled, 7 unchecked disabled.
enum KQStateImageField {
    SI_CHECKED_NORMAL = 0,
    SI_CHECKED_HOVER = 1,
    SI_CHECKED_PRESSED = 2,
    SI_UNCHECKED_NORMAL = 3,
    SI_UNCHECKED_HOVER = 4,
    SI_UNCHECKED_PRESSED = 5,
    SI_CHECKED_DISABLED = 6,
    SI_UNCHECKED_DISABLED = 7,
};
struct ImageCheckBox : KQSkinRecord<8> {};
struct ImageRadioBox : KQSkinRecord<8> {};

// Combo boxes: 0 image; 1..7 rectangles in it (1 list hidden, 3 shown below, 4 shown above).
enum KQComboBoxStyleField {
    CB_IMAGE = 0,
    CB_LIST_HIDDEN = 1,
    CB_SPARE_RECT_2 = 2,        // drawn by no control
    CB_LIST_BELOW = 3,
    CB_LIST_ABOVE = 4,
    CB_SPARE_RECT_5 = 5,        // drawn by no control
};
struct ImageComboBoxStyle : KQSkinRecord<15> {};

// List control: 0 image, 1..20 pieces, 21..40 their modes, 41/42 even/odd row colours,
// 43..45 further colours; then four ints (3rd: header height, 4th: row height).
enum KQListCtrlStyleField {
    LC_EVEN_ROW_COLOR = 41,
    LC_ODD_ROW_COLOR = 42,
    LC_SPARE_COLOR_1 = 43,      // 43..45: colours read by no control
    LC_SPARE_COLOR_2 = 44,
    LC_SPARE_COLOR_3 = 45,
};
struct ListCtrlStyle : KQSkinRecord<46> {
    int32_t m_nInt1 = 0;
    int32_t m_nInt2 = 0;
    int32_t m_nHeaderHeight = 0;
    int32_t m_nRowHeight = 0;
};

// Progress bars: 0 filled part, 1 background, 2 left mask, 3 right mask.
struct ImageProgressCtrlStyle : KQSkinRecord<4> {};

// Date-time control: image names by position.
struct ImageDateTimeStyle : KQSkinRecord<10> {};

// Records of controls whose fields the core never reads.
struct ImageSliderStyle : KQSkinRecord<16> {};
struct ImageMonthCalStyle : KQSkinRecord<16> {};
