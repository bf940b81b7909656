#include "CKQQTEditCtrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QRegularExpressionValidator>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTEditCtrl::CKQQTEditCtrl(IKQEditCtrlEvent* pEvent) : QLineEdit(nullptr), CKQEditCtrl(pEvent)
{
    setAutoFillBackground(true);
    setFrame(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, this, &CKQQTEditCtrl::OnTextChange);
    connect(this, &QLineEdit::returnPressed, this, &CKQQTEditCtrl::OnKeyPressed);
    connect(this, &QLineEdit::editingFinished, this, &CKQQTEditCtrl::editingFinishe);
}

CKQQTEditCtrl::~CKQQTEditCtrl() = default;

int CKQQTEditCtrl::Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID, bool bPassword)
{
    setObjectName("Others");
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    m_nCtrlID = int(nID);
    setVisible(KQ_IsVisibleStyle(dwStyle));
    if (bPassword) setEchoMode(QLineEdit::Password);
    return 1;
}

int CKQQTEditCtrl::SetSkin(const wchar_t* pImage)
{
    QPixmap pix = KQ_LoadSkinPixmap(pImage);
    QPalette pal = QApplication::palette();
    pal.setBrush(QPalette::All, QPalette::Base, QBrush(pix));
    setPalette(pal);
    return 1;
}

void CKQQTEditCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTEditCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTEditCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

int CKQQTEditCtrl::GetWindowTextW(wchar_t* pBuffer, int size) const
{
    std::wstring w = QStringToWide(text());
    KQ_CopyTextOut(w, pBuffer, size);
    return int(w.size());
}

// The line edit reports the change like typed text.
void CKQQTEditCtrl::SetWindowTextW(const wchar_t* pText) { setText(pText ? QString::fromStdWString(pText) : QString()); }
void CKQQTEditCtrl::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

void CKQQTEditCtrl::SetReadOnly(int bReadOnly)
{
    setEnabled(true);
    setReadOnly(bReadOnly != 0);
}

void CKQQTEditCtrl::GetEditCtrolPos(tagRECT& rc)
{
    QRect g = geometry();
    rc = tagRECT{g.left(), g.top(), g.left() + g.width() - 1, g.top() + g.height() - 1};
}

// The control owns its validator (a child object); a new one replaces the old.
void CKQQTEditCtrl::SetRegExp()
{
    const QValidator* old = validator();
    setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9]+$"), this));
    if (old && old->parent() == this) delete old;
}

void CKQQTEditCtrl::SetDefaultStyle(const wchar_t* pObjectName)
{
    setObjectName(WideToQString(pObjectName));
    setStyleSheet("QLineEdit{background-color:rgb(253,253,253);color:black;border-width:0;padding-left:0;"
                  "padding-right:0;border-style:outset}");
}

void CKQQTEditCtrl::Report(bool bEnter)
{
    std::wstring w = QStringToWide(text());
    if (bEnter) m_pEvent->EDIT_OnEnterPressed(unsigned(m_nCtrlID), w.data());
    else m_pEvent->EDIT_OnTextChange(unsigned(m_nCtrlID), w.data());
}

void CKQQTEditCtrl::OnTextChange(const QString&)
{
    if (m_pEvent) Report(false);
}

void CKQQTEditCtrl::OnKeyPressed()
{
    if (!m_pEvent) return;
    m_nSkipFinished = 2;
    Report(true);
    clearFocus();
}

// The end-of-edit signals the Return raises (the focus loss inside OnKeyPressed and the
// Return's own; how many depends on the Qt version) are swallowed while it is handled;
// a count left over afterwards is dropped so that it never swallows a later edit end.
void CKQQTEditCtrl::keyPressEvent(QKeyEvent* e)
{
    const bool bReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    QLineEdit::keyPressEvent(e);
    if (bReturn) m_nSkipFinished = 0;
}

// Qt 6 line edits signal the end of an edit on focus loss only when the text changed
// since the last signal; leaving the field ends an edit whether or not it changed, so the
// loss of focus is watched here and reported as the signal would be (the text must pass
// the validator; a popup of the field's own, such as its context menu, is no leaving).
void CKQQTEditCtrl::focusOutEvent(QFocusEvent* e)
{
    m_bFinishedSignalled = false;
    QLineEdit::focusOutEvent(e);
    if (m_bFinishedSignalled) return;
    const QWidget* popup = QApplication::activePopupWidget();
    if (e->reason() == Qt::PopupFocusReason && popup && popup->parentWidget() == this) return;
    if (hasAcceptableInput()) editingFinishe();
}

void CKQQTEditCtrl::editingFinishe()
{
    m_bFinishedSignalled = true;
    if (!m_pEvent) return;
    if (m_nSkipFinished > 0) {
        --m_nSkipFinished;
        return;
    }
    Report(true);
}
