// The file editor offscreen: load and save, dirty state, find, the gutter, large files, and a
// file another program changes.
#include "ui/files/FileEditor.h"

#include "core/MainThread.h"
#include "ui/AlertDialog.h"
#include "ui/ViewHelpers.h"
#include "ui/files/EditorDocumentLoader.h"
#include "ui/files/EditorTextView.h"
#include "ui/files/LineNumberGutter.h"

#include "FilesTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Returns "<unreadable>" instead of an empty array, so a file that can't be opened never equals
// expected contents, even empty ones.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class FileEditorTest : public ::testing::Test {
protected:
    // A zero delay makes re-highlighting run without waiting; TearDown puts 400 ms back so the
    // static setting does not carry into other tests.
    void SetUp() override { VRNXFileEditor::setRehighlightDelay(0ms); }
    void TearDown() override {
        // Closing windows and flushing deferred deletes keeps editors and alerts from living into
        // the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VRNXFileEditor::setRehighlightDelay(400ms);
    }

    std::unique_ptr<VRNXFileEditor> open(const QString& name, const QByteArray& bytes) {
        // Writes the file, opens an editor on it, and counts onDirtyChange calls in dirtyCalls. It
        // shows and activates the editor so focus and key events work, then waits until loading
        // ends, whether the load ran at once or on a worker.
        const QString path = home.file(name);
        touchFile(path, bytes);
        auto editor = std::make_unique<VRNXFileEditor>(path);
        editor->onDirtyChange = [this] { ++dirtyCalls; };
        editor->resize(700, 400);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        waitUntil([&] { return !editor->isLoading(); });
        return editor;
    }
    static void typeAtEnd(VRNXFileEditor& editor, const QString& text) {
        // The cursor goes to the end and the view takes focus first, so the input lands after the
        // existing text.
        editor.textView()->moveCursor(QTextCursor::End);
        editor.textView()->setFocus();
        // Keys for ASCII; other characters arrive as input would insert them.
        if (text.toLatin1() == text.toUtf8()) QTest::keyClicks(editor.textView(), text);
        else editor.textView()->insertPlainText(text);
    }
    static AlertDialog* alertNamed(const QString& name) {
        // Only visible alerts count, so an alert already answered and hidden is not found again.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* alert = qobject_cast<AlertDialog*>(w); alert && alert->isVisible() && alert->objectName() == name)
                return alert;
        }
        return nullptr;
    }
    // Presses a button of the modal alert `name` as soon as it shows.
    static std::unique_ptr<QTimer> answerModal(const QString& name, int button, QStringList* texts = nullptr) {
        // Polling every 5 ms works while the alert is modal, because the timer still fires inside
        // the dialog's event loop during save(). The caller keeps the returned timer alive until
        // the alert is answered, and button counts from 0.
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(5);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [timer = timer.get(), name, button, texts] {
            if (AlertDialog* alert = alertNamed(name)) {
                // The texts are copied before the click, while the alert still holds them.
                if (texts) *texts = {alert->messageText(), alert->informativeText()};
                // Stopped before the click so the timer cannot fire again while the click is
                // handled.
                timer->stop();
                alert->button(button)->click();
            }
        });
        timer->start();
        return timer;
    }

    TempHome home;
    int dirtyCalls = 0;
};

TEST_F(FileEditorTest, EditingMarksDirtyAndSavingWritesTheTextWithItsLineEndsAndMode) {
    auto editor = open("run.sh", "echo one\r\necho two\r\n");
    ::chmod(QFile::encodeName(editor->path()).constData(), 0755);
    EXPECT_EQ(editor->textView()->toPlainText(), "echo one\necho two\n");
    EXPECT_FALSE(editor->isDirty());

    typeAtEnd(*editor, "ls");
    EXPECT_TRUE(editor->isDirty());
    // onDirtyChange fires on transitions only: clean to dirty here, dirty to clean on save, never
    // once per key.
    EXPECT_EQ(dirtyCalls, 1);  // once, on the first edit
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(dirtyCalls, 2);
    // The file used "\r\n", so saved lines get it back, while the typed text at the end has no
    // line break.
    EXPECT_EQ(readFile(editor->path()), "echo one\r\necho two\r\nls");
    struct stat st {};
    ::stat(QFile::encodeName(editor->path()).constData(), &st);
    // 0755 was set after the editor opened the file; the save must keep those mode bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // A clean save writes again and reports nothing.
    touchFile(home.file("unrelated"), "x");
    // The editor's own file is unchanged, so a save while clean must not send a dirty
    // notification.
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(dirtyCalls, 2);
}

