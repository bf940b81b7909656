// Framework entry points: start-up hooks, paths, the factories of every window and
// control with their destroy entries, text conversion, the file chooser and user messages.
// All run on the GUI thread except KQ_PostMessage.
#pragma once

#include <cstddef>
#include <string>

#include <QString>

#include "KQInterfaces.h"

class QApplication;
class QObject;
class QWidget;

// ------------------------------------------------------------------ start-up and paths

void KQ_Initialize();
// Keeps the application and makes its directory the current directory.
void KQ_SetApplication(QApplication* pApp);
QApplication* KQ_GetApplication();
// The program directory with "/" separators and no trailing separator; empty before
// KQ_SetApplication.
std::wstring KQ_GetAppPath();
// The folder skin image names are appended to (the caller ends it with "/").
void KQ_SetSkinPath(const wchar_t* pPath);
const QString& KQ_GetSkinPath();
// Remembers the path and, with an application set, applies the file as the application's
// style sheet (UTF-8). A file that does not open leaves the look unchanged.
void KQ_LoadStyleSheet(std::wstring path);
const QString& KQ_GetStyleSheetPath();
std::wstring KQ_GetEmptyPath();
// The primary screen's geometry with inclusive right and bottom; all zero without an
// application.
void KQ_GetScreenRect(tagRECT* pRect);
// UTF-8 to the local 8-bit code page, at most size - 1 bytes and terminated; size 0
// writes nothing. Answers the number of bytes written.
size_t KQ_Utf8ToLocal8Bit(const char* pUtf8, char* pBuffer, size_t size);
std::string KQ_Utf8ToLocal8Bit(const char* pUtf8);

// File or folder chooser. nMode non-zero chooses a file to open, zero a folder; the
// chosen path is written to pPath in at most nPathSize - 1 characters and terminated.
// pFilter is a Qt name filter (may be null). Answers 1 when a path was written. The
// other ints are not used.
int KQ_ShowFileDialog(int nUnused1, wchar_t* pPath, int nPathSize, int nMode, int nUnused5, int nUnused6,
                      int nUnused7, int nUnused8, const wchar_t* pFilter, QWidget* pParent);

// User message 275 to a window: sent at once, or posted (any thread; null or non-widget
// targets are ignored).
void KQ_SendMessage(QObject* pTarget, int nID, void* pData);
void KQ_PostMessage(QObject* pTarget, int nID, void* pData);

// ------------------------------------------------------------------ factories
// Each answers the control interface of a new, parentless implementation, or null.

CKQDialog* KQ_CreateDialog(IKQDialogEvent* pEvent, QWidget* pParent, int nFlags);
CKQDialog* KQ_CreateMainWindow(IKQDialogEvent* pEvent, QWidget* pParent);
CKQButton* KQ_CreateButton(IKQButtonEvent* pEvent);
CKQFrameWnd* KQ_CreateFrameWnd(IKQFrameEvent* pEvent);
CKQChildWnd* KQ_CreateChildWnd(IKQChildWndEvent* pEvent);
CKQCheckBox* KQ_CreateCheckBox(IKQCheckBoxEvent* pEvent);
CKQRadioBox* KQ_CreateRadioBox(IKQRadioBoxEvent* pEvent);
CKQEditCtrl* KQ_CreateEditCtrl(IKQEditCtrlEvent* pEvent);
CKQComboBox* KQ_CreateComboBox(IKQComboBoxEvent* pEvent);
CKQListBox* KQ_CreateListBox(IKQListBoxEvent* pEvent);
CKQGroupBox* KQ_CreateGroupBox(IKQGroupBoxEvent* pEvent);
CKQStatic* KQ_CreateStatic(IKQStaticEvent* pEvent);
CKQPictureCtrl* KQ_CreatePictureCtrl(IKQPictureCtrlEvent* pEvent);
CKQSliderCtrl* KQ_CreateSliderCtrl(IKQSliderCtrlEvent* pEvent);
CKQProgressCtrl* KQ_CreateProgressCtrl(IKQProgressCtrlEvent* pEvent);
CKQListCtrl* KQ_CreateListCtrl(IKQListCtrlEvent* pEvent);
CKQTreeCtrl* KQ_CreateTreeCtrl(IKQTreeCtrlEvent* pEvent);
CKQTabCtrl* KQ_CreateTabCtrl();
CKQDateTimeCtrl* KQ_CreateDateTimeCtrl(IKQDateTimeCtrlEvent* pEvent, int nDateMode);
CKQMonthCalCtrl* KQ_CreateMonthCalCtrl();
CKQIPAddressCtrl* KQ_CreateIPAddressCtrl();
CKQView* KQ_CreateView(IKQViewEvent* pEvent);
CKQPlayProgressPanel* KQ_CreatePlayProgressPanel(IPlayProgressEvent* pEvent);
CKQVideoWindow* KQ_CreateVideoWindow(int nMode, IKQVideoWindowEvent* pEvent, int nGridLimit1, int nGridLimit2);
CKQNumSpiner* KQ_CreateNumSpiner(IKQNumSpinerEvent* pEvent);
CKQImagePanel* KQ_CreateImagePanel(IKQImagePanelEvent* pEvent);
CKQPictureEx* KQ_CreatePictureEx(IKQPictureExEvent* pEvent);
CKQVideoInFocus* KQ_CreateVideoInFocus();
CKQHorizontalScene* KQ_CreateHorizontalScene();
CKQVerticalScene* KQ_CreateVerticalScene(IKQVerticalSceneEvent* pEvent);
CKQVerticalSceneC* KQ_CreateVerticalSceneC(IKQVerticalSceneCEvent* pEvent);
CKQSimulationScene* KQ_CreateSimulationScene();
CKQMenu* KQ_CreateMenu(IKQMenuEvent* pEvent);

// ------------------------------------------------------------------ destroy entries
// Each ignores null. Controls inside a window go with the window (Qt parent ownership).

void KQ_DestroyDialog(CKQDialog* pDialog);
void KQ_DestroyMainWindow(CKQDialog* pMainWindow);
void KQ_DestroyButton(CKQButton* pButton);
void KQ_DestroyStatic(CKQStatic* pStatic);   // nothing: the parent deletes the label
void KQ_DestroyView(CKQView* pView);         // nothing: the parent deletes the view
void KQ_DestroyMenu(CKQMenu* pMenu);
