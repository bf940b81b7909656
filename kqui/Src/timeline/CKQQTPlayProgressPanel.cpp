#include "timeline/CKQQTPlayProgressPanel.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <climits>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

namespace {

// The button's four state images: normal, hover, pressed, disabled.
void SkinButton(CKQQTButton* b, const std::wstring& n, const std::wstring& h, const std::wstring& p, const std::wstring& d)
{
    ImageButtonStyle style;
    style[0] = n;
    style[1] = h;
    style[2] = p;
    style[3] = d;
    b->SetSkin(&style);
}

}  // namespace

// A skinned button placed inside the panel without Create: its clicked() signal is its only
// notification.
static CKQQTButton* NewButton(QWidget* pParent)
{
    auto* b = new CKQQTButton(nullptr);
    b->setParent(pParent);
    return b;
}

CKQQTPlayProgressPanel::CKQQTPlayProgressPanel(IPlayProgressEvent* pEvent)
    : QWidget(nullptr), CKQPlayProgressPanel(pEvent), m_model(m_mapChannels)
{
    m_pBtnDown = NewButton(this);
    m_pBtnUp = NewButton(this);
    m_pScroll = new QScrollBar(Qt::Horizontal, this);
    m_pZoomSlider = new CKQQTSliderCtrl(nullptr);
    m_pZoomSlider->setParent(this);
    m_pBtnZoomIn = NewButton(this);
    m_pBtnZoomOut = NewButton(this);
    m_pTimer = new QTimer(this);
    m_pDraw = new KQQtPlayProgressPanel(&m_model, this);
    m_pZoomSlider->SetRange(1, 100, 0);
    m_pZoomSlider->SetPos(1);
    m_pZoomSlider->SetTooltipEnable(0, 0);
    connect(m_pBtnDown, &QPushButton::clicked, this, &CKQQTPlayProgressPanel::OnSBDown);
    connect(m_pBtnUp, &QPushButton::clicked, this, &CKQQTPlayProgressPanel::OnSBUp);
    connect(m_pBtnZoomIn, &QPushButton::clicked, this, &CKQQTPlayProgressPanel::OnBtnZoomIn);
    connect(m_pBtnZoomOut, &QPushButton::clicked, this, &CKQQTPlayProgressPanel::OnBtnZoomOut);
    connect(m_pScroll, &QScrollBar::valueChanged, this, &CKQQTPlayProgressPanel::OnHorizontalBarValueChanged);
    connect(m_pDraw, &KQQtPlayProgressPanel::PropertyChanged, this, &CKQQTPlayProgressPanel::OnPropertyChanged);
    connect(m_pDraw, &KQQtPlayProgressPanel::HighlightChannelChanged, this, &CKQQTPlayProgressPanel::OnHighlightChannelChanged);
    connect(m_pDraw, &KQQtPlayProgressPanel::MouseOver, this, &CKQQTPlayProgressPanel::OnMouseOver);
    connect(m_pDraw, &KQQtPlayProgressPanel::PositionChanged, this, &CKQQTPlayProgressPanel::OnPositionChanged);
    connect(m_pDraw, &KQQtPlayProgressPanel::MousePress, this, &CKQQTPlayProgressPanel::OnMousePress);
    connect(m_pDraw, &KQQtPlayProgressPanel::MouseRelease, this, &CKQQTPlayProgressPanel::OnMouseRelease);
    connect(m_pZoomSlider, &QSlider::valueChanged, this, &CKQQTPlayProgressPanel::OnZoomerValueChanged);
}

CKQQTPlayProgressPanel::~CKQQTPlayProgressPanel()
{
    // Children that read the model go before it.
    delete m_pDraw;
    m_pDraw = nullptr;
}

void CKQQTPlayProgressPanel::Repaint()
{
    if (m_pDraw) m_pDraw->update();
}