TEST_F(FileEditorTest, UnreadableAndBinaryFilesOpenReadOnlyWithAMessage) {
    QByteArray binary("ELF");
    binary += '\0';
    auto editor = open("a.out", binary);
    EXPECT_TRUE(editor->loadFailed());
    EXPECT_TRUE(editor->textView()->isReadOnly());
    // The failure message replaces the text, the view is read-only, and save refuses, leaving the
    // bytes on disk as they were.
    EXPECT_EQ(editor->textView()->toPlainText(), "Binary file — opened read-only so it can't be corrupted by saving.");
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(readFile(editor->path()), binary);

    // Checked right after construction with no wait, since a missing file fails at once.
    VRNXFileEditor missing(home.file("nope.txt"));
    EXPECT_TRUE(missing.loadFailed());
    EXPECT_EQ(missing.textView()->toPlainText(), "Can't open this file (unreadable).");
}

TEST_F(FileEditorTest, ALatin1FileRefusesCharactersOutsideIt) {
    // A lone high byte that isn't valid UTF-8 makes the editor read the file as Latin-1.
    auto editor = open("old.txt", "caf\xe9\n");
    EXPECT_EQ(editor->fileEncoding(), TextFile::Encoding::Latin1);
    EXPECT_EQ(editor->textView()->toPlainText(), QString::fromUtf8("café\n"));
    // The euro sign has no Latin-1 code, so the save must fail and keep both the file on disk and
    // the dirty state.
    typeAtEnd(*editor, QString::fromUtf8("€"));
    EXPECT_FALSE(editor->save());
    AlertDialog* alert = alertNamed("saveFailedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->messageText(), "Couldn't save file");
    EXPECT_TRUE(alert->informativeText().endsWith(
        "\nThe file was loaded as Latin-1; characters outside that encoding can't be saved without converting the "
        "file."));
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(readFile(editor->path()), "caf\xe9\n");
    // Dismissing the alert keeps later lookups from finding it.
    alert->button(0)->click();

    // Within Latin-1 it saves in Latin-1.
    editor->textView()->undo();
    // After undo removes the euro sign, a Latin-1 character is typed; it is saved as a single
    // byte.
    typeAtEnd(*editor, QString::fromUtf8("ü"));
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(readFile(editor->path()), "caf\xe9\n\xfc");
}

TEST_F(FileEditorTest, AFailedSaveKeepsTheTextAndSaysWhy) {
    auto editor = open("locked/file.txt", "v1\n");
    typeAtEnd(*editor, "v2");
    // Both the file and its directory are made read-only, so writing in place and creating a file
    // beside it are both refused.
    ReadOnlyPath lockedFile(editor->path());
    ReadOnlyPath lockedDir(home.file("locked"));
    // Skipped when the paths could not be made read-only.
    if (!lockedFile.ok() || !lockedDir.ok()) GTEST_SKIP() << "cannot make a read-only file here";
    EXPECT_FALSE(editor->save());
    AlertDialog* alert = alertNamed("saveFailedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(ReadOnlyPath::isRefusal(alert->informativeText())) << alert->informativeText().toStdString();
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(editor->textView()->toPlainText(), "v1\nv2");
}

TEST_F(FileEditorTest, FindCountsStepsAndClosesWithEscape) {
    auto editor = open("f.txt", "Foo foo FOO\nbar");
    editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(editor->isSearchVisible());
    // When shown, the search bar has a fixed 30 px height.
    EXPECT_EQ(editor->searchBar()->height(), 30);
    EXPECT_TRUE(editor->searchField()->hasFocus());

    QTest::keyClicks(editor->searchField(), "foo");
    EXPECT_EQ(editor->searchMatches().size(), 3);
    // Matching ignores case, so "Foo", "foo" and "FOO" all count; the first is current and each
    // match gets its own extra selection.
    EXPECT_EQ(editor->matchCountLabel()->text(), "1/3");
    EXPECT_EQ(editor->textView()->extraSelections().size(), 3);
    // Going back from the first match wraps to the last; Return in the field then steps forward
    // and wraps to the first.
    editor->searchPrev();
    EXPECT_EQ(editor->matchCountLabel()->text(), "3/3");
    QTest::keyClick(editor->searchField(), Qt::Key_Return);
    EXPECT_EQ(editor->matchCountLabel()->text(), "1/3");

    editor->searchField()->setText("zzz");
    // No match shows "No results"; an empty query clears both the label and the highlights.
    EXPECT_EQ(editor->matchCountLabel()->text(), "No results");
    editor->searchField()->clear();
    EXPECT_EQ(editor->matchCountLabel()->text(), "");
    EXPECT_TRUE(editor->textView()->extraSelections().isEmpty());

    // Escape hides the bar, gives focus back to the text, and leaves no current match (-1).
    QTest::keyClick(editor->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isSearchVisible());
    EXPECT_TRUE(editor->textView()->hasFocus());
    EXPECT_EQ(editor->currentMatch(), -1);
}

TEST_F(FileEditorTest, TheGutterWidensForSixDigitLineNumbersAndNeverNarrowsBelowItsMinimum) {
    // 99,999 numbered lines (the final line break adds no number): five digits fit the minimum.
    auto editor = open("big.txt", QByteArray("x\n").repeated(99999));
    // With five-digit numbers the gutter stays at its minimum width.
    LineNumberGutter* gutter = editor->gutter();
    EXPECT_EQ(gutter->width(), LineNumberGutter::kMinWidth);

    // Line 100,000 arrives: the gutter fits "100000" and the text moves right with it.
    typeAtEnd(*editor, "y");
    // The text view's x follows the gutter's width, which may settle only after an event pass, so
    // the test waits for it.
    waitUntil([&] { return editor->textView()->x() > LineNumberGutter::kMinWidth; });
    const QFontMetrics metrics(vrnxMonoFont(gutter->fontSize()));
    // The width without its right padding must hold six digits at the gutter's font size.
    EXPECT_GE(gutter->width() - LineNumberGutter::kRightPadding, metrics.horizontalAdvance(QStringLiteral("100000")));
    EXPECT_EQ(editor->textView()->x(), gutter->width());
    editor->textView()->moveCursor(QTextCursor::End);
    // grab() forces a paint, with the end in view, so paintedNumbers records what was drawn there.
    gutter->grab();
    EXPECT_TRUE(gutter->paintedNumbers().contains(100000));

    // A larger font widens it again; a short file goes back to the minimum.
    const int before = gutter->width();
    // A larger font makes the digits wider, so the gutter must grow past its earlier width.
    editor->setFontSize(20);
    EXPECT_GT(gutter->width(), before);
    waitUntil([&] { return editor->textView()->x() == gutter->width(); });
    EXPECT_EQ(editor->textView()->x(), gutter->width());
    // widthFor(lines, fontSize): a seven-line file at size 20 still gets the minimum, so the
    // gutter never narrows below kMinWidth.
    EXPECT_EQ(LineNumberGutter::widthFor(7, 20), LineNumberGutter::kMinWidth);
}

TEST_F(FileEditorTest, TheGutterNumbersLinesNotRowsAndSkipsTheEmptyLastLine) {
    // The 300-character line wraps onto several rows in a 700 px editor yet gets one number. The
    // final line break leaves an empty fourth block, which gets none.
    auto editor = open("g.txt", "one\n" + QByteArray(300, 'w') + "\nthree\n");
    editor->gutter()->grab();
    EXPECT_EQ(editor->gutter()->paintedNumbers(), QList<int>({1, 2, 3}));
    EXPECT_FALSE(editor->gutter()->paintedNumbers().contains(4));
}

TEST_F(FileEditorTest, ALargeFileShowsItsFirstScreenColouredBeforeTheRestAndColoursLinesAsTheyShow) {
    QByteArray text;
    // More than 600 KiB, so the editor shows a preview first and loads the rest in the background.
    for (int i = 0; text.size() < 600 * 1024; ++i) text += "let value" + QByteArray::number(i) + " = 42 // note\n";
    const QString path = home.file("big.swift");
    touchFile(path, text);
    VRNXFileEditor editor(path);
    // The spy exists before show(), so no previewShown emitted after it is missed.
    QSignalSpy preview(&editor, &VRNXFileEditor::previewShown);
    editor.resize(700, 400);
    editor.show();
    // The first lines are on screen, coloured and read-only, before the rest arrives.
    ASSERT_TRUE(waitUntil([&] { return preview.count() == 1; }));
    EXPECT_TRUE(editor.isLoading());
    EXPECT_TRUE(editor.textView()->isReadOnly());
    // The preview holds well under a quarter of the file.
    EXPECT_LT(editor.textView()->document()->characterCount(), text.size() / 4);
    EXPECT_FALSE(editor.textView()->firstVisible().layout()->formats().isEmpty());
    // lastColouredLength bounds the span highlighted last, so colouring covers about a screen, not
    // the whole file.
    EXPECT_LT(editor.lastColouredLength(), 20000);

    ASSERT_TRUE(waitUntil([&] { return !editor.isLoading(); }));
    // characterCount counts one more than the text, for the document's closing paragraph
    // separator.
    EXPECT_EQ(editor.textView()->document()->characterCount() - 1, text.size());
    EXPECT_FALSE(editor.textView()->isReadOnly());
    EXPECT_FALSE(editor.isDirty());
    // Lines off screen are coloured only once they come into view.
    const QTextBlock last = editor.textView()->document()->lastBlock().previous();
    // lastBlock() is the empty block after the final newline, so previous() is the last real line;
    // nothing has scrolled it into view yet.
    EXPECT_TRUE(last.layout()->formats().isEmpty());
    editor.textView()->verticalScrollBar()->setValue(editor.textView()->verticalScrollBar()->maximum());
    EXPECT_TRUE(waitUntil([&] { return !last.layout()->formats().isEmpty(); }));

    // Scroll to the middle, edit, and the re-colouring covers only the lines on screen.
    editor.textView()->verticalScrollBar()->setValue(editor.textView()->verticalScrollBar()->maximum() / 2);
    // The edit goes at the first visible line, so the next recolouring must start exactly at that
    // block.
    QTextCursor cursor(editor.textView()->firstVisible());
    editor.textView()->setTextCursor(cursor);
    QTest::keyClicks(editor.textView(), "x");
    EXPECT_TRUE(editor.isDirty());
    ASSERT_TRUE(waitUntil([&] { return editor.lastColouredFrom() == editor.textView()->firstVisible().position(); }));
    EXPECT_LT(editor.lastColouredLength(), 20000);
    EXPECT_GT(editor.lastColouredLength(), 0);
    const QTextBlock edited = editor.textView()->firstVisible();
    EXPECT_FALSE(edited.layout()->formats().isEmpty());
}

TEST_F(FileEditorTest, ALargeFileLoadedInTheBackgroundHoldsExactlyTheFileAndSavesItBackUnchanged) {
    auto lines = [](const char* end) {
        QByteArray bytes;
        // Every line carries multi-byte UTF-8 characters, so text split in the wrong place would
        // no longer match.
        for (int i = 0; bytes.size() < 100 * 1024; ++i) bytes += "caf\xc3\xa9 \xe2\x82\xac " + QByteArray::number(i) + end;
        return bytes;
    };
    QByteArray latin1 = lines("\n");
    // One byte that isn't UTF-8 near the end must still turn the whole file to Latin-1, so the
    // encoding is judged on all of it.
    latin1 += "\xe9 not UTF-8 near the end\n";
    // One line of two-byte characters over 100 KiB with no line break at all.
    QByteArray oneLine;
    while (oneLine.size() < 100 * 1024) oneLine += "\xc3\xbc";
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
        TextFile::Encoding encoding;
    } cases[] = {
        {"utf8.txt", lines("\n"), QString::fromUtf8(lines("\n")), TextFile::Encoding::Utf8},
        {"crlf.txt", lines("\r\n"), QString::fromUtf8(lines("\r\n")).replace("\r\n", "\n"), TextFile::Encoding::Utf8},
        {"latin1.txt", latin1, QString::fromLatin1(latin1), TextFile::Encoding::Latin1},
        {"one-line.json", oneLine, QString::fromUtf8(oneLine), TextFile::Encoding::Utf8},
    };
    for (const auto& c : cases) {
        // Every case must exceed kSyncLoadLimit so that it takes the background load.
        ASSERT_GT(c.bytes.size(), VRNXFileEditor::kSyncLoadLimit) << c.name;
        auto editor = open(c.name, c.bytes);
        EXPECT_FALSE(editor->loadFailed()) << c.name;
        EXPECT_TRUE(editor->textView()->toPlainText() == c.text) << c.name;
        EXPECT_EQ(editor->fileEncoding(), c.encoding) << c.name;
        EXPECT_FALSE(editor->isDirty()) << c.name;
        // Line ends and encoding go back as they came.
        EXPECT_TRUE(editor->save()) << c.name;
        // Saving right after loading must write back the very same bytes, line ends and encoding
        // included.
        EXPECT_TRUE(readFile(editor->path()) == c.bytes) << c.name;
        // Edits land in the loaded document and are undone there.
        typeAtEnd(*editor, "z");
        EXPECT_TRUE(editor->isDirty()) << c.name;
        EXPECT_TRUE(editor->textView()->toPlainText().endsWith("z")) << c.name;
        editor->textView()->undo();
        EXPECT_TRUE(editor->textView()->toPlainText() == c.text) << c.name;
    }
}

TEST_F(FileEditorTest, AFileChangedWhileItLoadsEndsUpShowingTheNewVersion) {
    QByteArray v1, v2;
    for (int i = 0; v1.size() < 200 * 1024; ++i) v1 += "first " + QByteArray::number(i) + "\n";
    for (int i = 0; v2.size() < 150 * 1024; ++i) v2 += "second " + QByteArray::number(i) + "\n";
    const QString path = home.file("changing.txt");
    touchFile(path, v1);
    // Another program writes the file right after the editor read it.
    std::atomic_int reads = 0;
    // The hook runs after each read. Only the first read of this path rewrites the file, so the
    // editor reads v1 first and must read again to get v2.
    EditorDocumentLoader::setAfterReadHook([&](const QString& read) {
        if (read == path && reads++ == 0) touchFile(path, v2);
    });
    VRNXFileEditor editor(path);
    editor.show();
    // reads >= 2 shows that the second read happened.
    ASSERT_TRUE(waitUntil([&] { return !editor.isLoading() && reads >= 2; }));
    // Cleared because the hook is static and would otherwise reach later loads.
    EditorDocumentLoader::setAfterReadHook({});
    EXPECT_TRUE(editor.textView()->toPlainText() == QString::fromUtf8(v2));
    EXPECT_FALSE(editor.isDirty());
    // The editor knows it holds the new version: saving asks nothing and writes it as it is.
    QStringList asked;
    // If the alert showed, this would answer it with button 1 and record its text; asked staying
    // empty shows it never appeared.
    const auto answer = answerModal("changedOnDiskAlert", 1, &asked);
    EXPECT_TRUE(editor.save());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(readFile(path) == v2);
}

TEST_F(FileEditorTest, AnOutdatedOrOrphanedLoadNeverReachesAnEditor) {
    auto big = [](const QByteArray& word) {
        QByteArray bytes;
        for (int i = 0; bytes.size() < 200 * 1024; ++i) bytes += word + " " + QByteArray::number(i) + "\n";
        return bytes;
    };
    // An editor closed while its file loads; the next one gets its own file.
    touchFile(home.file("a.txt"), big("alpha"));
    touchFile(home.file("b.txt"), big("beta"));
    {
        // This editor is destroyed after one event pass, while its load may still run on the pool.
        VRNXFileEditor closed(home.file("a.txt"));
        closed.show();
        QCoreApplication::processEvents();
    }
    VRNXFileEditor next(home.file("b.txt"));
    next.show();
    ASSERT_TRUE(waitUntil([&] { return !next.isLoading(); }));
    // Waiting for every pooled task, including the orphaned load of a.txt, and then delivering its
    // events means a late result would show up in next.
    Pools::userInitiated()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(next.textView()->toPlainText() == QString::fromUtf8(big("beta")));

    // A load overtaken by a newer one (the file changed meanwhile) is dropped: only the newer
    // version arrives, once.
    const QString path = home.file("c.txt");
    touchFile(path, big("old"));
    std::atomic_int reads = 0;
    VRNXFileEditor* editor = nullptr;
    EditorDocumentLoader::setAfterReadHook([&](const QString& read) {
        if (read != path || reads++ != 0) return;
        touchFile(path, big("newer version"));
        // checkDisk runs on the main thread while the worker waits in its hook, so a newer load
        // starts while the first is still in flight.
        runOnMainSync([&] { editor->checkDisk(); });
    });
    VRNXFileEditor changing(path);
    editor = &changing;
    QSignalSpy finished(&changing, &VRNXFileEditor::loadFinished);
    changing.show();
    ASSERT_TRUE(waitUntil([&] { return !changing.isLoading() && reads >= 2; }));
    Pools::userInitiated()->waitForDone();
    QCoreApplication::processEvents();
    EditorDocumentLoader::setAfterReadHook({});
    EXPECT_TRUE(changing.textView()->toPlainText() == QString::fromUtf8(big("newer version")));
    // Exactly one loadFinished: the overtaken load's result is dropped rather than shown and then
    // replaced.
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(FileEditorTest, AnotherProgramsChangeIsTakenWhenCleanAndNeverOverwrittenSilently) {
    // The trash checked at the end lives under .local/share in this home, so that directory is
    // made first.
    QDir().mkpath(home.file(".local/share"));
    auto editor = open("notes.txt", "ours\n");
    touchFile(editor->path(), "theirs\n");
    // With no edits, checkDisk takes the disk version without asking, and the editor stays clean.
    editor->checkDisk();
    EXPECT_EQ(editor->textView()->toPlainText(), "theirs\n");
    EXPECT_FALSE(editor->isDirty());

    typeAtEnd(*editor, "mine");
    touchFile(editor->path(), "theirs again\n");
    // With unsaved edits, checkDisk changes nothing and the newer disk version is left for the
    // save to deal with.
    editor->checkDisk();
    EXPECT_EQ(editor->textView()->toPlainText(), "theirs\nmine");  // unsaved edits are kept

    QStringList texts;
    // Button 1 declines: the save fails, the disk keeps their version and the edits stay unsaved.
    auto answer = answerModal("changedOnDiskAlert", 1, &texts);
    EXPECT_FALSE(editor->save());
    EXPECT_EQ(texts.value(0), "\"notes.txt\" changed on disk");
    EXPECT_EQ(readFile(editor->path()), "theirs again\n");
    EXPECT_TRUE(editor->isDirty());

    // Reassigning replaces the first timer. Button 0 goes ahead: ours is written, and theirs moves
    // to the trash under a "copy" name.
    answer = answerModal("changedOnDiskAlert", 0);
    EXPECT_TRUE(editor->save());
    EXPECT_EQ(readFile(editor->path()), "theirs\nmine");
    // Their version went to the trash.
    EXPECT_EQ(readFile(home.file(".local/share/Trash/files/notes copy.txt")), "theirs again\n");
}

}  // namespace
