// The framework's public surface: one control interface CKQ<control> (what the application
// calls) and one event sink IKQ<control>Event (what the application implements) per kind
// of window or control. The Qt implementations CKQQT<control> derive first from their Qt
// widget and second from the interface; a KQ_Create* factory hands out the interface part.
//
// The order of the virtual operations is part of the contract. Every operation has a
// default that does nothing and answers 0/null/false, except: CKQDialog::DoModalDlg -1,
// CKQComboBox::GetCurSel -1, CKQButton::IsEnabled true, CKQListCtrl::IsSelected 1, and
// CKQDialog::GetThisMessageIDs, which forwards to the sink.
//
// Conventions shared by the implementations: rectangles arrive as (left, top, right,
// bottom) and Create takes width = right - left; MoveWindow(tagRECT*) adds 1 (the static
// text excepted); rectangles handed back have inclusive right and bottom. Colours arrive as
// 0x00BBGGRR. Style bit KQ_WS_VISIBLE shows a control after Create. Text getters take the
// buffer size in characters, copy at most size - 1 and terminate (KQ_CopyTextOut).
#pragma once

#include <set>

#include "KQEventBase.h"
#include "KQGeometry.h"
#include "KQSkinStyles.h"
#include "KQWinTypes.h"

enum WINDOW_TYPE { KQ_WND_TYPE_DIALOG = 0, KQ_WND_TYPE_VIEW = 1, KQ_WND_TYPE_OTHER = 2 };
enum SLIDER_RESPONSE_MODE { KQ_SLIDER_RESPONSE_RELEASE = 0, KQ_SLIDER_RESPONSE_MOVE = 1 };
enum ControlIdentifier { KQ_CONTROL_NONE = 0 };
enum ControlStatus { KQ_STATUS_NONE = 0 };

// ------------------------------------------------------------------------- event sinks

// Sink of the dialog and the main window. Dlg_OnInitDialog(true) comes from Create
// (modeless), Dlg_OnInitDialog(false) from DoModalDlg; the application builds its child
// controls there, with GetUIWnd() as their parent.
class IKQDialogEvent : public CKQEventBase {
public:
    IKQDialogEvent() : m_pUIWnd(nullptr) {}
    ~IKQDialogEvent() override {}
    const KQ_MSGMAP* GetKQMessageMap() const override { return nullptr; }
    int* GetThisMessageIDs() override { return CKQEventBase::GetThisMessageIDs(); }
    virtual int Dlg_OnInitDialog(bool bFirst) = 0;
    virtual void Dlg_OnOK() {}
    virtual void Dlg_OnCancel() {}
    virtual void OnDlgSize(unsigned nType, int& cx, int& cy) { (void)nType; (void)cx; (void)cy; }
    // 1 keeps the window open.
    virtual int Dlg_Close() { return 0; }
    virtual void Dlg_Destroy() {}
    virtual void OnDlgNcActivate(int bActive) { (void)bActive; }
    virtual void OnDlgFileDrop(const wchar_t* pPath) { (void)pPath; }
    virtual void OnDlgMouseLeave() {}
    virtual void OnDlgMouseHover() {}
    virtual void OnDlgShowWindow(int bShow, unsigned nStatus) { (void)bShow; (void)nStatus; }
    virtual void OnDlgTimer(unsigned nIDEvent) { (void)nIDEvent; }
    virtual void OnDlgKeyDown(unsigned nModifiers, unsigned nKey) { (void)nModifiers; (void)nKey; }
    virtual void OnDlgKeyUp(unsigned nModifiers, unsigned nKey) { (void)nModifiers; (void)nKey; }
    virtual void OnMsgScreenLock(int bLocked) { (void)bLocked; }

    // The window widget (a QWidget*) while a window built with this sink lives.
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd;
};

class IKQViewEvent : public CKQEventBase {
public:
    IKQViewEvent() : m_pUIWnd(nullptr) {}
    ~IKQViewEvent() override {}
    const KQ_MSGMAP* GetKQMessageMap() const override { return nullptr; }
    int* GetThisMessageIDs() override { return CKQEventBase::GetThisMessageIDs(); }
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnSize(unsigned nType, int cx, int cy) { (void)nType; (void)cx; (void)cy; }
    virtual void OnLButtonDown(unsigned nFlags, tagPOINT pt) { (void)nFlags; (void)pt; }
    virtual void OnLButtonDblClk(unsigned nFlags, tagPOINT pt) { (void)nFlags; (void)pt; }

    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd;
};

