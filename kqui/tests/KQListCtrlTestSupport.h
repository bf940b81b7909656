// Shared pieces of the list-control tests: a parent window that records the framework
// messages the list sends it (copying the notification block while it lives), and a sink
// that writes its calls into the same log, so the order of both can be checked.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "CKQQTListCtrl.h"
#include "KQCustomEvent.h"
#include "KQEntry.h"

struct KQListLog {
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

class CListParent : public QWidget {
public:
    explicit CListParent(KQListLog& log) : m_log(log) {}

protected:
    bool event(QEvent* e) override
    {
        const CKQCustomEvent* ev = KQ_AsCustomEvent(e);
        if (!ev) return QWidget::event(e);
        std::string s;
        if (ev->nMessage == int(KQ_MSG_NOTIFY) && ev->nCode == int(KQ_NM_HEADERCLICK)) {
            s = "notify 9 col=" + std::to_string(*static_cast<const int*>(ev->pData));
        } else if (ev->nMessage == int(KQ_MSG_NOTIFY)) {
            const auto* nm = static_cast<const KQ_NMITEMACTIVATE*>(ev->pData);
            s = "notify " + std::to_string(ev->nCode) + " row=" + std::to_string(nm->iItem) +
                " col=" + std::to_string(nm->iSubItem) + " data=" + std::to_string(nm->lParam);
        } else {
            s = "msg " + std::to_string(ev->nMessage) + " code=" + std::to_string(ev->nCode) +
                " data=" + (ev->pData ? "set" : "null");
        }
        m_log.add(s + " id=" + std::to_string(ev->nID));
        return true;
    }

private:
    KQListLog& m_log;
};

class CListSink : public IKQListCtrlEvent {
public:
    explicit CListSink(KQListLog& log) : m_log(log) {}
    void Selection_OnMouseRelease(int n) override { m_log.add("release " + std::to_string(n)); }
    void OnButton(int id, int row) override { m_log.add("button " + std::to_string(id) + " row=" + std::to_string(row)); }

private:
    KQListLog& m_log;
};

// A list in a parent window, with columns named "c0".."cN-1" and a given row height.
struct KQListFixture {
    KQListLog log;
    CListParent parent{log};
    CListSink sink{log};
    CKQListCtrl* list = nullptr;
    CKQQTListCtrl* impl = nullptr;

    explicit KQListFixture(int nColumns, bool withSink = true, int rowHeight = 30, int width = 600, int height = 300)
    {
        parent.resize(width + 20, height + 20);
        list = KQ_CreateListCtrl(withSink ? &sink : nullptr);
        impl = static_cast<CKQQTListCtrl*>(list);
        list->Create(KQ_WS_VISIBLE, tagRECT{0, 0, width, height}, &parent, 77, false);
        ListCtrlStyle style;
        style[41] = L"FCFCFC";
        style[42] = L"F6F7FA";
        style.m_nHeaderHeight = 30;
        style.m_nRowHeight = rowHeight;
        list->SetSkin(&style);
        parent.show();
        for (int c = 0; c < nColumns; ++c) list->InsertColumn(c, (L"c" + std::to_wstring(c)).c_str(), 0, 100, 0);
    }
    ~KQListFixture() { delete list; }

    // Appends a row with the texts of its cells.
    int addRow(const std::vector<std::wstring>& texts)
    {
        const int r = list->InsertItem(list->GetItemCount(), texts.empty() ? L"" : texts[0].c_str());
        for (size_t c = 1; c < texts.size(); ++c) list->SetItemText(r, int(c), texts[c].c_str());
        return r;
    }
    std::wstring text(int r, int c) const
    {
        wchar_t buf[64] = {};
        list->GetItemText(r, c, buf, 64);
        return buf;
    }
};