void CKQQTPlayProgressPanel::AddChannel(PlayProgressChannelInfo* pChannel)
{
    if (!pChannel) return;
    const int id = pChannel->nChannelID;
    m_mapChannels[id] = *pChannel;
    m_model.BuildDayPage(id);
    if (!m_model.m_bHasEarlierDay) m_model.m_bHasEarlierDay = m_model.HasEarlierDay(id);
    if (!m_model.m_bHasLaterDay) m_model.m_bHasLaterDay = m_model.HasLaterDay(id);
    int start = 0, end = 0;
    if (CPlayProgressModel::RecordExtent(m_mapChannels[id], start, end, 0) > 0) m_model.m_mapPlayPos[id] = start;
    m_model.m_mapDayCount[id] = 0;
    if (m_model.m_nCurrentChannel == -1) {
        m_model.m_nCurrentChannel = id;
        m_model.SyncDay(id);
    }
    m_model.RecomputeVisible();
    Repaint();
}

void CKQQTPlayProgressPanel::RemoveChannel(int nChannel)
{
    m_mapChannels.erase(nChannel);
    m_model.m_mapPlayPos.erase(nChannel);
    m_model.m_mapDayInfo.erase(nChannel);
    m_model.m_mapDayCount.erase(nChannel);
    if (m_mapChannels.empty()) m_model.m_nGlobalPlayPos = 0;
    bool earlier = false, later = false;
    for (const auto& kv : m_mapChannels) {
        earlier = earlier || m_model.HasEarlierDay(kv.first);
        later = later || m_model.HasLaterDay(kv.first);
    }
    m_model.m_bHasEarlierDay = earlier;
    m_model.m_bHasLaterDay = later;
    if (m_model.m_nCurrentChannel == nChannel) m_model.m_nCurrentChannel = -1;
    m_model.RecomputeDayIndex();
    m_model.RecomputeVisible();
    Repaint();
}

void CKQQTPlayProgressPanel::ClearChannels()
{
    std::vector<int> ids;
    for (const auto& kv : m_mapChannels) ids.push_back(kv.first);
    for (int id : ids) RemoveChannel(id);
}

PlayProgressChannelInfo* CKQQTPlayProgressPanel::GetChannel(int nChannel) { return m_model.FindChannel(nChannel); }

void CKQQTPlayProgressPanel::SetBackground(const wchar_t* pImage)
{
    m_pixBackground = KQ_LoadSkinPixmap(pImage);
    update();
}

void CKQQTPlayProgressPanel::SetZoom(int nFactor) { OnZoomerValueChanged(nFactor); }

void CKQQTPlayProgressPanel::SetRecordTypeMask(unsigned int nMask)
{
    m_model.m_nRecordTypeMask = nMask;
    Repaint();
}

int CKQQTPlayProgressPanel::Create(int, int, int, tagRECT* pRect, void* pParent, unsigned int nID)
{
    if (pRect) setGeometry(KQ_CreateRect(*pRect));
    m_nID = int(nID);
    setParent(static_cast<QWidget*>(pParent));
    return 1;
}

void CKQQTPlayProgressPanel::ShowWindow(int bShow) { setVisible(bShow != 0); }

void CKQQTPlayProgressPanel::MoveWindow(tagRECT* pRect)
{
    if (!pRect) return;
    const QRect r = KQ_MoveRect(*pRect);
    MoveWindow(r.x(), r.y(), r.width(), r.height());
}

void CKQQTPlayProgressPanel::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void CKQQTPlayProgressPanel::SetPlayPos(int nChannel, int nTime)
{
    if (m_bMouseHeld) return;
    ApplyPlayPos(nChannel, nTime);
}

