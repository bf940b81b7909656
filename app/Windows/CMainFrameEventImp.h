// The main window: title bar, the five command buttons, the task list with its status,
// file name, progress and format columns, and the finished-count line. It adds the tasks
// the New Task dialog asks for, runs Start, Pause, Delete and Directory on the selected
// task, shows the workers' reports (posted to message loop 1), and on close pauses every
// task, waits for the workers, frees the tasks and saves the settings.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "Convert/ConvertManager.h"
#include "KQEntry.h"
#include "LangText.h"

namespace Remuxel {

class SessionEndSignals;
class CToolBarEventImp;
class CAboutDlgEventImp;
class CConfigEventImp;
class CNewTasksEventImp;
struct SourceFileEntry;

// The words of the format column: "Standard MP4 Format", or the Chinese form in a build
// of language 1.
std::wstring FormatColumnText(const std::string& format, int language = kLanguageNumber);

class CMainFrameEventImp;

// Makes SIGTERM and SIGHUP, which the end of the desktop session sends, close the window
// as its close button does (CloseAtSessionEnd), for as long as the answer lives.
std::unique_ptr<SessionEndSignals> CloseOnSessionEnd(const std::shared_ptr<CMainFrameEventImp>& window);

class CMainFrameEventImp : public IKQDialogEvent,
                           public IKQEditCtrlEvent,
                           public IKQComboBoxEvent,
                           public IKQListCtrlEvent,
                           public IKQMenuEvent,
                           public IConvertOwner,
                           public std::enable_shared_from_this<CMainFrameEventImp> {
    KQ_DECLARE_MESSAGE_MAP()
    Q_DECLARE_TR_FUNCTIONS(CMainFrameEventImp)
public:
    // manager: the program's ConvertManager::GetInstance() when null.
    explicit CMainFrameEventImp(ConvertManager* manager = nullptr);
    ~CMainFrameEventImp() override;
    CMainFrameEventImp(const CMainFrameEventImp&) = delete;
    CMainFrameEventImp& operator=(const CMainFrameEventImp&) = delete;

    // Builds and shows the window, then starts the scheduler.
    int Create();
    // Stops the scheduler, pauses every unfinished task and waits for the workers: from
    // then on no other thread holds this object, so that its last reference is dropped
    // on the GUI thread (the close sequence does the same).
    void StopEngine();

    // Framework events.
    int Dlg_OnInitDialog(bool first) override;
    void OnDlgSize(unsigned type, int& cx, int& cy) override;
    int Dlg_Close() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMsgScreenLock(int) override {}
    void Menu_OnAction(int id) override;

    // Commands.
    void OnListNotify(void* data, int id);
    void OnNewTask();
    void OnStart();
    void OnPause();
    void OnDelete();
    void OnOpenDirectory();

    // Called by the New Task dialog for each of its files.
    void AddConversionTask(const SourceFileEntry& entry, const std::string& directory, const std::string& format);
    // The destinations that AddConversionTask would give these files, added in this order
    // (a name taken by a queued task, a source or anything on disk, numbered); empty for a file whose
    // conversion is queued already. Nothing is added.
    std::vector<std::string> PlanDestinations(const std::vector<const SourceFileEntry*>& entries,
                                              const std::string& directory, const std::string& format) const;

    // IConvertOwner: the engine's view of the window.
    ConvertTaskList* GetTaskList() override;
    void ChangeUIState1(const std::shared_ptr<ConvertFile>& task) override;
    void SetPos(const std::shared_ptr<ConvertFile>& task, int percent) override;
    void IncrementFinished() override;

    int FindRow(const ConvertFile* task);
    // Closes the program as the title bar's Close does once the user has confirmed:
    // the scheduler stopped, the window hidden, then the close sequence (every task
    // paused, its file finished, the settings saved).
    void CloseProgram();
    // The end of the desktop session: CloseProgram, but nothing in the close waits on a
    // prompt, since no one is left to answer it (settings that cannot be saved go to the
    // log and to standard error). A close already under way that waits on a prompt goes
    // on at once.
    void CloseAtSessionEnd();
    void StopScheduler();
    void SetMaxRunning(int limit);
    void PopupHelpMenu(int x, int y);
    void ShowHelp();
    int ShowPrompt(const wchar_t* text, const wchar_t* caption);
    // The title in the program's Qt translation of "ProductName" (the title the window
    // is made with comes from the language table).
    void ApplyTranslatedTitle();

    CKQDialog* GetMainWindow() const { return m_mainWindow; }
    CKQListCtrl* GetTaskListCtrl() const { return m_taskList; }
    ConvertManager& GetManager() const { return *m_manager; }
    // Called at the end of the close sequence (the program ends its event loop there: a
    // window hidden before its close does not count as the last one closed).
    void SetClosedHandler(std::function<void()> handler) { m_closed = std::move(handler); }
    void SetLayoutLock(int lock) { m_layoutLock = lock; }
    int GetLayoutLock() const { return m_layoutLock; }
    int GetFinishedCount();

    std::shared_ptr<CToolBarEventImp> GetToolBar() const { return m_toolBar; }
    std::shared_ptr<CAboutDlgEventImp> GetAboutDlg() const { return m_about; }
    std::shared_ptr<CConfigEventImp> GetConfigDlg() const { return m_config; }
    std::shared_ptr<CNewTasksEventImp> GetNewTaskDlg() const { return m_newTask; }
    CKQButton* GetButton(int id) const;
    CKQStatic* GetFinishedLabel() const { return m_finishedLabel; }

    // The status icon of a state ("wait.png", ...), empty for an unknown state.
    static std::wstring StatusIconPath(int state);

private:
    void UpdateButtons();
    void UpdateStatusCell(int state, int row);
    void UpdateFinishedLine();
    void PauseAllAndWait();
    void DeleteAllTasks();
    std::shared_ptr<ConvertFile> SelectedTask(int* row = nullptr);

    ConvertManager* m_manager;
    ConvertTaskList m_tasks;  // the rows' tasks, in row order, under the task-list mutex
    std::mutex m_counterMutex;
    bool m_closeSequenceRun = false;
    bool m_sessionEnding = false;
    CKQMenu* m_menu = nullptr;
    CKQDialog* m_mainWindow = nullptr;
    int m_layoutLock = 0;
    std::shared_ptr<CToolBarEventImp> m_toolBar;
    std::shared_ptr<CAboutDlgEventImp> m_about;
    std::shared_ptr<CConfigEventImp> m_config;
    std::shared_ptr<CNewTasksEventImp> m_newTask;
    CKQListCtrl* m_taskList = nullptr;
    CKQButton* m_btnNewTask = nullptr;
    CKQButton* m_btnStart = nullptr;
    CKQButton* m_btnPause = nullptr;
    CKQButton* m_btnDelete = nullptr;
    CKQButton* m_btnDirectory = nullptr;
    CKQStatic* m_finishedLabel = nullptr;
    int m_finishedCount = 0;
    std::function<void()> m_closed;
};

// Makes the main window's event object, builds and shows the window and starts the
// scheduler.
std::shared_ptr<CMainFrameEventImp> MakeMainWindowEvent(ConvertManager* manager = nullptr);

}  // namespace Remuxel
