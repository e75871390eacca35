#include "ui/files/EditorDocumentLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QPlainTextDocumentLayout>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

namespace EditorDocumentLoader {

namespace {

QMutex g_hookMutex;
std::function<void(const QString&)> g_afterRead;

bool cancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(); }

}  // namespace

void setAfterReadHook(std::function<void(const QString&)> hook) {
    QMutexLocker lock(&g_hookMutex);
    g_afterRead = std::move(hook);
}

bool normalizeLineEnds(QString& text) {
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    if (lf <= 0 || text.at(lf - 1) != QLatin1Char('\r')) return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return true;
}

QString previewText(const QByteArray& head) {
    // Cut after the last line break, so that neither a character nor a "\r\n" pair is split.
    // One long line is decoded as far as its last whole character.
    const qsizetype lf = head.lastIndexOf('\n');
    const QByteArrayView part = lf >= 0 ? QByteArrayView(head).first(lf + 1) : QByteArrayView(head);
    QStringDecoder utf8(QStringDecoder::Utf8);  // stateful: a character cut at the end waits
    QString text = utf8.decode(part);
    // Not UTF-8 here means not UTF-8 anywhere: the whole file falls back to Latin-1 too.
    if (utf8.hasError()) text = QString::fromLatin1(part);
    normalizeLineEnds(text);
    return text;
}

std::unique_ptr<QTextDocument> build(const QString& text, const Setup& setup) {
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(setup.font);
    document->setDefaultTextOption(setup.option);
    document->setDocumentMargin(setup.margin);
    document->setPlainText(text);
    // No text is laid out here. A document of one line would be laid out as soon as it got its
    // layout, so that one gets it where it is shown (`ensurePlainLayout`).
    if (document->blockCount() > 1) {
        document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
        // The view resets every line's layout object when it takes the document over; made
        // here, they need not be allocated then on the main thread.
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) block.layout();
    }
    return document;
}

void ensurePlainLayout(QTextDocument* document) {
    if (!document->findChild<QPlainTextDocumentLayout*>(QString(), Qt::FindDirectChildrenOnly)) {
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    }
}

void dispose(QTextDocument* document) {
    if (!document) return;
    document->setParent(nullptr);
    if (document->blockCount() < 10000) {
        document->deleteLater();
        return;
    }
    QThread* thread = QThread::create([document] { delete document; });
    document->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

Result load(const QString& path, const Setup& setup, const std::atomic_bool* cancel,
            const std::function<void(QString)>& preview) {
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
        result.failure = QStringLiteral("Can't open this file (unreadable).");
        return result;
    }
    QByteArray bytes;
    if (preview) {
        bytes = file.read(kPreviewBytes);
        if (!bytes.left(TextFile::kBinaryProbeBytes).contains('\0')) preview(previewText(bytes));
    }
    bytes += file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.failure = QStringLiteral("Can't open this file (unreadable).");
        return result;
    }
    file.close();
    {
        QMutexLocker lock(&g_hookMutex);
        if (g_afterRead) g_afterRead(path);
    }
    if (cancelled(cancel)) return result;

    TextFile::Load decoded = TextFile::decode(bytes);
    bytes = QByteArray();
    if (!decoded.loaded) {
        result.failure = decoded.failure;
        return result;
    }
    result.encoding = decoded.loaded->encoding;
    result.digest = std::move(decoded.loaded->digest);
    result.text = std::move(decoded.loaded->text);
    result.crlf = normalizeLineEnds(result.text);
    if (cancelled(cancel)) return result;

    result.document = build(result.text, setup);
    if (cancelled(cancel)) {
        result.document.reset();
        return result;
    }
    if (setup.target) result.document->moveToThread(setup.target);
    return result;
}

}  // namespace EditorDocumentLoader