void CKQQTPlayProgressPanel::ApplyPlayPos(int nChannel, int nTime)
{
    if (nChannel == -1) {
        m_model.m_nGlobalPlayPos = nTime;
        Repaint();
        return;
    }
    PlayProgressChannelInfo* info = m_model.FindChannel(nChannel);
    if (!info) return;
    int start = 0, end = 0;
    CPlayProgressModel::RecordExtent(*info, start, end, 0);
    if ((long long)nTime < (long long)start - 10 || (long long)nTime > (long long)end + 10) return;
    m_model.m_mapPlayPos[nChannel] = nTime;
    Repaint();
}

int CKQQTPlayProgressPanel::GetPlayPos(int nChannel)
{
    if (nChannel == -1) return m_model.m_nGlobalPlayPos;
    const int* p = m_model.FindPlayPos(nChannel);
    return p ? *p : 0;
}

void CKQQTPlayProgressPanel::SetPlayOffset(int nChannel, int nSeconds)
{
    if (m_bMouseHeld && (m_nHeldChannel == nChannel || m_nHeldChannel == -1)) return;
    PlayProgressChannelInfo* info = m_model.FindChannel(nChannel);
    if (!info || nSeconds < 0) return;
    int start = 0, end = 0;
    CPlayProgressModel::RecordExtent(*info, start, end, 0);
    if ((long long)start + nSeconds > end) return;
    m_model.m_mapPlayPos[nChannel] = start + nSeconds;
    Repaint();
}

void CKQQTPlayProgressPanel::SetCurrentChannel(int nChannel)
{
    if (m_model.FindChannel(nChannel)) {
        if (nChannel != m_model.m_nCurrentChannel) {
            m_model.m_nCurrentChannel = nChannel;
            m_model.SyncDay(nChannel);
        }
        if (!m_model.IsVisible(nChannel)) {
            m_model.m_nFirstVisible = m_model.IndexOfChannel(nChannel);
            m_model.RecomputeVisible();
        }
        OnPropertyChanged();
    } else {
        m_model.m_nCurrentChannel = -1;
    }
    Repaint();
}

void CKQQTPlayProgressPanel::SetRecordMode(int nChannel, int bOn)
{
    m_model.SetRecordMode(nChannel, bOn != 0);
    OnPropertyChanged();
    Repaint();
}

void CKQQTPlayProgressPanel::ScrollDown() { OnSBDown(); }
void CKQQTPlayProgressPanel::ScrollUp() { OnSBUp(); }

void CKQQTPlayProgressPanel::SetLayout(PlayProgressLayout* pLayout, int)
{
    if (!pLayout) return;
    auto rc = [&](int n) { return ParseQRectW(pLayout->str[n].c_str()); };
    m_model.m_rcTimeLine = rc(0);
    m_model.m_rcName = rc(1);
    m_model.m_rcPrevDay = rc(2);
    m_model.m_rcNextDay = rc(3);
    m_model.Resize(0, 0);
    m_pDraw->setGeometry(rc(4));
    m_pDraw->update();
    m_pBtnUp->setGeometry(rc(26));
    m_pBtnDown->setGeometry(rc(27));
    m_rcNameImage = rc(5);
    m_pBtnZoomIn->setGeometry(rc(28));
    m_pBtnZoomOut->setGeometry(rc(29));
    m_pZoomSlider->setGeometry(rc(13));
    ImageSliderStyle slider;
    for (int i = 0; i < 7; ++i) slider[i] = pLayout->str[6 + i];
    m_pZoomSlider->SetSkin(&slider);
    const QRect tl = m_model.m_rcTimeLine;
    m_pScroll->setGeometry(tl.x(), tl.y() + tl.height(), tl.width(), 21);
    {
        const QSignalBlocker block(m_pScroll);
        m_pScroll->setRange(0, 0);
    }
    m_pScroll->setPageStep(tl.width());
    m_pScroll->setSingleStep(tl.width() / 10);
    OnPropertyChanged();
}

