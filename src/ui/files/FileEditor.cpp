/*
 * An editor widget for one file. It loads the file at once when small, or on a worker thread with
 * a preview of its first lines. It colours the lines on screen through EditorColoring, searches,
 * and saves with a check against the version on disk. While it has no unsaved edits, it also
 * follows changes on disk. editRevision_ counts text changes and ties colour runs and the cached
 * text to the text they were made for, while loadTicket_ lets callbacks of a superseded load
 * recognise themselves and drop out. loading_ mutes edit handling while text is replaced in code,
 * and loadFailed_ turns the view into a read-only message.
 */
#include "ui/files/FileEditor.h"

#include "core/MainThread.h"
#include "observe/FileTreeWatcher.h"
#include "ui/AlertDialog.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/files/EditorColoring.h"
#include "ui/files/EditorDocumentLoader.h"
#include "ui/files/EditorTextView.h"
#include "ui/files/FileOperations.h"
#include "ui/files/LineNumberGutter.h"
#include "ui/files/SyntaxHighlighter.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {

// This is the wait after the last edit before the visible lines are coloured again;
// setRehighlightDelay changes it for every editor.
std::chrono::milliseconds g_rehighlightDelay = 400ms;

// Returns 0 for a missing file, which checkDisk treats as nothing to compare. Otherwise it
// combines modification time and size, so a change to either alters the value.
qint64 diskStampOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return 0;
    return info.lastModified().toMSecsSinceEpoch() * 1000003 + info.size();
}

// Returns the text after the last '/', or the whole path when there is none, since -1 + 1 is 0.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString cssColor(const QColor& c) {
    // Alpha is written as a fraction with three decimals: half-transparent black gives
    // "rgba(0,0,0,0.500)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}


}  // namespace

void VRNXFileEditor::setRehighlightDelay(std::chrono::milliseconds delay) { g_rehighlightDelay = delay; }

// buildUI must precede load, which uses textView_ and coloring_. watchDisk comes after the stamp
// that load takes.
VRNXFileEditor::VRNXFileEditor(const QString& path, QWidget* parent) : QWidget(parent), path_(path) {
    setObjectName(QStringLiteral("fileEditor"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);
    buildUI();
    load();
    watchDisk();
}

VRNXFileEditor::~VRNXFileEditor() {
    // The cancel flag stops a running worker early. Its callbacks posted to the main thread find
    // the QPointer empty once this object is gone.
    cancelLoad();
    // The text view outlives this object's members while the widget tree is torn down.
    textView_->disconnect(this);
    textView_->document()->disconnect(this);
    textView_->verticalScrollBar()->disconnect(this);
    textView_->onRelayout = nullptr;
    textView_->keyHandler = nullptr;
    // A loaded document goes without holding the window up; the view is given an empty one.
    if (QTextDocument* document = textView_->document(); document->parent() == this) {
        textView_->setExtraSelections({});
        // The view lets go first, so it never points at a document deleted later or on another
        // thread.
        textView_->setDocument(nullptr);
        EditorDocumentLoader::dispose(document);
    }
}

void VRNXFileEditor::buildUI() {
    buildSearchBar();

    textView_ = new VRNXEditorTextView(this);
    textView_->setObjectName(QStringLiteral("editorTextView"));
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    textView_->setUndoRedoEnabled(true);
    textView_->setBackgroundVisible(false);
    textView_->viewport()->setAutoFillBackground(false);
    QPalette pal = textView_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::text1());
    textView_->setPalette(pal);
    textView_->setFont(vrnxMonoFont(fontSize_));
    // 6 points beside the text, 8 above and below it (2 of them are the view's margins).
    textView_->document()->setDocumentMargin(6);
    textView_->keyHandler = [this](QKeyEvent* event) { return handleKey(event); };
    // After a relayout, the lines' formats are gone. restamp makes every stamp stale, so
    // colourVisible lays colours on the visible lines again.
    textView_->onRelayout = [this] {
        if (!coloring_) return;
        coloring_->restamp();
        colourVisible();
    };

    gutter_ = new LineNumberGutter(this);
    gutter_->setTextView(textView_);
    gutter_->setFontSize(std::max(fontSize_ - 2, 9.0));

    // coloring_ starts on the view's initial document, and attachDocument points it at each
    // adopted one.
    coloring_ = std::make_unique<EditorColoring>(textView_->document());
    rehighlightWork_ = new QTimer(this);
    rehighlightWork_->setSingleShot(true);
    connect(rehighlightWork_, &QTimer::timeout, this, &VRNXFileEditor::rehighlightVisible);

    connect(textView_->document(), &QTextDocument::contentsChange, this, &VRNXFileEditor::contentsChanged);
    connect(textView_->verticalScrollBar(), &QScrollBar::valueChanged, this, &VRNXFileEditor::viewScrolled);
    // The view also jumps without moving its scroll bar's signal (a found match brought into
    // view): a scroll or a whole-view repaint asks for the lines now on screen.
    connect(textView_, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        gutter_->update();
        // dy is the scroll distance, and a rect covering the whole viewport is a full repaint;
        // either may show other lines.
        if (dy != 0 || rect.contains(textView_->viewport()->rect())) viewScrolled();
    });
}

