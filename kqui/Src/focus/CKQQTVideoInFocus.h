// Focus-value curve: a small black widget plotting integer values in green.
#pragma once

#include <QLineF>
#include <QList>
#include <QString>
#include <QVector>
#include <QWidget>

#include "KQVideoInFocus.h"

class CKQQTVideoInFocus : public QWidget, public CKQVideoInFocus {
public:
    // At most this many values are recorded.
    static constexpr int kMaxPoints = 1001;

    CKQQTVideoInFocus();
    ~CKQQTVideoInFocus() override;

    int Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageButtonStyle*) override { return 1; }
    void ShowWindow(int) override {}
    void MoveWindow(tagRECT*) override {}
    void MoveWindow(int, int, int, int) override {}
    int AddPointY(int nValue) override;
    void SetMode(int nMode) override;
    void ClearPointY() override;
    void SetString(const wchar_t* pText, int nWhich) override;

    const QList<int>& Points() const { return m_points; }
    int Mode() const { return m_nMode; }
    int MaxValue() const { return m_nMaxValue; }
    int MaxIndex() const { return m_nMaxIndex; }
    int Reference() const { return m_nReference; }
    // What the last paint drew: the curve's segments, the reference line (review mode) and
    // the centred text's base-line start (text mode).
    struct Drawn {
        QVector<QLineF> segments;
        QVector<int> firstIndex;   // index in the points of each segment's first end
        bool bReference = false;
        QLineF reference;
        QPoint textOrigin;
    };
    const Drawn& LastDrawn() const { return m_drawn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<int> m_points;
    int m_nMode = 0;
    int m_nMaxValue = 0;
    int m_nMaxIndex = -1;
    int m_nReference = 0;   // nothing given yet: the line lies on the bottom edge
    QString m_bandText;
    QString m_centreText;
    Drawn m_drawn;
};