void CKQQTPlayProgressPanel::SetSkin(ImagePlayProgressStyle* pStyle)
{
    if (!pStyle) return;
    const ImagePlayProgressStyle& s = *pStyle;
    SkinButton(m_pBtnUp, s[24], s[25], s[26], s[28]);
    SkinButton(m_pBtnDown, s[29], s[30], s[31], s[33]);
    SkinButton(m_pBtnZoomIn, s[35], s[35], s[35], s[35]);
    SkinButton(m_pBtnZoomOut, s[37], s[37], s[37], s[37]);
    m_pDraw->SetPrevDayImage(s[45].c_str());
    m_pDraw->SetPrevDayImageLive(s[46].c_str());
    m_pDraw->SetNextDayImage(s[47].c_str());
    m_pDraw->SetNextDayImageLive(s[48].c_str());
    m_pixNameColumn = KQ_LoadSkinPixmap(s[49].c_str());
    update();
}

void CKQQTPlayProgressPanel::ShowGlobalPos(int bShow)
{
    m_model.m_bShowGlobalPos = bShow != 0;
    Repaint();
}

void CKQQTPlayProgressPanel::SetCutMode(int bOn) { m_model.m_bCutMode = bOn != 0; }

void CKQQTPlayProgressPanel::ScrollToTime(int nTime)
{
    m_model.ScrollToTime(nTime);
    OnPropertyChanged();
    Repaint();
}

void CKQQTPlayProgressPanel::SetCutPos(int nIndex, double dTime)
{
    if (m_bMouseHeld || (nIndex != 0 && nIndex != 1) || !m_model.m_bCutMode) return;
    if (!(dTime > double(INT_MIN) - 1.0 && dTime < double(INT_MAX) + 1.0)) return;   // not an int time
    m_model.m_nCut[nIndex] = int(dTime);
    Repaint();
}

void CKQQTPlayProgressPanel::OnSBDown()
{
    m_model.m_nFirstVisible += 1;
    m_model.RecomputeVisible();
    Repaint();
}

void CKQQTPlayProgressPanel::OnSBUp()
{
    m_model.m_nFirstVisible -= 1;
    m_model.RecomputeVisible();
    Repaint();
}

void CKQQTPlayProgressPanel::OnBtnZoomIn() { m_pZoomSlider->setValue(m_pZoomSlider->value() - 1); }
void CKQQTPlayProgressPanel::OnBtnZoomOut() { m_pZoomSlider->setValue(m_pZoomSlider->value() + 1); }

void CKQQTPlayProgressPanel::OnHorizontalBarValueChanged(int nValue)
{
    if (m_model.m_bRecordMode)
        m_model.m_nRecordOffset = nValue;
    else
        m_model.m_nOffset = nValue;
    Repaint();
}

void CKQQTPlayProgressPanel::OnPropertyChanged()
{
    const QSignalBlocker blockBar(m_pScroll);
    const QSignalBlocker blockSlider(m_pZoomSlider);
    const CPlayProgressModel& m = m_model;
    if (m.m_bRecordMode) {
        m_pZoomSlider->setRange(0, m.m_nRecordZoomLimit);
        m_pZoomSlider->setValue(1);
        m_pScroll->setRange(0, std::max(0, m.m_nRecordVirtualWidth - m.m_nViewWidth));
        m_pScroll->setValue(m.m_nRecordOffset);
    } else {
        m_pZoomSlider->setRange(1, 100);
        m_pZoomSlider->setValue(m.m_nZoom);
        m_pScroll->setRange(0, std::max(0, m.m_nVirtualWidth - m.m_nViewWidth));
        m_pScroll->setValue(m.m_nOffset);
    }
}

void CKQQTPlayProgressPanel::OnTimer()
{
    if (!m_model.m_bRecordMode) return;
    PlayProgressChannelInfo* info = m_model.FindChannel(0);
    int* p = m_model.FindPlayPos(0);
    if (!info || !p) return;
    int start = 0, end = 0;
    CPlayProgressModel::RecordExtent(*info, start, end, 0);
    *p += 1;
    if (*p > end) *p = start;
    Repaint();
}