void VRNXFileEditor::buildSearchBar() {
    searchBar_ = new QWidget(this);
    searchBar_->setObjectName(QStringLiteral("searchBar"));
    searchBar_->setAutoFillBackground(true);
    QPalette pal = searchBar_->palette();
    pal.setColor(QPalette::Window, Theme::surface2());
    searchBar_->setPalette(pal);

    searchField_ = new QLineEdit(searchBar_);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setPlaceholderText(QStringLiteral("Find"));
    searchField_->setFont(vrnxMonoFont(12));
    searchField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 3px;"
                                               " padding: 0 4px; }")
                                    .arg(cssColor(Theme::surface1()), cssColor(Theme::text1())));
    // The filter lets Escape and Ctrl+F/Ctrl+S work while the field has focus.
    searchField_->installEventFilter(this);
    // Each change of the query searches anew, and Return steps to the next match.
    connect(searchField_, &QLineEdit::textChanged, this, &VRNXFileEditor::performSearch);
    connect(searchField_, &QLineEdit::returnPressed, this, &VRNXFileEditor::searchNext);

    matchCountLabel_ = new QLabel(searchBar_);
    matchCountLabel_->setObjectName(QStringLiteral("matchCountLabel"));
    matchCountLabel_->setFont(vrnxMonoFont(10));
    vrnxSetTextColor(matchCountLabel_, Theme::text3());

    auto* close = vrnxIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), searchBar_);
    close->setObjectName(QStringLiteral("searchClose"));
    auto* next = vrnxIconButton(QStringLiteral("chevron.down"), QStringLiteral("Next"), searchBar_);
    next->setObjectName(QStringLiteral("searchNext"));
    auto* prev = vrnxIconButton(QStringLiteral("chevron.up"), QStringLiteral("Previous"), searchBar_);
    prev->setObjectName(QStringLiteral("searchPrev"));
    connect(close, &QToolButton::clicked, this, &VRNXFileEditor::hideSearch);
    connect(next, &QToolButton::clicked, this, &VRNXFileEditor::searchNext);
    connect(prev, &QToolButton::clicked, this, &VRNXFileEditor::searchPrev);
    searchBar_->hide();
}

// The event is never read, so other methods call this with nullptr just to redo the layout.
void VRNXFileEditor::resizeEvent(QResizeEvent*) {
    // The bar is 30 px high when shown and 0 when hidden; the gutter and the text view start below
    // it.
    const int barHeight = searchVisible_ ? 30 : 0;
    searchBar_->setGeometry(0, 0, width(), barHeight);
    if (barHeight) {
        const int fieldHeight = 22;
        searchField_->setGeometry(10, (barHeight - fieldHeight) / 2, 220, fieldHeight);
        // The label starts right of the field, which ends at x = 230, and leaves 80 px on the
        // right for the buttons.
        matchCountLabel_->setGeometry(240, 0, std::max(0, width() - 240 - 80), barHeight);
        auto* close = searchBar_->findChild<QToolButton*>(QStringLiteral("searchClose"));
        auto* next = searchBar_->findChild<QToolButton*>(QStringLiteral("searchNext"));
        auto* prev = searchBar_->findChild<QToolButton*>(QStringLiteral("searchPrev"));
        const int y = (barHeight - close->height()) / 2;
        // The buttons are placed from the right: close sits 10 px from the edge, next 10 px left
        // of close, and previous 8 px left of next.
        close->move(width() - 10 - close->width(), y);
        next->move(close->x() - 10 - next->width(), y);
        prev->move(next->x() - 8 - prev->width(), y);
    }
    const int gutterWidth = gutter_->width();
    gutter_->setGeometry(0, barHeight, gutterWidth, std::max(0, height() - barHeight));
    textView_->setGeometry(gutterWidth, barHeight, std::max(0, width() - gutterWidth), std::max(0, height() - barHeight));
    // A new size changes which lines are on screen.
    colourVisible();
}

