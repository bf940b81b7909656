#include "Extras/RemuxelForm.h"

#include <QCoreApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace RemuxelForm {

void RemuxelClass::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName("RemuxelClass");
    window->resize(600, 400);
    menuBar = new QMenuBar(window);
    menuBar->setObjectName("menuBar");
    window->setMenuBar(menuBar);
    mainToolBar = new QToolBar(window);
    mainToolBar->setObjectName("mainToolBar");
    window->addToolBar(mainToolBar);
    centralWidget = new QWidget(window);
    centralWidget->setObjectName("centralWidget");
    window->setCentralWidget(centralWidget);
    statusBar = new QStatusBar(window);
    statusBar->setObjectName("statusBar");
    window->setStatusBar(statusBar);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void RemuxelClass::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("RemuxelClass", "Remuxel"));
}

Remuxel::Remuxel(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    ui.setupUi(this);
}

Remuxel::~Remuxel() = default;

}  // namespace RemuxelForm
