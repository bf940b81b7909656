// The Win32-style records and numbers that the framework's interfaces pass around.
// Fields are fixed-width 32-bit (16-bit for the date-time record) so that "-1, all bits
// set" and colour arithmetic keep the meaning the callers expect on a 64-bit system.
#pragma once

#include <cstdint>

typedef int32_t BOOL;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t COLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef tagRECT RECT;

struct tagPOINT {
    LONG x;
    LONG y;
};
typedef tagPOINT POINT;

struct tagSIZE {
    LONG cx;
    LONG cy;
};
typedef tagSIZE SIZE;

// Header of a notification: source window, source id, code (all 32-bit here).
struct tagNMHDR {
    uint32_t hwndFrom;
    uint32_t idFrom;
    uint32_t code;
};
typedef tagNMHDR NMHDR;

// The 48-byte item notification block of the list control (item-activation layout).
struct KQ_NMITEMACTIVATE {
    tagNMHDR hdr;
    int32_t iItem;
    int32_t iSubItem;
    uint32_t uNewState;
    uint32_t uOldState;
    uint32_t uChanged;
    tagPOINT ptAction;
    int32_t lParam;
    uint32_t uKeyFlags;
};

// Date and time in the order of the Windows SYSTEMTIME record.
struct _KQ_SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef _KQ_SYSTEMTIME KQ_SYSTEMTIME;

// Framework messages (the first two carry the Win32 command and notification numbers).
enum : uint32_t {
    KQ_MSG_NOTIFY = 78,
    KQ_MSG_COMMAND = 273,
    KQ_MSG_UIMESSAGE = 275,
};

// Window messages the framework understands by number.
enum : uint32_t {
    KQ_WM_CLOSE = 16,
    KQ_WM_WTSSESSION_CHANGE = 689,
    KQ_WTS_SESSION_LOCK = 7,
    KQ_WTS_SESSION_UNLOCK = 8,
};

// Notification codes raised by the list control.
enum : uint32_t {
    KQ_NM_CLICK = 2,
    KQ_NM_DBLCLK = 3,
    KQ_NM_HEADERCLICK = 9,
    KQ_NM_ITEMCHANGED = 10,
};

// Control ids the list control sends for its check boxes.
enum : uint32_t {
    KQ_ID_LIST_HEADER_CHECK = 2132,
    KQ_ID_LIST_ROW_CHECK = 2133,
};

// Style bit that shows a control after Create.
enum : uint32_t { KQ_WS_VISIBLE = 0x10000000u };