// ---------------------------------------------------------------------------------------------

void VRNXFileEditor::load() {
    cancelLoad();
    // A new ticket makes every callback of an earlier load ignore itself.
    ++loadTicket_;
    // Taken before reading: a change from here on is noticed.
    diskStamp_ = diskStampOf(path_);
    const QFileInfo info(path_);
    // Missing paths and directories go to loadNow along with small regular files, so whatever
    // TextFile::load reports for them is shown without a worker.
    if (!info.exists() || info.isDir() || (info.isFile() && info.size() <= kSyncLoadLimit)) {
        loadNow();
    } else {
        loadInBackground();
    }
}

void VRNXFileEditor::cancelLoad() {
    // Setting the shared flag tells the worker to stop. reset only drops this editor's reference,
    // and the worker keeps its own.
    if (loadCancel_) loadCancel_->store(true);
    loadCancel_.reset();
    pendingLoad_ = false;
}

void VRNXFileEditor::loadNow() {
    TextFile::Load result = TextFile::load(path_);
    if (!result.loaded) {
        enterFailedState(result.failure);
        return;
    }
    fileEncoding_ = result.loaded->encoding;
    diskDigest_ = result.loaded->digest;
    QString text = std::move(result.loaded->text);
    crlf_ = EditorDocumentLoader::normalizeLineEnds(text);

    const Place here = place();
    // With loading_ set, contentsChanged ignores the signals setPlainText raises. With undo off,
    // the load itself is not an undo step.
    loading_ = true;
    textView_->document()->setUndoRedoEnabled(false);
    textView_->setPlainText(text);
    ++editRevision_;  // a new text: nothing computed for the old one holds
    // A small file is coloured whole at once, with runs covering offsets 0 to its length for the
    // new revision.
    coloring_->setRuns(0, int(text.size()), VRNXSyntaxHighlighter::highlight(text, path_), editRevision_);
    // This records the span last handed to the highlighter.
    lastColouredFrom_ = 0;
    lastColouredLength_ = int(text.size());
    restore(here);
    finishLoading();
}

void VRNXFileEditor::loadInBackground() {
    pendingLoad_ = true;
    // The first open shows the file's first lines while the rest loads; a reload keeps the old
    // text on screen, and editable, until the new one is there.
    const bool preview = !hasLoaded_ || loading_;
    if (preview) {
        loading_ = true;
        textView_->setReadOnly(true);
    }
    // The flag is shared with the worker and outlives cancelLoad's reset through the worker's
    // copy.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    loadCancel_ = cancel;
    const int ticket = loadTicket_;
    // Started once the event loop turns, so that settings made right after creating the editor
    // (its font size) are those the document is built with.
    QTimer::singleShot(0, this, [this, ticket, cancel, preview] {
        // A newer load, or a cancel before the timer fired, ends this one before any work starts.
        if (ticket != loadTicket_ || *cancel) return;
        // The document is built with the view document's font, options and margin, and is handed
        // to this object's thread.
        const EditorDocumentLoader::Setup setup{textView_->document()->defaultFont(),
                                                textView_->document()->defaultTextOption(),
                                                textView_->document()->documentMargin(), thread()};
        QPointer<VRNXFileEditor> self(this);
        // Captured to detect edits made during the load: adopt drops the result if the revision
        // moved.
        const int revision = editRevision_;
        const QString path = path_;
        Pools::userInitiated()->start([self, ticket, revision, path, setup, cancel, preview] {
            std::function<void(QString)> onPreview;
            if (preview) {
                // The preview is posted to the main thread and shown only if this load is still
                // the current one.
                onPreview = [self, ticket](QString text) {
                    runOnMain([self, ticket, text = std::move(text)] {
                        if (self && self->loadTicket_ == ticket) self->showPreview(text);
                    });
                };
            }
            // A shared_ptr keeps the posting lambda copyable while the result holds its move-only
            // document.
            auto result = std::make_shared<EditorDocumentLoader::Result>(
                EditorDocumentLoader::load(path, setup, cancel.get(), onPreview));
            // The text is copied before the result moves into the main-thread callback; it feeds
            // the highlighter below.
            const QString text = result->text;
            const bool built = result->document != nullptr;
            // Whatever becomes of it, the document is deleted on the main thread, where it lives.
            runOnMain([self, ticket, revision, result = std::move(result)] {
                if (self && self->loadTicket_ == ticket) self->adopt(std::move(*result), revision);
            });
            // The whole text's colours, laid on lines as they come into view. Short texts are
            // coloured whole on the main thread anyway.
            if (!built || *cancel || text.size() <= kWholeTextLimit) return;
            // A big text is highlighted on the worker. adoptRuns drops these runs if the text was
            // edited meanwhile.
            QList<VRNXSyntaxHighlighter::ColorRun> runs = VRNXSyntaxHighlighter::highlight(text, path);
            if (*cancel) return;
            runOnMain([self, ticket, runs = std::move(runs), length = int(text.size())] {
                if (self && self->loadTicket_ == ticket) self->adoptRuns(runs, length);
            });
        });
    });
}

