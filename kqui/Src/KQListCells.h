// The small widgets the list control puts into its cells: operate buttons, progress bars,
// check boxes and pictures. Each keeps the control id the list control searches its
// registries by (GetDlgCtrlID). They are created without a parent; the cell's container
// (a CKQQTView) adopts them.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QProgressBar>
#include <QWidget>

#include "KQInterfaces.h"

// Operate button: a skinned push button (images: 0 normal, 1 hover, 2 pressed, 3 disabled).
class CKQListCellButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CKQListCellButton(int nID);
    int GetDlgCtrlID() const { return m_nCtrlID; }
    void SetSkin(const ImageButtonStyle& style);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int m_nCtrlID;
    bool m_bHover = false;
    QPixmap m_pix[4];
};

// Progress bar over QProgressBar: range 0..100, percentage text centred; skinned by a style
// sheet with image 1 behind the bar and image 0 in its filled part.
class CKQListCellProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit CKQListCellProgress(int nID);
    int GetDlgCtrlID() const { return m_nCtrlID; }
    void SetSkin(const ImageProgressCtrlStyle& style);
    void SetPos(int nPos) { setValue(nPos); }
    int GetPos() const { return value(); }

private:
    int m_nCtrlID;
};

// Check box: flips its own state when clicked and reports the new state to its sink
// (RADIO_OnClicked); SetCheck raises no event. Images: 0 checked, 3 unchecked (normal),
// 1/4 hover, 6/7 disabled.
class CKQListCellCheck : public QWidget {
    Q_OBJECT
public:
    CKQListCellCheck(int nID, IKQRadioBoxEvent* pSink);
    int GetDlgCtrlID() const { return m_nCtrlID; }
    void SetSkin(const ImageRadioBox& style);
    void SetCheck(int bCheck);
    int GetCheck() const { return m_bChecked ? 1 : 0; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int m_nCtrlID;
    IKQRadioBoxEvent* m_pSink;
    bool m_bChecked = false;
    QPixmap m_pix[8];
};

// Picture: draws one skin image scaled to its size. Clicks go through to the container.
class CKQListCellPicture : public QWidget {
    Q_OBJECT
public:
    CKQListCellPicture();
    void SetImage(const wchar_t* pName);
    int GetDlgCtrlID() const { return 0; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap m_pix;
};