class IKQButtonEvent {
public:
    virtual void BTN_OnLButtonDown(int nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void BTN_OnLButtonUp(int nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void BTN_OnMouseMove(int nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void BTN_OnMouseLeave(int nID, unsigned nFlags, LONG l) { (void)nID; (void)nFlags; (void)l; }
    virtual void BTN_OnClicked(int nID) { (void)nID; }
    virtual void BTN_OnCustomerClicked() {}
};

class IKQCheckBoxEvent {
public:
    virtual void BTN_OnLButtonDown() {}
    virtual void BTN_OnLButtonUp() {}
    virtual void BTN_OnMouseMove() {}
    virtual void ChangeCheckState(int nID) { (void)nID; }
};

class IKQRadioBoxEvent {
public:
    virtual void RADIO_OnClicked(int bChecked, int nID, tagPOINT pt) { (void)bChecked; (void)nID; (void)pt; }
    virtual void RADIO_OnShowWindow(int bShow, unsigned nStatus, int nID) { (void)bShow; (void)nStatus; (void)nID; }

private:
    void* m_pReserved = nullptr;   // kept for layout; nothing sets or reads it
};

class IKQEditCtrlEvent {
public:
    virtual void EDIT_OnTextChange(unsigned nID, wchar_t* pText) { (void)nID; (void)pText; }
    virtual void EDIT_OnEnterPressed(unsigned nID, wchar_t* pText) { (void)nID; (void)pText; }
};

class IKQComboBoxEvent {
public:
    virtual void SelectChanged(int nID, int nIndex) { (void)nID; (void)nIndex; }
};

class IKQListBoxEvent {
public:
    virtual void LISTBOX_OnLButtonDown() = 0;
    virtual void LISTBOX_OnLButtonUp() = 0;
    virtual void LISTBOX_OnMouseMove() = 0;
};

class IKQGroupBoxEvent {
public:
    virtual void GROUPBOX_OnLButtonDown() = 0;
    virtual void GROUPBOX_OnLButtonUp() = 0;
    virtual void GROUPBOX_OnMouseMove() = 0;
};

class IKQStaticEvent {
public:
    virtual void STATIC_OnLButtonDown(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void STATIC_OnLButtonUp(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void STATIC_OnMouseMove(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
};

class IKQPictureCtrlEvent {
public:
    virtual void PICTRL_OnLButtonDown(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void PICTRL_OnLButtonUp(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
    virtual void PICTRL_OnMouseMove(unsigned nID, unsigned nFlags, tagPOINT pt) { (void)nID; (void)nFlags; (void)pt; }
};

class IKQSliderCtrlEvent {
public:
    virtual void KQ_OnSliderPos(int nID, int nPos) { (void)nID; (void)nPos; }
};

class IKQProgressCtrlEvent {
public:
    virtual void PROGRESS_OnLButtonDown() = 0;
    virtual void PROGRESS_OnLButtonUp() = 0;
    virtual void PROGRESS_OnMouseMove() = 0;
};

class IKQListCtrlEvent {
public:
    virtual void Selection_OnMouseRelease(int nRow) { (void)nRow; }
    virtual void OnButton(int nButtonID, int nRow) { (void)nButtonID; (void)nRow; }
};

class IKQTabCtrlEvent {
public:
    virtual void TAB_OnLButtonDown() = 0;
    virtual void TAB_OnLButtonUp() = 0;
    virtual void TAB_OnMouseMove() = 0;
};

class IKQDateTimeCtrlEvent {
public:
    virtual void DTN_DropDownMonthCal(unsigned nID) { (void)nID; }
    virtual void DTN_DateTimeChange(unsigned nID, _KQ_SYSTEMTIME st) { (void)nID; (void)st; }
};

class IKQMonthCalCtrlEvent {
public:
    virtual void MONTHCAL_DateSelected(unsigned nID, _KQ_SYSTEMTIME st) { (void)nID; (void)st; }
};

class IKQIPAddressCtrlEvent {
public:
    virtual void IPADDR_OnLButtonDown() = 0;
    virtual void IPADDR_OnLButtonUp() = 0;
    virtual void IPADDR_OnMouseMove() = 0;
};

class IKQChildWndEvent {
public:
    virtual void Dlg_OnCommand(unsigned nID) { (void)nID; }
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd = nullptr;
};

class IKQFrameEvent {
public:
    virtual void OnCreate() = 0;
    virtual void OnDistroy() {}
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd = nullptr;
};

class IKQControlBarEvent {
public:
    virtual void OnCreate() = 0;
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd = nullptr;
};

class IKQWndTabBarEvent {
public:
    void* GetUIWnd() const { return m_pUIWnd; }
    void SetUIWnd(void* pWnd) { m_pUIWnd = pWnd; }

private:
    void* m_pUIWnd = nullptr;
};

class IPlayControlEvent {
public:
    virtual void OnControlCommand(ControlIdentifier id, ControlStatus st) { (void)id; (void)st; }
    virtual void OnCBVolumeSlip(int n) { (void)n; }
    virtual void OnCBPlayModeSlip(int n) { (void)n; }
};

class IKQMenuEvent {
public:
    virtual void Menu_OnAction(int nID) { (void)nID; }
};

// ------------------------------------------------------------------ control interfaces

// Holds the sink; copies share it.
template <class Sink>
class CKQControlBase {
public:
    explicit CKQControlBase(Sink* pEvent) : m_pEvent(pEvent) {}
    Sink* GetEventSink() const { return m_pEvent; }

protected:
    Sink* m_pEvent;
};

class CKQDialog : public CKQControlBase<IKQDialogEvent> {
public:
    // Building a dialog on a sink starts its message-id list afresh.
    explicit CKQDialog(IKQDialogEvent* pEvent = nullptr) : CKQControlBase(pEvent)
    {
        if (m_pEvent) m_pEvent->ResetMessageIDCache();
    }
    virtual ~CKQDialog() {}
    virtual int* GetThisMessageIDs() { return m_pEvent ? m_pEvent->GetThisMessageIDs() : nullptr; }
    virtual int CreateDlg(void*) { return 0; }
    virtual int DoModalDlg() { return -1; }
    virtual int Create(const wchar_t*, void*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void MFCOK() {}
    virtual void MFCCancel() {}
    virtual void CenterWindow(void**) {}
    virtual void SetSkin(DialogStyle*) {}
    virtual void Screen2Client(tagPOINT*) {}
    virtual void Screen2Client(tagRECT*) {}
    virtual void GetDlgClientRect(tagRECT*) {}
    virtual void GetDlgWindowRect(tagRECT*) {}
    virtual void SendDlgMessage(unsigned, unsigned, LONG) {}
    virtual int IsDlgZoomed() { return 0; }
    virtual void SetDrawBackGround(int) {}
    virtual int DlgIsWindow() { return 0; }
    virtual int SetDlgWindowPos(void*, int, int, int, int, unsigned) { return 0; }
    virtual int ModifyDlgStyleEx(DWORD, DWORD, unsigned) { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void SetDlgIcon(unsigned) {}
    virtual void SetDlgIcon(const wchar_t*) {}
    virtual int IsDlgVisible() { return 0; }
    virtual void EnableNcLBtnDown(int) {}
    virtual unsigned SetDlgTimer(unsigned, unsigned) { return 0; }
    virtual int KillDlgTimer(unsigned) { return 0; }
    virtual void SetSizeRoundCorner(const wchar_t*) {}
    virtual void MacShowFullScreen(bool) {}
    virtual void MacShowMinimize(bool) {}
    virtual void MacShowMaximize(bool) {}
    virtual int HasFocus() { return 0; }
    virtual void SetFocus() {}
    virtual int IsActiveWindow() { return 0; }
    virtual void ActiveWindow() {}

    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQButton : public CKQControlBase<IKQButtonEvent> {
public:
    explicit CKQButton(IKQButtonEvent* pEvent = nullptr) : CKQControlBase(pEvent) {}
    virtual ~CKQButton() {}
    virtual int Create(const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageButtonStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void EnableWindow(int) {}
    virtual void SetTextColor(DWORD) {}
    virtual void SetTextOffset(int, int) {}
    virtual void SetTextAlign(unsigned) {}
    virtual void SetTooltipEnable(int) {}
    virtual void SetToolTipText(const wchar_t*) {}
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void GetBTNWindowRect(tagRECT*) {}
    virtual void EnableAnimation(int) {}
    virtual bool IsEnabled() { return true; }
    virtual void SetBoldHeavy(int) {}
    // The id given to Create.
    virtual unsigned GetDlgCtrlID() const { return 0; }
};

class CKQCheckBox : public CKQControlBase<IKQCheckBoxEvent> {
public:
    explicit CKQCheckBox(IKQCheckBoxEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQCheckBox() {}
    virtual int Create(const char*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetCheck(int) {}
    virtual int GetCheck(int*) const { return 0; }
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual int SetSkin(ImageCheckBox*) { return 0; }
    virtual void EnableWindow(int) {}
};

class CKQRadioBox : public CKQControlBase<IKQRadioBoxEvent> {
public:
    explicit CKQRadioBox(IKQRadioBoxEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQRadioBox() {}
    virtual int Create(const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageRadioBox*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetCheck(int) {}
    virtual int GetCheck() const { return 0; }
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void SetBoldHeavy(int) {}
    virtual void SetTextColor(DWORD) {}
    virtual void SetTextOffset(int) {}
    virtual void SetTextAlign(DWORD) {}
    virtual void GetRadioClientRect(tagRECT*) {}
    virtual void GetRadioWindowRect(tagRECT*) {}
    virtual void SetImageInfo(void*, void*) {}
    virtual void SetBkColor(DWORD) {}
    virtual void SetBkRect(bool) {}
    virtual void SetTooltipEnable(int) {}
    virtual void SetToolTipText(const wchar_t*) {}
    virtual int IsWindowVisible() { return 0; }
    virtual int IsWindow() { return 0; }
    virtual void Invalidate(int) {}
    virtual void SetEnabled(int) {}
    virtual void EnableAnimation(int) {}
    virtual void SetExpendBGImge(int) {}
};

class CKQEditCtrl : public CKQControlBase<IKQEditCtrlEvent> {
public:
    explicit CKQEditCtrl(IKQEditCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQEditCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned, bool) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(const wchar_t*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual void EnableWindow(int) {}
    virtual void SetReadOnly(int) {}
    virtual void GetEditCtrolPos(tagRECT&) {}
    virtual void SetRegExp() {}
    virtual void SetTextColor(DWORD) {}
};

class CKQComboBox : public CKQControlBase<IKQComboBoxEvent> {
public:
    explicit CKQComboBox(IKQComboBoxEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQComboBox() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageComboBoxStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int AddString(const wchar_t*) { return 0; }
    virtual int DeleteString(unsigned) { return 0; }
    // The item's text in at most size - 1 characters, terminated.
    virtual int GetLBText(int, wchar_t*, int) const { return 0; }
    virtual int GetCurSel() const { return -1; }
    virtual int SetCurSel(int) { return 0; }
    virtual int GetCount() const { return 0; }
    virtual void EnableWindow(int) {}
    virtual void SetOriginStyle(int) {}
    virtual void Clear() {}
    virtual void ResetContent() {}
};

class CKQListBox : public CKQControlBase<IKQListBoxEvent> {
public:
    explicit CKQListBox(IKQListBoxEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQListBox() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetCount() const { return 0; }
    // The item's text in at most size - 1 characters, terminated.
    virtual int GetText(int, wchar_t*, int) const { return 0; }
    virtual int GetCurSel() const { return 0; }
    virtual int SetCurSel(int) { return 0; }
    virtual int AddString(const wchar_t*) { return 0; }
    virtual int DeleteString(unsigned) { return 0; }
};

class CKQGroupBox : public CKQControlBase<IKQGroupBoxEvent> {
public:
    explicit CKQGroupBox(IKQGroupBoxEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQGroupBox() {}
    virtual int Create(const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetWindowTextW(const wchar_t*) {}
    virtual int GetWindowTextW(wchar_t*, int) const { return 0; }
};

class CKQStatic : public CKQControlBase<IKQStaticEvent> {
public:
    explicit CKQStatic(IKQStaticEvent* pEvent = nullptr) : CKQControlBase(pEvent) {}
    virtual ~CKQStatic() {}
    virtual int Create(const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetStaticText(wchar_t*, int) const { return 0; }
    virtual void SetStaticText(const wchar_t*) {}
    virtual void SetTextAlignFlag(unsigned) {}
    virtual unsigned GetTextAlignFlag() { return 0; }
    virtual void SetTextColor(unsigned) {}
    virtual void SetTextBold(int) {}
    virtual void GetTextSize(int&, int&) {}
    virtual void SetBgColor(unsigned, int) {}
    virtual void SetTextSize(int) {}
    virtual void GetStaticCtrolPos(tagRECT&) {}
};

class CKQPictureCtrl : public CKQControlBase<IKQPictureCtrlEvent> {
public:
    explicit CKQPictureCtrl(IKQPictureCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQPictureCtrl() {}
    virtual int Create(const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetImage(const wchar_t*) {}
    virtual void SetDrawPicture(int) {}
    virtual void* GetHWnd() { return nullptr; }
    virtual void SetWindowTextW(const wchar_t*) {}
};

class CKQSliderCtrl : public CKQControlBase<IKQSliderCtrlEvent> {
public:
    explicit CKQSliderCtrl(IKQSliderCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQSliderCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned, SLIDER_RESPONSE_MODE) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageSliderStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetPos() const { return 0; }
    virtual void GetRange(int&, int&) const {}
    virtual void SetPos(int) {}
    virtual void SetRange(int, int, int) {}
    virtual void SetTooltipEnable(int, int) {}
    virtual void EnableWindow(int) {}
};

class CKQProgressCtrl : public CKQControlBase<IKQProgressCtrlEvent> {
public:
    explicit CKQProgressCtrl(IKQProgressCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQProgressCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageProgressCtrlStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int ModifyStyleEx(DWORD, DWORD, unsigned) { return 0; }
    virtual int GetPos() { return 0; }
    virtual void GetRange(int&, int&) {}
    virtual void SetPos(int) {}
    virtual void SetRange(int, int) {}
    virtual int SetStep(int) { return 0; }
    virtual int StepIt() { return 0; }
    virtual void SetTextVisible(int) {}
};

class CKQListCtrl : public CKQControlBase<IKQListCtrlEvent> {
public:
    explicit CKQListCtrl(IKQListCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQListCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned, bool) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ListCtrlStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetCheck(int) const { return 0; }
    virtual int GetColumn(int, void*) const { return 0; }
    virtual int GetItemCount() const { return 0; }
    virtual DWORD GetItemData(int) const { return 0; }
    // The cell's text in at most size - 1 characters, terminated.
    virtual int GetItemText(int, int, wchar_t*, int) const { return 0; }
    virtual void* GetFirstSelectedItemPosition() const { return nullptr; }
    virtual int GetNextSelectedItem(void*&) const { return 0; }
    virtual DWORD GetExtendedStyle() { return 0; }
    virtual int SetCheck(int, int) { return 0; }
    virtual int SetItemData(int, DWORD) { return 0; }
    virtual int SetItemText(int, int, const wchar_t*) { return 0; }
    virtual int SubItemHitTest(void*) { return 0; }
    virtual int InsertColumn(int, const wchar_t*, int, int, int) { return 0; }
    virtual int InsertColumnCheck(int, ImageRadioBox) { return 0; }
    virtual int InsertItem(int, const wchar_t*) { return 0; }
    virtual DWORD SetExtendedStyle(DWORD) { return 0; }
    virtual int DeleteAllItems() { return 0; }
    virtual void DeleteSelectedItems(std::set<int>&) {}
    virtual void SetItemSelected(int*, int, bool) {}
    virtual int SetColumnWidth(int, int) { return 0; }
    virtual void SetColumnTextAlign(int, unsigned) {}
    virtual void SetItemWidget(int, int, const wchar_t*, const wchar_t*, const wchar_t*, ImageButtonStyle,
                               ImageButtonStyle, ImageButtonStyle) {}
    virtual void SetItemProgress(int, int, unsigned, ImageProgressCtrlStyle) {}
    virtual void SetItemCheckWidget(int, int, ImageRadioBox) {}
    virtual void SetItemIcon(int, int, const wchar_t*) {}
    virtual void SetObjectName(const wchar_t*) {}
    virtual void SetHorizontalHeaderVisible(int) {}
    virtual void ScrollToBottom() {}
    virtual void SetToolTipText(int, int, const wchar_t*) {}
    virtual void SetShowGrid(int) {}
    virtual void SetColumnHeaderText(int, const wchar_t*) {}
    virtual void EnableWindow(int) {}
    virtual void SetSelectionStyle(unsigned) {}
    virtual void EditorMode(int) {}
    virtual int IsSelected(int) { return 1; }
    virtual int IsCheck(int) { return 0; }
    virtual void GetSelectRow(std::set<int>&) {}
    virtual void SetHeaderSortEnable(int) {}
    virtual void SetColumnHidden(int, bool) {}
    virtual void SetVerticalHeaderHide() {}
    virtual void SetSortIndicatorShown(int) {}
    virtual void SetItemEditable(int, int) {}
    virtual void SetItemEdit(int, int) {}
    virtual void SetRowColor(int) {}
    virtual void EmitHeadClickFun(int) {}
    virtual void AddOperateBtn(int, int, const wchar_t*, int, ImageButtonStyle, int, int) {}
    virtual void SetBtnEnable(int, bool) {}
    virtual void SetAllCheck(int) {}
    virtual void SetItemShow(int, int, unsigned, bool) {}
    virtual void SetProgress(int, int) {}
    virtual void DeleteOperateBtn(int, int, unsigned) {}
    virtual void SetItemPicture(int, int, const wchar_t*) {}
    virtual void DeleteCheckedRows(std::set<int>&) {}
};

class CKQTabCtrl : public CKQControlBase<IKQTabCtrlEvent> {
public:
    explicit CKQTabCtrl(IKQTabCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQTabCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual int GetCurSel() const { return 0; }
    virtual DWORD GetExtendedStyle() { return 0; }
    virtual int GetItemCount() const { return 0; }
    virtual int SetCurSel(int) { return 0; }
    virtual DWORD SetExtendedStyle(DWORD, DWORD) { return 0; }
    virtual int DeleteAllItems() { return 0; }
    virtual int DeleteItem(int) { return 0; }
    virtual LONG InsertItem(int, const wchar_t*) { return 0; }
};

class CKQDateTimeCtrl : public CKQControlBase<IKQDateTimeCtrlEvent> {
public:
    explicit CKQDateTimeCtrl(IKQDateTimeCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQDateTimeCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageDateTimeStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void EnableWindow(int) {}
    virtual void GetWindowRect(tagRECT*) {}
    virtual int GetTime(_KQ_SYSTEMTIME*) const { return 0; }
    virtual int GetDate(_KQ_SYSTEMTIME*) const { return 0; }
    virtual int SetTime(_KQ_SYSTEMTIME*) { return 0; }
    virtual int SetDate(_KQ_SYSTEMTIME*) { return 0; }
    virtual void SetOriginStyle(int) {}
};

class CKQMonthCalCtrl : public CKQControlBase<IKQMonthCalCtrlEvent> {
public:
    explicit CKQMonthCalCtrl(IKQMonthCalCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQMonthCalCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin(ImageMonthCalStyle*) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void GetClientRect(tagRECT*) {}
    virtual int GetCurSel(_KQ_SYSTEMTIME*) const { return 0; }
    virtual int GetToday(_KQ_SYSTEMTIME*) const { return 0; }
    virtual int SetCurSel(_KQ_SYSTEMTIME* const) { return 0; }
    virtual void SetToday(_KQ_SYSTEMTIME* const) {}
};

class CKQIPAddressCtrl : public CKQControlBase<IKQIPAddressCtrlEvent> {
public:
    explicit CKQIPAddressCtrl(IKQIPAddressCtrlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQIPAddressCtrl() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void SetCursor() {}
    virtual int SetSkin() { return 0; }
    virtual void ShowWindow(int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void SetAddress(DWORD) {}
    virtual void SetAddress(unsigned char, unsigned char, unsigned char, unsigned char) {}
    virtual int GetAddress(DWORD&) { return 0; }
    virtual int GetAddress(unsigned char&, unsigned char&, unsigned char&, unsigned char&) { return 0; }
    virtual void ClearAddress() {}
};

class CKQChildWnd : public CKQControlBase<IKQChildWndEvent> {
public:
    explicit CKQChildWnd(IKQChildWndEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQChildWnd() {}
    virtual int Create(unsigned, const char*, int) { return 0; }
    virtual void ShowWindow(int) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQFrameWnd : public CKQControlBase<IKQFrameEvent> {
public:
    explicit CKQFrameWnd(IKQFrameEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQFrameWnd() {}
    virtual int Create(const wchar_t*, const wchar_t*, DWORD, const tagRECT&, void*, const wchar_t*, DWORD, void*)
    {
        return 0;
    }
    virtual CKQChildWnd* CreateChildWnd() { return nullptr; }
    virtual void ShowWindow(int) {}
    virtual void DockControlBar(void*, unsigned, const tagRECT*) {}
    virtual void UIEnableDocking(DWORD) {}
    virtual void SetSkin(DialogStyle*) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQControlBar : public CKQControlBase<IKQControlBarEvent> {
public:
    explicit CKQControlBar(IKQControlBarEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQControlBar() {}
    virtual int Create(void*, unsigned, DWORD, const wchar_t*) { return 0; }
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQWndTabBar : public CKQControlBase<IKQWndTabBarEvent> {
public:
    explicit CKQWndTabBar(IKQWndTabBarEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQWndTabBar() {}
    virtual int Create(void*, unsigned) { return 0; }
    virtual void Add(void*) {}
    virtual void Remove(void*) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQView : public CKQControlBase<IKQViewEvent> {
public:
    explicit CKQView(IKQViewEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQView() {}
    virtual int Create(const wchar_t*, const wchar_t*, DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual void ShowWindow(int) {}
    virtual void SetBackground(const wchar_t*) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void GetViewClientRect(tagRECT*) {}
    virtual void GetViewWindowRect(tagRECT*) {}
    virtual void Screen2Client(tagPOINT*) {}
    virtual void Screen2Client(tagRECT*) {}
    virtual int isShow() { return 0; }
    virtual int isWindow() { return 0; }
    virtual int SubclassWindow() { return 0; }
    virtual void* UnsubclassWindow() { return nullptr; }
    virtual void SetRoundCornerRadius(unsigned) {}
    virtual void SetBGClr(unsigned) {}
    virtual void SetParentWindow(void*, WINDOW_TYPE) {}
    void* GetUIWnd() const { return m_pEvent ? m_pEvent->GetUIWnd() : nullptr; }
};

class CKQPlayControlPanel : public CKQControlBase<IPlayControlEvent> {
public:
    explicit CKQPlayControlPanel(IPlayControlEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQPlayControlPanel() {}
    virtual void SetBackground(const char*) {}
    virtual void SetAnchor(ControlIdentifier, tagRECT&) {}
    virtual void SetBtnAnchorSkin(ControlIdentifier, ControlStatus, ImageRadioBox) {}
    virtual void SetControlStatus(ControlIdentifier, ControlStatus) {}
    virtual int Create(void*) { return 0; }
    virtual void DoPaint() {}
    virtual void MoveWindow(int, int, int, int) {}
    virtual void MoveWindow(tagRECT*) {}
    virtual void ShowWindow(int) {}
    virtual void SetThumbPosition(int, ControlIdentifier) {}
    ControlStatus GetControlStatus(ControlIdentifier) { return ControlStatus(0); }
    void SetSlipPosition(ControlIdentifier, float) {}
};

class CKQMenu : public CKQControlBase<IKQMenuEvent> {
public:
    explicit CKQMenu(IKQMenuEvent* pEvent) : CKQControlBase(pEvent) {}
    virtual ~CKQMenu() {}
    virtual int Create(DWORD, const tagRECT&, void*, unsigned) { return 0; }
    virtual int SetSkin() { return 0; }
    virtual void* AddMenu(const wchar_t*) { return nullptr; }
    virtual void Popup(int, int) {}
    virtual void* AddAction(const wchar_t*, int) { return nullptr; }
    virtual void AddSeparator() {}
};

// Interfaces and sinks of the media widgets, built with those widgets.
class CKQTreeCtrl;
class IKQTreeCtrlEvent;
class CKQPlayProgressPanel;
class IPlayProgressEvent;
class CKQVideoWindow;
class IKQVideoWindowEvent;
class CKQNumSpiner;
class IKQNumSpinerEvent;
class CKQImagePanel;
class IKQImagePanelEvent;
class CKQPictureEx;
class IKQPictureExEvent;
class CKQVideoInFocus;
class CKQHorizontalScene;
class CKQVerticalScene;
class IKQVerticalSceneEvent;
class CKQVerticalSceneC;
class IKQVerticalSceneCEvent;
class CKQSimulationScene;
