// The program's generated main-window form: a Qt main window with a menu
// bar, a tool bar, a central widget and a status bar. Nothing shows it.
#pragma once

#include <QMainWindow>

class QMenuBar;
class QStatusBar;
class QToolBar;
class QWidget;

namespace RemuxelForm {

// The form's widgets and their set-up.
struct RemuxelClass {
    QMenuBar* menuBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QWidget* centralWidget = nullptr;
    QStatusBar* statusBar = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

class Remuxel : public QMainWindow {
public:
    explicit Remuxel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~Remuxel() override;

private:
    RemuxelClass ui;
};

}  // namespace RemuxelForm