void CKQQTPlayProgressPanel::OnZoomerValueChanged(int nValue)
{
    m_nZoomValue = nValue;
    CPlayProgressModel& m = m_model;
    const int view = m.m_nViewWidth;
    if (m.m_bRecordMode) {
        const int* p = m.FindPlayPos(m.m_nRecordChannel);
        if (!p) return;
        int anchor = m.TimeToX(*p) - m.m_nRecordOffset;
        if (anchor <= 0 || anchor >= view) anchor = m.m_nRecordVirtualWidth / 2;
        m.SetZoom(nValue, anchor);
    } else {
        int anchor = view / 2;
        if (m.IsVisible(m.m_nCurrentChannel)) {
            const int* p = m.m_bShowGlobalPos ? &m.m_nGlobalPlayPos : m.FindPlayPos(m.m_nCurrentChannel);
            if (p) {
                anchor = m.TimeToX(*p) - m.m_nOffset;
                if (anchor <= 0 || anchor >= view) anchor = view / 2;
            }
        }
        m.SetZoom(nValue, anchor);
    }
    OnPropertyChanged();
    Repaint();
}

void CKQQTPlayProgressPanel::OnHighlightChannelChanged(int nChannel)
{
    if (m_pEvent) m_pEvent->OnSetHighlight(unsigned(m_nID), nChannel);
}

void CKQQTPlayProgressPanel::OnMousePress(int nChannel)
{
    m_bMouseHeld = 1;
    m_nHeldChannel = nChannel;
}

void CKQQTPlayProgressPanel::OnMouseRelease(int) { m_bMouseHeld = 0; }

void CKQQTPlayProgressPanel::OnMouseOver(int nChannel, QPoint ptGlobal, int nTime)
{
    if (m_pEvent) m_pEvent->OnMouseOverChannel(unsigned(m_nID), nChannel, tagPOINT{ptGlobal.x(), ptGlobal.y()}, nTime);
}

void CKQQTPlayProgressPanel::OnPositionChanged(int nChannel, int nRecordID, int nPos, bool bCutLeft, bool bMove)
{
    if (m_pEvent)
        m_pEvent->OnPositionChanged(unsigned(m_nID), nChannel, nRecordID, nPos, bCutLeft ? KQ_VIDEOCUT_LEFT : KQ_VIDEOCUT_RIGHT,
                                    bMove);
}

void CKQQTPlayProgressPanel::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!m_pixBackground.isNull()) p.drawPixmap(rect(), m_pixBackground);
    if (!m_pixNameColumn.isNull()) p.drawPixmap(m_rcNameImage, m_pixNameColumn);
    p.end();
    QWidget::paintEvent(event);
}

void CKQQTPlayProgressPanel::resizeEvent(QResizeEvent* event)
{
    const QSize old = event->oldSize();
    if (old.isValid() && m_model.m_rcName.width() < old.width()) {
        const int dx = event->size().width() - old.width();
        const int dy = event->size().height() - old.height();
        m_model.Resize(dx, dy);
        m_pBtnUp->move(m_pBtnUp->x() + dx, m_pBtnUp->y() + dy);
        m_pBtnDown->move(m_pBtnDown->x() + dx, m_pBtnDown->y() + dy);
        m_pDraw->resize(m_pDraw->width() + dx, m_pDraw->height() + dy);
        m_pScroll->setGeometry(m_pScroll->x(), m_pScroll->y() + dy, m_model.m_rcTimeLine.width(), m_pScroll->height());
    }
    QWidget::resizeEvent(event);
}

void CKQQTPlayProgressPanel::leaveEvent(QEvent* event)
{
    if (m_pEvent) m_pEvent->PPP_OnMouseLeave(unsigned(m_nID));
    QWidget::leaveEvent(event);
}
