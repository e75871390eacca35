#pragma once

#include "ui/files/TextFile.h"

#include <QFont>
#include <QString>
#include <QTextOption>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTextDocument;
class QThread;

// Reads a file and builds the editor's document for it on a worker thread, so that opening a
// 10 MB file never holds the window: inserting its lines into a document is by far the
// dearest step of an open, and a document built elsewhere can be handed to the view whole.
// The first lines are passed on as soon as they are read, to be shown while the rest loads.
namespace EditorDocumentLoader {

// How the view lays its text out; the document is built to match, so that taking it over
// changes nothing but the text.
struct Setup {
    QFont font;
    QTextOption option;
    qreal margin = 0;
    QThread* target = nullptr;  // the thread the document is handed to
};

struct Result {
    std::optional<QString> failure;  // the read-only message shown instead of the text
    TextFile::Encoding encoding = TextFile::Encoding::Utf8;
    QByteArray digest;  // of the bytes read
    bool crlf = false;  // lines ended "\r\n"; the document holds one break per line
    QString text;       // the document's text, for colouring
    std::unique_ptr<QTextDocument> document;  // on `Setup::target`, without a parent
};

// About this much of the file's start makes the preview: more than the tallest screen shows.
inline constexpr qsizetype kPreviewBytes = 32 * 1024;

// Reads and builds. `preview`, when given, is called on the calling thread with the text of the
// first whole lines before the rest is read (not for a binary file). Once `cancel` is set the
// load stops early and returns no document.
Result load(const QString& path, const Setup& setup, const std::atomic_bool* cancel = nullptr,
            const std::function<void(QString)>& preview = {});

// The text of the first whole lines of `head` (the start of a longer file).
QString previewText(const QByteArray& head);

// A text whose first line ends "\r\n" is taken to end every line so: the "\r\n" pairs become
// "\n" and true is returned, for saving them back.
bool normalizeLineEnds(QString& text);

// Builds a document for the view described by `setup` holding `text`, on the calling thread,
// without laying any text out (so it may run on any thread).
std::unique_ptr<QTextDocument> build(const QString& text, const Setup& setup);

// Gives a built document the layout a plain-text view needs, where it is missing; on the thread
// that shows the document.
void ensurePlainLayout(QTextDocument* document);

// Deletes a document the main thread no longer shows. A big one is deleted on a thread of its
// own: freeing a 10 MB document's lines takes as long as handing it to the view.
void dispose(QTextDocument* document);

// Tests: called on the worker right after the file was read, before the document is built.
void setAfterReadHook(std::function<void(const QString& path)> hook);

}  // namespace EditorDocumentLoader