void VRNXFileEditor::showPreview(const QString& text) {
    // A preview arriving after adopt, a cancel or a finished load is dropped, so it never replaces
    // the full text.
    if (!loading_ || !pendingLoad_) return;
    textView_->setPlainText(text);
    // loading_ is set, so rehighlightVisible colours only the preview's visible lines as a slice.
    rehighlightVisible();
    gutter_->update();
    emit previewShown();
}

void VRNXFileEditor::adopt(EditorDocumentLoader::Result&& result, int revision) {
    // The load is over, whatever its outcome.
    pendingLoad_ = false;
    loadCancel_.reset();
    // Edited while the new version loaded: the edits stay, and saving asks before overwriting.
    if (editRevision_ != revision) return;
    if (result.failure) {
        enterFailedState(*result.failure);
        return;
    }
    // No document and no failure means the worker was cancelled.
    if (!result.document) return;
    fileEncoding_ = result.encoding;
    diskDigest_ = result.digest;
    crlf_ = result.crlf;

    const Place here = place();
    const QFont font = textView_->document()->defaultFont();
    loading_ = true;
    // Ownership leaves the unique_ptr; attachDocument makes this widget the document's parent.
    QTextDocument* document = result.document.release();
    attachDocument(document);
    // The font changed while the document was being built.
    if (document->defaultFont() != font) document->setDefaultFont(font);
    // The adopted text is a new revision. adoptedRevision_ lets adoptRuns accept runs only while
    // no edit has followed it.
    ++editRevision_;
    adoptedRevision_ = editRevision_;
    restore(here);
    finishLoading();
    // A change between the stamp and the watcher's start.
    checkDisk();
}

void VRNXFileEditor::adoptRuns(const QList<VRNXSyntaxHighlighter::ColorRun>& runs, int length) {
    // After an edit the lines on screen are coloured on their own.
    if (loadFailed_ || editRevision_ != adoptedRevision_) return;
    coloring_->setRuns(0, length, runs, editRevision_);
    colourVisible();
}

void VRNXFileEditor::attachDocument(QTextDocument* document) {
    QTextDocument* old = textView_->document();
    // The old document's contentsChange signal no longer reaches contentsChanged.
    old->disconnect(this);
    // The view deletes the document it made itself as it lets go of it; earlier loads'
    // documents are this editor's to delete.
    const bool ours = old->parent() == this;
    textView_->setExtraSelections({});
    const int caretWidth = textView_->cursorWidth();  // kept on the document's layout
    document->setParent(this);
    // A built document of one block has no plain layout yet, so it gets one here on the main
    // thread.
    EditorDocumentLoader::ensurePlainLayout(document);
    // The coloring drops its runs before the view shows the new document.
    coloring_->setDocument(document);
    textView_->setDocument(document);
    // The width lives on the document's layout, so the new layout needs it set again to keep Qt's
    // caret hidden.
    textView_->setCursorWidth(caretWidth);
    connect(document, &QTextDocument::contentsChange, this, &VRNXFileEditor::contentsChanged);
    fitGutter();
    // The old document is disposed only after the view has let go of it.
    if (ours) EditorDocumentLoader::dispose(old);
}

VRNXFileEditor::Place VRNXFileEditor::place() const {
    // This records the scroll bar value and the caret's character position.
    return {textView_->verticalScrollBar()->value(), textView_->textCursor().position()};
}

