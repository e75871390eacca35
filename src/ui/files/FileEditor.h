#pragma once

#include "ui/files/SyntaxHighlighter.h"
#include "ui/files/TextFile.h"
#include "ui/files/TextSearch.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class EditorColoring;
class FileTreeWatcher;
class LineNumberGutter;
class QLabel;
class QLineEdit;
class QTextDocument;
class QTimer;
class QToolButton;
class VRNXEditorTextView;
namespace EditorDocumentLoader {
struct Result;
}

// The plain-text editor of a file tab: loads with a binary guard and a Latin-1 fallback, colours
// with the syntax highlighter (visible lines first, the rest as they come into view), re-colours
// 0.4 s after edits, finds in the file, saves atomically in the encoding it loaded with, and
// tells its owner when its unsaved-changes state flips. A big file is read and laid into a
// document on a worker while its first lines show, read-only and coloured, at once.
class VRNXFileEditor : public QWidget {
    Q_OBJECT
public:
    explicit VRNXFileEditor(const QString& path, QWidget* parent = nullptr);
    ~VRNXFileEditor() override;

    const QString& path() const { return path_; }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);
    bool isDirty() const { return isDirty_; }
    std::function<void()> onDirtyChange;

    // Writes the file; false in the failed state, when the user keeps the other program's
    // version, or when writing fails (an alert says why). Called by Ctrl+S and the close prompt.
    bool save();

    // Puts the cursor at the start of a 1-based line (and column, when given), centred in view;
    // for a file still loading, once it has loaded.
    void goToLine(int line, int column = 0);

    void showSearch();
    void hideSearch();
    void searchNext();
    void searchPrev();
    void performSearch();

    bool loadFailed() const { return loadFailed_; }
    // Until the whole file is in the editor (a reload keeps the old text editable meanwhile).
    bool isLoading() const { return loading_ || pendingLoad_; }
    TextFile::Encoding fileEncoding() const { return fileEncoding_; }
    bool isSearchVisible() const { return searchVisible_; }
    const QList<TextSearch::Range>& searchMatches() const { return searchMatches_; }
    int currentMatch() const { return currentMatch_; }

    VRNXEditorTextView* textView() const { return textView_; }
    LineNumberGutter* gutter() const { return gutter_; }
    QWidget* searchBar() const { return searchBar_; }
    QLineEdit* searchField() const { return searchField_; }
    QLabel* matchCountLabel() const { return matchCountLabel_; }
    FileTreeWatcher* diskWatcher() const { return diskWatcher_.get(); }

    // The delay between the last edit and the re-colouring (0.4 s); tests shorten it.
    static void setRehighlightDelay(std::chrono::milliseconds delay);
    // Texts longer than this (UTF-16 units) are coloured by their visible lines after edits.
    static constexpr int kWholeTextLimit = 262144;
    // Characters coloured by the last re-colouring, and where they started.
    int lastColouredFrom() const { return lastColouredFrom_; }
    int lastColouredLength() const { return lastColouredLength_; }

    // Files up to this size are read at once on the main thread; bigger ones on a worker.
    static constexpr qint64 kSyncLoadLimit = 64 * 1024;

    // Looks at the file on disk: a clean editor takes another program's version at once.
    void checkDisk();

signals:
    // The whole file is in the editor (at once for small files).
    void loadFinished();
    // The file's first lines are on screen while the rest loads.
    void previewShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void fitGutter();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Place {
        int scroll = 0;
        int position = 0;
    };

    void buildUI();
    void buildSearchBar();
    void load();
    void loadNow();
    void loadInBackground();
    void showPreview(const QString& text);
    void adopt(EditorDocumentLoader::Result&& result, int revision);
    void adoptRuns(const QList<VRNXSyntaxHighlighter::ColorRun>& runs, int length);
    void attachDocument(QTextDocument* document);
    void cancelLoad();
    void enterFailedState(const QString& message);
    void finishLoading();
    Place place() const;
    void restore(const Place& place);
    void rehighlightVisible();
    void colourVisible();
    void scheduleRehighlight();
    void contentsChanged(int position, int removed, int added);
    void setDirty(bool dirty);
    void reapplySearchHighlights();
    void scrollToMatch();
    void updateCount();
    void viewScrolled();
    QString plainText();
    bool handleKey(class QKeyEvent* event);
    // Asks before replacing a version another program wrote; keeps that version in the trash.
    bool confirmOverwrite();
    void watchDisk();

    QString path_;
    double fontSize_ = 13;
    bool isDirty_ = false;
    bool loadFailed_ = false;
    bool loading_ = false;      // the view shows the file's first lines, read-only, or is taking a document over
    bool pendingLoad_ = false;  // a worker is reading the file
    bool hasLoaded_ = false;    // the file's text was shown once
    bool crlf_ = false;
    TextFile::Encoding fileEncoding_ = TextFile::Encoding::Utf8;
    QByteArray diskDigest_;
    int editRevision_ = 0;
    int adoptedRevision_ = -1;  // the revision a loaded document arrived at
    int loadTicket_ = 0;
    std::shared_ptr<std::atomic_bool> loadCancel_;
    QString plainTextCache_;
    int plainTextRevision_ = -1;
    qint64 diskStamp_ = 0;

    QWidget* searchBar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* matchCountLabel_ = nullptr;
    bool searchVisible_ = false;
    QList<TextSearch::Range> searchMatches_;
    int currentMatch_ = -1;

    LineNumberGutter* gutter_ = nullptr;
    VRNXEditorTextView* textView_ = nullptr;
    std::unique_ptr<EditorColoring> coloring_;
    QTimer* rehighlightWork_ = nullptr;
    std::unique_ptr<FileTreeWatcher> diskWatcher_;
    int lastColouredFrom_ = 0;
    int lastColouredLength_ = 0;
};
