// CKQQTMenu: the framework's pop-up menu. Each item carries an int id in its QAction data;
// a left-button release on an item reports the id to the sink (Menu_OnAction) before
// the menu triggers the item and closes. Items of sub-menus and keyboard picks are plain
// Qt items and do not reach the sink.
#pragma once

#include <QMenu>

#include "KQInterfaces.h"

class CKQQTMenu : public QMenu, public CKQMenu {
    Q_OBJECT
public:
    explicit CKQQTMenu(IKQMenuEvent* pEvent);
    ~CKQQTMenu() override;

    int Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID) override;
    int SetSkin() override;
    void* AddMenu(const wchar_t* pText) override;   // the new QMenu
    void Popup(int x, int y) override;
    void* AddAction(const wchar_t* pText, int nID) override;   // the new QAction
    void AddSeparator() override;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};