void VRNXFileEditor::restore(const Place& place) {
    QTextCursor cursor(textView_->document());
    // A document's last valid position is characterCount() - 1, so a caret at 500 in a new text of
    // 100 characters lands at 100.
    cursor.setPosition(std::clamp(place.position, 0, textView_->document()->characterCount() - 1));
    textView_->setTextCursor(cursor);
    // The scroll is set after the cursor, so the scrolling done by setTextCursor is undone.
    textView_->verticalScrollBar()->setValue(place.scroll);
}

void VRNXFileEditor::finishLoading() {
    loading_ = false;
    hasLoaded_ = true;
    // Undo is enabled only now, so the loaded text never becomes an undo step.
    textView_->document()->setUndoRedoEnabled(true);
    // A failed load stays read-only; a finished preview becomes editable.
    textView_->setReadOnly(loadFailed_);
    // The text just loaded matches the disk.
    setDirty(false);
    colourVisible();
    if (searchVisible_) {
        // The matches of the new text, keeping the place in them.
        const int current = currentMatch_;
        searchMatches_ = TextSearch::findAll(plainText(), searchField_->text());
        // The current index is kept and clamped to the new count: the 7th of 10 matches becomes
        // the 5th when only 5 remain.
        currentMatch_ = searchMatches_.isEmpty() ? -1 : std::clamp(current, 0, int(searchMatches_.size()) - 1);
        reapplySearchHighlights();
        updateCount();
    }
    gutter_->update();
    emit loadFinished();
}

// The failure message takes the text's place in grey, and loadFailed_ blocks saving, colouring and
// disk checks from then on.
void VRNXFileEditor::enterFailedState(const QString& message) {
    cancelLoad();
    loadFailed_ = true;
    // loading_ stays set around setPlainText, so the message is not taken for an edit.
    loading_ = true;
    textView_->setReadOnly(true);
    QPalette pal = textView_->palette();
    pal.setColor(QPalette::Text, Theme::text3());
    textView_->setPalette(pal);
    textView_->setPlainText(message);
    // The new revision makes runs and the cached text of the old text stale.
    ++editRevision_;
    loading_ = false;
    hasLoaded_ = true;
    emit loadFinished();
}

// ---------------------------------------------------------------------------------------------

void VRNXFileEditor::setFontSize(double size) {
    // An unchanged size does nothing.
    if (size == fontSize_) return;
    fontSize_ = size;
    textView_->setFont(vrnxMonoFont(fontSize_));
    gutter_->setFontSize(std::max(fontSize_ - 2, 9.0));
    // A new font size can change the width the line numbers need.
    fitGutter();
}

// Six-digit line numbers need a wider gutter than five-digit ones. Called from inside edits: the
// text view is moved once they are done.
void VRNXFileEditor::fitGutter() {
    // When fitWidth reports true, the layout is redone on a later turn of the event loop, outside
    // the edit under way.
    if (gutter_->fitWidth()) QMetaObject::invokeMethod(this, [this] { resizeEvent(nullptr); }, Qt::QueuedConnection);
}

void VRNXFileEditor::setDirty(bool dirty) {
    if (isDirty_ == dirty) return;
    isDirty_ = dirty;
    if (onDirtyChange) onDirtyChange();
}

void VRNXFileEditor::contentsChanged(int position, int removed, int added) {
    // The gutter is fitted even while loading, because the line count changes then too.
    fitGutter();
    // Text replaced in code, and the failure message, are not edits.
    if (loading_ || loadFailed_) return;
    // The new revision stales the current runs. adjustForEdit meanwhile keeps the edited line's
    // colours shifted with the text.
    ++editRevision_;
    coloring_->adjustForEdit(position, removed, added);
    setDirty(true);
    gutter_->update();
    scheduleRehighlight();
}

void VRNXFileEditor::scheduleRehighlight() {
    // Bursts of edits colour once, the delay after the last.
    rehighlightWork_->start(g_rehighlightDelay);
}

void VRNXFileEditor::viewScrolled() {
    gutter_->update();
    colourVisible();
    if (searchVisible_) reapplySearchHighlights();
}

