// Texts into and out of the framework's controls: narrow texts (UTF-8, the ANSI
// code page here) and numbers set as a control's or a list cell's text. Every
// function takes a null control and then does nothing (answers 0).
#pragma once

#include <cstring>
#include <string>

#include "KQInterfaces.h"
#include "TextUtil.h"

namespace Remuxel {

// The longest narrow text SetControlTextA takes; a longer one leaves the control as it is.
constexpr size_t kControlTextLimit = 250;

inline void SetControlTextA(CKQEditCtrl* control, const char* text)
{
    if (!control || !text || std::strlen(text) > kControlTextLimit)
        return;
    control->SetWindowTextW(WideText(text).c_str());
}

inline void SetControlTextInt(CKQEditCtrl* control, int value)
{
    if (!control)
        return;
    wchar_t text[12];
    IntToWide(value, text);
    control->SetWindowTextW(text);
}

inline int SetListCellTextW(CKQListCtrl* list, int row, int column, const wchar_t* text)
{
    return list ? list->SetItemText(row, column, text ? text : L"") : 0;
}

// A file name may be longer than a fixed buffer would hold: the whole text is set.
inline void SetListCellTextA(CKQListCtrl* list, int row, int column, const char* text)
{
    if (list)
        SetListCellTextW(list, row, column, WideText(text ? text : "").c_str());
}

inline int SetListCellInt(CKQListCtrl* list, int row, int column, int value)
{
    wchar_t text[12];
    IntToWide(value, text);
    return SetListCellTextW(list, row, column, text);
}

// The list's GetItemText: at most length - 1 characters and the end mark.
inline int GetListCellText(CKQListCtrl* list, int row, int column, wchar_t* buffer, int length)
{
    return list ? list->GetItemText(row, column, buffer, length) : 0;
}

}  // namespace Remuxel
