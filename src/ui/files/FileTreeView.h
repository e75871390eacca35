#pragma once

#include "ui/files/FileTreeRow.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

class FileTreeWatcher;
class QLabel;
class QMenu;
class QToolButton;
class SessionManager;
class VRNXFileTreeList;
class VRNXTerminalPane;

// The project's file browser in the right column: the project directory of the window's session
// manager as an indented tree whose folders open and close on click, with filters for hidden
// files and library folders, create / rename / duplicate / trash through small dialogs, and a
// clicked file opened in an editor tab of the window's terminal pane. Listing and sorting run
// off the main thread; a watcher on the open folders keeps it current.
class VRNXFileTreeView : public QWidget {
    Q_OBJECT
public:
    explicit VRNXFileTreeView(QWidget* parent = nullptr);
    ~VRNXFileTreeView() override;

    // The window's manager, or SessionManager::current() outside a project window.
    SessionManager* manager() const;
    std::optional<QString> projectDir() const;

    // Rescans off the main thread and redraws when what is shown changed; the newest call wins.
    void refresh();

    VRNXFileTreeList* list() const { return list_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QToolButton* refreshButton() const { return refreshButton_; }
    QToolButton* filterButton() const { return filterButton_; }
    QToolButton* newFileButton() const { return newFileButton_; }
    QToolButton* newFolderButton() const { return newFolderButton_; }
    const QSet<QString>& expandedDirs() const { return expandedDirs_; }
    const std::optional<QString>& lastFilesSig() const { return lastFilesSig_; }
    int filesScanGeneration() const { return filesScanGeneration_; }
    // The generation of the last scan applied (stale scans are dropped).
    int appliedGeneration() const { return appliedGeneration_; }
    FileTreeWatcher* fileWatcher() const { return fileWatcher_.get(); }

    // How long the watcher gathers events before refreshing (0.5 s); tests shorten it.
    static void setWatcherLatency(std::chrono::milliseconds latency);

    static bool hideHiddenFiles();
    static bool hideLibraries();

    // Row and menu actions; each takes the entry's full path.
    void fileRowClicked(const FileTreeRow& row);
    void toggleHideHidden();
    void toggleHideLibraries();
    void newFileClicked();
    void newFolderClicked();
    void newFileHere(const QString& dir);
    void newFolderHere(const QString& dir);
    void renameEntry(const QString& path);
    void duplicateEntry(const QString& path);
    void copyEntryPath(const QString& path);
    void revealEntry(const QString& path);
    void deleteEntry(const QString& path);

    QMenu* makeFileMenu(const QString& path, bool isDirectory, QWidget* parent);
    QMenu* makeRootMenu(QWidget* parent);
    QMenu* makeFilterMenu(QWidget* parent);
    void showFilesFilterMenu();

    // Creates `name` under `base` and, on success, expands the way to it, refreshes and opens a
    // new file in an editor tab; failures are shown as alerts.
    void createEntry(const QString& name, const QString& base, bool isDirectory);

signals:
    // After a scan's rows were applied (also when they changed nothing on screen).
    void rowsApplied();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUI();
    void applyFileRows(const QList<FileTreeRow>& rows, const QStringList& listedDirs,
                       const std::optional<QString>& projectDir);
    void startFileWatcher(const std::optional<QString>& path);
    void promptCreate(bool isDirectory, const std::optional<QString>& base);
    void showFailure(const QString& message, const QString& informativeText, bool warning);
    VRNXTerminalPane* terminalPane() const;

    QLabel* titleLabel_;
    QLabel* pathLabel_;
    QToolButton* refreshButton_;
    QToolButton* filterButton_;
    QToolButton* newFileButton_;
    QToolButton* newFolderButton_;
    VRNXFileTreeList* list_;
    QSet<QString> expandedDirs_;
    std::optional<QString> lastFilesSig_;
    int filesScanGeneration_ = 0;
    int appliedGeneration_ = 0;
    std::unique_ptr<FileTreeWatcher> fileWatcher_;
};