void VRNXFileEditor::colourVisible() {
    if (loadFailed_ || textView_->document()->isEmpty()) return;
    const QTextBlock first = textView_->firstVisible();
    const QTextBlock last = textView_->lastVisible();
    // apply returns false when every visible line already has current colours.
    if (!coloring_->apply(first, last, editRevision_)) return;
    // Lines on screen that no current colouring covers.
    if (isDirty_) {
        if (!rehighlightWork_->isActive()) scheduleRehighlight();
    } else {
        rehighlightVisible();
    }
}

void VRNXFileEditor::rehighlightVisible() {
    if (loadFailed_) return;
    QTextDocument* doc = textView_->document();
    if (doc->isEmpty()) return;
    // characterCount includes the final paragraph separator, so length is the text's character
    // count.
    const int length = doc->characterCount() - 1;
    // Texts up to kWholeTextLimit are coloured whole unless loading; longer ones, and previews,
    // get only their visible lines.
    if (length <= kWholeTextLimit && !loading_) {
        const QString text = plainText();
        coloring_->setRuns(0, length, VRNXSyntaxHighlighter::highlight(text, path_), editRevision_);
        lastColouredFrom_ = 0;
        lastColouredLength_ = length;
    } else {
        // The whole lines on screen, coloured on their own.
        const QTextBlock first = textView_->firstVisible();
        const QTextBlock last = textView_->lastVisible();
        QString slice;
        // Lines are joined with '\n', so slice offsets match document offsets. Lines "ab" and "c"
        // starting at 40 give "ab\nc", covering 40 to 44.
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            slice += block.text();
            if (block == last) break;
            slice += QLatin1Char('\n');
        }
        const int from = first.position();
        coloring_->setRuns(from, from + int(slice.size()), VRNXSyntaxHighlighter::highlight(slice, path_),
                           editRevision_);
        lastColouredFrom_ = from;
        lastColouredLength_ = int(slice.size());
    }
    // The runs just set carry editRevision_, so every visible line they cover is coloured.
    coloring_->apply(textView_->firstVisible(), textView_->lastVisible(), editRevision_);
    if (searchVisible_) reapplySearchHighlights();
}

QString VRNXFileEditor::plainText() {
    const int length = textView_->document()->characterCount();
    // The cache is refreshed on a new revision, or when the length differs, as after a preview
    // replaced the text without a revision change.
    if (plainTextRevision_ != editRevision_ || plainTextCache_.size() != length - 1) {
        plainTextCache_ = textView_->document()->toPlainText();
        plainTextRevision_ = editRevision_;
    }
    return plainTextCache_;
}

// ---------------------------------------------------------------------------------------------

bool VRNXFileEditor::handleKey(QKeyEvent* event) {
    // Only plain Ctrl counts; other combinations fall through to normal handling.
    if (event->modifiers() != Qt::ControlModifier) return false;
    if (event->key() == Qt::Key_F) {
        showSearch();
        return true;
    }
    if (event->key() == Qt::Key_S) {
        save();
        return true;
    }
    return false;
}

bool VRNXFileEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            hideSearch();
            return true;
        }
        // Ctrl+F and Ctrl+S behave in the field as they do in the text.
        if (handleKey(key)) return true;
    }
    // Claiming these overrides stops window shortcuts from taking the keys before the field's key
    // press arrives.
    if (watched == searchField_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_F || key->key() == Qt::Key_S))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VRNXFileEditor::showSearch() {
    searchVisible_ = true;
    searchBar_->show();
    // The layout is redone to make room for the bar.
    resizeEvent(nullptr);
    const QString selected = textView_->textCursor().selectedText();
    if (!selected.isEmpty()) {
        // A selection across lines holds paragraph separators; the query is its first line.
        const QString query = selected.section(QChar::ParagraphSeparator, 0, 0);
        // The blocker stops setText from searching; performSearch runs once below.
        QSignalBlocker block(searchField_);
        searchField_->setText(query);
    }
    searchField_->setFocus(Qt::ShortcutFocusReason);
    searchField_->selectAll();
    performSearch();
}

void VRNXFileEditor::hideSearch() {
    searchVisible_ = false;
    {
        QSignalBlocker block(searchField_);
        searchField_->clear();
    }
    matchCountLabel_->clear();
    searchMatches_.clear();
    currentMatch_ = -1;
    textView_->setExtraSelections({});
    searchBar_->hide();
    resizeEvent(nullptr);
    textView_->setFocus(Qt::OtherFocusReason);
}

