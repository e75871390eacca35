#pragma once

#include "ui/TabBarLogic.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;
class VRNXFileEditor;
class VRNXFileTab;

// The open-file tabs of a terminal pane: which files have an editor, which one is selected, the
// order they were last selected in, the editors' zoom, and closing with the unsaved-changes
// prompt. The pane draws the tabs it makes and shows the selected editor.
class VRNXFileTabs : public QObject {
    Q_OBJECT
public:
    // Editors are created inside `editorParent`; alerts are shown on its window.
    explicit VRNXFileTabs(QWidget* editorParent);
    ~VRNXFileTabs() override;

    const QStringList& openFiles() const { return openFiles_; }
    const std::optional<QString>& selectedFile() const { return selectedFile_; }
    void clearSelectedFile() { selectedFile_.reset(); }
    const QStringList& fileMRU() const { return fileMRU_; }
    VRNXFileEditor* editor(const QString& path) const { return fileEditors_.value(path); }
    // The selected file's editor, or none.
    VRNXFileEditor* selectedEditor() const;
    double editorFontDelta() const { return editorFontDelta_; }

    // Opens an editor for `path` (once) and selects it.
    void openFile(const QString& path);
    void selectFile(const QString& path);
    // Asks first when the editor has unsaved changes: "Save" (closes only when saved),
    // "Discard", "Cancel".
    void requestCloseFile(const QString& path);
    void closeFile(const QString& path);

    // One zoom step for every editor (13 + delta, clamped to 8...40); back to 13.
    void zoom(double step);
    void resetZoom();

    QList<TabBarLogic::TabFile> tabFiles() const;
    VRNXFileTab* makeTab(const QString& path, QWidget* parent);

    // Something the tab bar shows changed (a file opened, selected, closed, or its unsaved state).
    std::function<void()> onChanged;

private:
    void changed();
    double editorFontSize() const;

    QPointer<QWidget> editorParent_;
    QStringList openFiles_;
    QHash<QString, VRNXFileEditor*> fileEditors_;
    std::optional<QString> selectedFile_;
    QStringList fileMRU_;
    double editorFontDelta_ = 0;
};
