// Factories of the media widgets: slider, tree, play progress panel, video window, number
// spinner, image panel, picture, focus view and the scenes. They stand apart from the
// framework's shared settings (KQEntry.cpp), which the widgets themselves use.
#include <new>

#include "KQEntry.h"
#include "focus/CKQQTVideoInFocus.h"
#include "imagepanel/CKQQTImagePanel.h"
#include "media/CKQQTTreeCtrl.h"
#include "media/CKQQTVideoWindow.h"
#include "picture/CKQQTPictureEx.h"
#include "scene/CKQQTHorizontalScene.h"
#include "scene/CKQQTSimulationScene.h"
#include "scene/CKQQTVerticalScene.h"
#include "scene/CKQQTVerticalSceneC.h"
#include "slider/CKQQTSliderCtrl.h"
#include "spinner/CKQQTNumSpiner.h"
#include "timeline/CKQQTPlayProgressPanel.h"

CKQSliderCtrl* KQ_CreateSliderCtrl(IKQSliderCtrlEvent* pEvent) { return new (std::nothrow) CKQQTSliderCtrl(pEvent); }
CKQTreeCtrl* KQ_CreateTreeCtrl(IKQTreeCtrlEvent* pEvent)
{
    return new (std::nothrow) CKQQTTreeCtrl(pEvent);
}
CKQPlayProgressPanel* KQ_CreatePlayProgressPanel(IPlayProgressEvent* pEvent)
{
    return new (std::nothrow) CKQQTPlayProgressPanel(pEvent);
}
CKQVideoWindow* KQ_CreateVideoWindow(int nMode, IKQVideoWindowEvent* pEvent, int nGridLimit1, int nGridLimit2)
{
    return new (std::nothrow) CKQQTVideoWindow(nMode, pEvent, nGridLimit1, nGridLimit2);
}
CKQNumSpiner* KQ_CreateNumSpiner(IKQNumSpinerEvent* pEvent) { return new (std::nothrow) CKQQTNumSpiner(pEvent); }
CKQImagePanel* KQ_CreateImagePanel(IKQImagePanelEvent* pEvent) { return new (std::nothrow) CKQQTImagePanel(pEvent); }
CKQPictureEx* KQ_CreatePictureEx(IKQPictureExEvent* pEvent) { return new (std::nothrow) CKQQTPictureEx(pEvent); }
CKQVideoInFocus* KQ_CreateVideoInFocus() { return new (std::nothrow) CKQQTVideoInFocus(); }
CKQHorizontalScene* KQ_CreateHorizontalScene() { return new (std::nothrow) CKQQTHorizontalScene(); }
CKQVerticalScene* KQ_CreateVerticalScene(IKQVerticalSceneEvent* pEvent)
{
    return new (std::nothrow) CKQQTVerticalScene(pEvent);
}
CKQVerticalSceneC* KQ_CreateVerticalSceneC(IKQVerticalSceneCEvent* pEvent)
{
    return new (std::nothrow) CKQQTVerticalSceneC(pEvent);
}
CKQSimulationScene* KQ_CreateSimulationScene() { return new (std::nothrow) CKQQTSimulationScene(); }