void VRNXFileEditor::performSearch() {
    searchMatches_.clear();
    currentMatch_ = -1;
    const QString query = searchField_->text();
    // An empty query clears the highlights and the count.
    if (query.isEmpty()) {
        textView_->setExtraSelections({});
        matchCountLabel_->clear();
        return;
    }
    searchMatches_ = TextSearch::findAll(plainText(), query);
    reapplySearchHighlights();
    if (!searchMatches_.isEmpty()) {
        currentMatch_ = 0;
        // The first match becomes the current one and is brought into view.
        scrollToMatch();
    }
    updateCount();
}

void VRNXFileEditor::searchNext() {
    if (searchMatches_.isEmpty()) return;
    // This wraps from the last match to the first.
    currentMatch_ = int((currentMatch_ + 1) % searchMatches_.size());
    scrollToMatch();
    updateCount();
}

void VRNXFileEditor::searchPrev() {
    if (searchMatches_.isEmpty()) return;
    const int count = int(searchMatches_.size());
    // Adding count keeps the value non-negative: from 0 with 5 matches, (0 + 5 - 1) % 5 = 4.
    currentMatch_ = (currentMatch_ + count - 1) % count;
    scrollToMatch();
    updateCount();
}

void VRNXFileEditor::scrollToMatch() {
    if (currentMatch_ < 0 || currentMatch_ >= searchMatches_.size()) return;
    QTextCursor cursor(textView_->document());
    // The position is clamped to the last valid one, in case the matches came from a text that has
    // since got shorter.
    cursor.setPosition(std::min(searchMatches_[currentMatch_].start, textView_->document()->characterCount() - 1));
    textView_->setTextCursor(cursor);
    textView_->ensureCursorVisible();
    // ensureCursorVisible may have scrolled, so the highlights follow the new visible range.
    reapplySearchHighlights();
}

void VRNXFileEditor::reapplySearchHighlights() {
    // Only the matches on screen are drawn: a search with a million hits paints as fast as one.
    QList<QTextEdit::ExtraSelection> selections;
    if (!searchMatches_.isEmpty()) {
        const QTextBlock first = textView_->firstVisible(), last = textView_->lastVisible();
        // The range ends past the last visible block, including its break.
        const int from = first.position(), to = last.position() + last.length();
        // This finds the first match ending after `from`, which needs searchMatches_ in document
        // order.
        auto it = std::lower_bound(searchMatches_.cbegin(), searchMatches_.cend(), from,
                                   [](const TextSearch::Range& r, int pos) { return r.start + r.length <= pos; });
        QColor wash = Theme::accent(), current = Theme::accent();
        wash.setAlphaF(0.25f);
        current.setAlphaF(0.6f);
        const int maxPosition = textView_->document()->characterCount() - 1;
        for (; it != searchMatches_.cend() && it->start < to; ++it) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(textView_->document());
            selection.cursor.setPosition(std::min(it->start, maxPosition));
            selection.cursor.setPosition(std::min(it->start + it->length, maxPosition), QTextCursor::KeepAnchor);
            const bool isCurrent = currentMatch_ >= 0 && it - searchMatches_.cbegin() == currentMatch_;
            selection.format.setBackground(isCurrent ? current : wash);
            selections << selection;
        }
    }
    textView_->setExtraSelections(selections);
}

void VRNXFileEditor::updateCount() {
    matchCountLabel_->setText(TextSearch::countLabel(searchField_->text(), currentMatch_, int(searchMatches_.size())));
}

// ---------------------------------------------------------------------------------------------

bool VRNXFileEditor::save() {
    // Neither a failure message nor a text still loading is ever saved.
    if (loadFailed_ || loading_) return false;
    QString text = textView_->toPlainText();
    // Line breaks are turned back into "\r\n" for a file that had them.
    if (crlf_) text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // For a file loaded as Latin-1, this note is appended to every save failure.
    const QString latin1Note = fileEncoding_ == TextFile::Encoding::Utf8
                                   ? QString()
                                   : QStringLiteral("\nThe file was loaded as Latin-1; characters outside that "
                                                    "encoding can't be saved without converting the file.");
    auto fail = [this, &latin1Note](const QString& why) {
        auto* alert = new AlertDialog(window(), QStringLiteral("Couldn't save file"), why + latin1Note,
                                      {QStringLiteral("OK")}, AlertDialog::Style::Warning);
        alert->setObjectName(QStringLiteral("saveFailedAlert"));
        alert->present();
        return false;
    };
    const std::optional<QByteArray> bytes = TextFile::encode(text, fileEncoding_);
    if (!bytes) return fail(QStringLiteral("The text has characters that can't be written in the file's encoding."));

    // Another program's version on disk is never overwritten silently.
    const std::optional<QByteArray> onDisk = TextFile::diskDigest(path_);
    // A differing digest means the file changed since it was read or last saved; an unreadable
    // file skips this check.
    if (onDisk && *onDisk != diskDigest_) {
        if (!isDirty_) {
            // Nothing of ours to keep: show theirs.
            load();
            return true;
        }
        if (!confirmOverwrite()) return false;
    }
    if (const std::optional<QString> error = TextFile::write(path_, *bytes)) return fail(*error);
    // The stamp and digest of the bytes just written keep checkDisk from taking this save for
    // another program's change.
    diskDigest_ = TextFile::digest(*bytes);
    diskStamp_ = diskStampOf(path_);
    setDirty(false);
    return true;
}

