// Reading a file into an editor document off the main thread: the preview of its first lines,
// the document itself, and a cancelled load.
#include "ui/files/EditorDocumentLoader.h"

#include "FilesTestSupport.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

namespace {

// previewText keeps the head only up to its last line break and turns "\r\n" into "\n". With no
// break, it drops a trailing partial UTF-8 sequence. Bytes that are not UTF-8 come back read as
// Latin-1, as the last case expects.
TEST(EditorDocumentLoader, ThePreviewIsTheFirstWholeLinesOfTheHead) {
    // This character takes two bytes in UTF-8, so u.left(1) is half of one.
    const QByteArray u = QString::fromUtf8("ü").toUtf8();
    const struct {
        const char* name;
        QByteArray head;
        QString text;
    } cases[] = {
        {"cut after the last line break", "one\ntwo\nthr", "one\ntwo\n"},
        {"\"\\r\\n\" lines", "one\r\ntwo\r\nthr", "one\ntwo\n"},
        {"one long line cut inside a character", u + u + u.left(1), QString::fromUtf8("üü")},
        {"not UTF-8", "caf\xe9\nno", QString::fromUtf8("café\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorDocumentLoader::previewText(c.head), c.text) << c.name;
    }
}

TEST(EditorDocumentLoader, BuildsOnAWorkerADocumentHoldingTheFileAndHandsItOver) {
    TempHome home;
    QByteArray bytes;
    // The loop grows past three preview sizes so the preview is strictly shorter than the text;
    // every line ends in "\r\n", so crlf must come back true.
    for (int i = 0; bytes.size() < 3 * EditorDocumentLoader::kPreviewBytes; ++i) {
        bytes += "line " + QByteArray::number(i) + " \xc3\xa9\r\n";
    }
    const QString path = home.file("big.txt");
    touchFile(path, bytes);

    EditorDocumentLoader::Setup setup;
    setup.margin = 6;
    // target names the thread that must own the finished document; the load runs on a std::thread,
    // so the document has to be moved here, as the thread() check confirms.
    setup.target = QThread::currentThread();
    QString preview;
    EditorDocumentLoader::Result result;
    std::thread worker([&] {
        result = EditorDocumentLoader::load(path, setup, nullptr, [&](QString text) { preview = text; });
    });
    // Joined before any check, so result and preview are fully written.
    worker.join();

    ASSERT_FALSE(result.failure);
    ASSERT_TRUE(result.document);
    const QString expected = QString::fromUtf8(bytes).replace("\r\n", "\n");
    EXPECT_EQ(result.document->toPlainText(), expected);
    EXPECT_EQ(result.text, expected);
    EXPECT_TRUE(result.crlf);
    EXPECT_EQ(result.encoding, TextFile::Encoding::Utf8);
    EXPECT_EQ(result.digest, TextFile::digest(bytes));
    EXPECT_EQ(result.document->thread(), QThread::currentThread());
    EXPECT_EQ(result.document->documentMargin(), 6);
    EXPECT_NE(result.document->findChild<QPlainTextDocumentLayout*>(), nullptr);
    // The preview came first and is the start of the same text.
    EXPECT_FALSE(preview.isEmpty());
    EXPECT_LT(preview.size(), expected.size());
    EXPECT_TRUE(expected.startsWith(preview));

    // A cancelled load builds nothing.
    std::atomic_bool cancel = true;
    // cancel is already set when the call starts, so the load returns no document.
    EXPECT_FALSE(EditorDocumentLoader::load(path, setup, &cancel).document);

    EXPECT_EQ(EditorDocumentLoader::load(home.file("missing"), setup).failure, "Can't open this file (unreadable).");

    // A binary shows no preview.
    QByteArray binary(2 * EditorDocumentLoader::kPreviewBytes, 'x');
    // A NUL byte near the start marks the file binary, so neither the preview callback nor a
    // document is produced.
    binary[10] = '\0';
    touchFile(path, binary);
    bool previewed = false;
    const auto failed = EditorDocumentLoader::load(path, setup, nullptr, [&](QString) { previewed = true; });
    EXPECT_FALSE(previewed);
    EXPECT_FALSE(failed.document);
    EXPECT_EQ(failed.failure, "Binary file — opened read-only so it can't be corrupted by saving.");
}

}  // namespace
