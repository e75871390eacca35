/*
 * Keeps the editors of one pane's open files, keyed by path, together with the tab order in
 * openFiles_ and the order of last selection in fileMRU_, most recent first. openFile creates a
 * hidden editor once and selects it. selectFile moves the path to the front of fileMRU_. closeFile
 * removes the path from all three and, when it was selected, asks TabBarLogic for the next
 * selection. Each change the tab bar shows ends in changed(), which calls onChanged, and tabs from
 * makeTab send their select and close signals back to selectFile and requestCloseFile.
 */
#include "ui/files/FileTabs.h"

#include "core/AppSettings.h"
#include "ui/AlertDialog.h"
#include "ui/files/FileEditor.h"
#include "ui/files/FileTab.h"

#include <QPointer>

// The editor parent is also the QObject parent, so this object is deleted along with that widget.
VRNXFileTabs::VRNXFileTabs(QWidget* editorParent) : QObject(editorParent), editorParent_(editorParent) {}

VRNXFileTabs::~VRNXFileTabs() = default;

VRNXFileEditor* VRNXFileTabs::selectedEditor() const {
    // value() gives nullptr for a path with no editor, so a selected path without an editor also
    // yields none.
    return selectedFile_ ? fileEditors_.value(*selectedFile_) : nullptr;
}

double VRNXFileTabs::editorFontSize() const {
    return AppSettings::fontSize(0, editorFontDelta_);
}

void VRNXFileTabs::changed() {
    if (onChanged) onChanged();
}

void VRNXFileTabs::openFile(const QString& path) {
    if (!fileEditors_.contains(path)) {
        // The editor starts hidden and at the current zoom, so a file opened after zooming matches
        // the others.
        auto* editor = new VRNXFileEditor(path, editorParent_);
        editor->hide();
        editor->setFontSize(editorFontSize());
        // The dirty callback holds a guarded pointer, so a change reported after this object is
        // gone is dropped.
        QPointer<VRNXFileTabs> self(this);
        editor->onDirtyChange = [self] {
            if (self) self->changed();
        };
        fileEditors_.insert(path, editor);
        openFiles_ << path;
    }
    // This also runs for a file that is already open, so opening it again only reselects it.
    selectFile(path);
}

void VRNXFileTabs::selectFile(const QString& path) {
    // Paths without an editor are ignored, so this method never selects a file that is not open.
    if (!fileEditors_.contains(path)) return;
    selectedFile_ = path;
    // Removing and then prepending keeps each path once, newest first: with [b, a, c], selecting a
    // gives [a, b, c].
    fileMRU_.removeAll(path);
    fileMRU_.prepend(path);
    changed();
}

void VRNXFileTabs::requestCloseFile(const QString& path) {
    VRNXFileEditor* editor = fileEditors_.value(path);
    if (!editor || !editor->isDirty()) {
        closeFile(path);
        return;
    }
    // With no slash, lastIndexOf gives -1 and the whole path becomes the name.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    auto* alert = new AlertDialog(editorParent_ ? editorParent_->window() : nullptr,
                                  QStringLiteral("Close without saving?"), name + QStringLiteral(" has unsaved changes."),
                                  {QStringLiteral("Save"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
                                  AlertDialog::Style::Warning);
    alert->setObjectName(QStringLiteral("closeFileAlert"));
    QPointer<VRNXFileTabs> self(this);
    QPointer<VRNXFileEditor> weakEditor(editor);
    // Button indices follow the list above: 0 is Save, 1 is Discard, and any other value, such as
    // Cancel, leaves the tab open. If the editor is already gone, Save closes the tab without
    // saving.
    alert->onFinish = [self, weakEditor, path](int button) {
        if (!self) return;
        if (button == 0) {
            // A save that fails (or that the user stops) keeps the tab and the text.
            if (weakEditor && !weakEditor->save()) return;
            self->closeFile(path);
        } else if (button == 1) {
            self->closeFile(path);
        }
    };
    alert->present();
}

void VRNXFileTabs::closeFile(const QString& path) {
    // take() removes the editor from the hash. Its callback is cleared first, so the editor no
    // longer reaches changed() while its deletion waits for the event loop.
    if (VRNXFileEditor* editor = fileEditors_.take(path)) {
        editor->onDirtyChange = nullptr;
        editor->hide();
        editor->deleteLater();
    }
    // The position is read before removal so nextFileSelection knows where the closed tab stood;
    // -1 (not open) becomes nullopt.
    const qsizetype position = openFiles_.indexOf(path);
    openFiles_.removeAll(path);
    fileMRU_.removeAll(path);
    if (selectedFile_ == path) {
        selectedFile_ = TabBarLogic::nextFileSelection(position >= 0 ? std::optional<int>(int(position)) : std::nullopt,
                                                       openFiles_, fileMRU_);
        // The new selection is moved to the front of the MRU list, as selectFile would do, but
        // only the single changed() below is emitted.
        if (selectedFile_) {
            fileMRU_.removeAll(*selectedFile_);
            fileMRU_.prepend(*selectedFile_);
        }
    }
    changed();
}

void VRNXFileTabs::zoom(double step) {
    // The sum is passed through AppSettings::fontDelta before it is stored, and every open editor
    // then gets the resulting size.
    editorFontDelta_ = AppSettings::fontDelta(0, editorFontDelta_ + step);
    for (VRNXFileEditor* editor : std::as_const(fileEditors_)) editor->setFontSize(editorFontSize());
}

void VRNXFileTabs::resetZoom() {
    editorFontDelta_ = 0;
    for (VRNXFileEditor* editor : std::as_const(fileEditors_)) editor->setFontSize(editorFontSize());
}

QList<TabBarLogic::TabFile> VRNXFileTabs::tabFiles() const {
    QList<TabBarLogic::TabFile> files;
    for (const QString& path : openFiles_) {
        const VRNXFileEditor* editor = fileEditors_.value(path);
        // One entry per open file, in tab order; a path without an editor counts as clean.
        files << TabBarLogic::TabFile{path, editor && editor->isDirty()};
    }
    return files;
}

VRNXFileTab* VRNXFileTabs::makeTab(const QString& path, QWidget* parent) {
    const VRNXFileEditor* editor = fileEditors_.value(path);
    // The selected and dirty states are copied into the tab when it is made; VRNXFileTab has no
    // setters for them.
    auto* tab = new VRNXFileTab(path, selectedFile_ == path, editor && editor->isDirty(), parent);
    QPointer<VRNXFileTabs> self(this);
    // With this object as the connection context, the connection ends when this object is
    // destroyed.
    connect(tab, &VRNXFileTab::selectRequested, this, [self](const QString& p) {
        if (self) self->selectFile(p);
    });
    connect(tab, &VRNXFileTab::closeRequested, this, [self](const QString& p) {
        if (self) self->requestCloseFile(p);
    });
    return tab;
}