bool VRNXFileEditor::confirmOverwrite() {
    const QString name = lastComponent(path_);
    AlertDialog alert(window(), QStringLiteral("\"%1\" changed on disk").arg(name),
                      QStringLiteral("Another program changed this file after it was opened here. Overwrite it with "
                                     "your version? The other version is moved to the Trash."),
                      {QStringLiteral("Overwrite"), QStringLiteral("Cancel")}, AlertDialog::Style::Warning);
    alert.setObjectName(QStringLiteral("changedOnDiskAlert"));
    alert.exec();
    // Any answer but "Overwrite", index 0, cancels the save, closing the dialog included.
    if (alert.clickedIndex() != 0) return false;
    // Their version goes to the trash under a free sibling name; where no trash exists, the copy
    // stays beside the file.
    const QString keep = FileOperations::duplicateTarget(path_);
    // If the other version can't be copied, the save stops and the file is left untouched.
    if (!QFile::copy(path_, keep)) {
        auto* failed = new AlertDialog(window(), QStringLiteral("Couldn't save file"),
                                       QStringLiteral("The other version couldn't be kept, so the file was left as "
                                                      "it is."),
                                       {QStringLiteral("OK")}, AlertDialog::Style::Warning);
        failed->setObjectName(QStringLiteral("saveFailedAlert"));
        failed->present();
        return false;
    }
    FileOperations::moveToTrash(keep);
    return true;
}

void VRNXFileEditor::watchDisk() {
    QPointer<VRNXFileEditor> self(this);
    // The watcher covers the file's directory with a 300 ms delay, and each event goes through
    // checkDisk while the editor exists.
    diskWatcher_ = FileTreeWatcher::create(
        QFileInfo(path_).absolutePath(), 300ms,
        [self] {
            if (self) self->checkDisk();
        },
        FileTreeWatcher::Events::EntriesAndWrites);
}

void VRNXFileEditor::goToLine(int line, int column) {
    QPointer<VRNXFileEditor> self(this);
    auto go = [self, line, column] {
        if (!self) return;
        QTextDocument* document = self->textView_->document();
        const QTextBlock block = document->findBlockByNumber(std::clamp(line, 1, document->blockCount()) - 1);
        QTextCursor cursor(block);
        if (column > 1) cursor.setPosition(block.position() + std::min(column - 1, block.length() - 1));
        self->textView_->setTextCursor(cursor);
        self->textView_->centerCursor();
    };
    // While loading, the jump waits, once, for loadFinished.
    if (loading_) connect(this, &VRNXFileEditor::loadFinished, this, go, Qt::SingleShotConnection);
    else go();
}

void VRNXFileEditor::checkDisk() {
    if (loadFailed_) return;
    const qint64 stamp = diskStampOf(path_);
    // A missing file, stamp 0, or an unchanged stamp needs nothing.
    if (stamp == 0 || stamp == diskStamp_) return;
    if (pendingLoad_) {
        // The load under way reads an older version: start again.
        if (!isDirty_) load();
        return;
    }
    if (loading_) return;
    const std::optional<QByteArray> onDisk = TextFile::diskDigest(path_);
    if (!onDisk) return;
    // The stamp is taken only after the digest read succeeds, so a repeat event for the same
    // change returns early.
    diskStamp_ = stamp;
    if (*onDisk == diskDigest_ || isDirty_) return;  // unsaved edits: asked about when saving
    // A clean editor follows the file, keeping its place.
    load();
}
