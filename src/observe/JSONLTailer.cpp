/*
 * Reads a growing file from a kept byte offset in blocks, splits each block at line feeds and
 * hands the complete lines to the handler one batch per block. Bytes after a block's last line
 * feed wait in carry_ until a later block ends that line. A line that outgrows maxLineBytes sets
 * skippingLongLine_, and everything up to its line feed is then dropped. start opens the file and
 * drains once, after which drain runs on file events and on the repeating poll; stop drops the
 * carry but keeps offset_.
 */
#include "observe/JSONLTailer.h"

#include "core/Log.h"
#include "observe/FileEventSource.h"

#include <QStringDecoder>

#include <cstring>

namespace {

// The six ASCII white-space bytes only; bytes of multi-byte UTF-8 sequences are all 0x80 or above,
// so they never match.
bool isTrimmable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

JSONLTailer::JSONLTailer(QString path, SerialQueue& queue, LinesHandler onLines)
    : JSONLTailer(std::move(path), queue, std::move(onLines), Options{}) {}

JSONLTailer::JSONLTailer(QString path, SerialQueue& queue, LinesHandler onLines, Options options)
    : path_(std::move(path)), queue_(queue), onLines_(std::move(onLines)), options_(options) {}

JSONLTailer::~JSONLTailer() { stop(); }

void JSONLTailer::start() {
    Q_ASSERT(queue_.isCurrent());
    // A second open would add a second poll timer and event source, so the same lines would be
    // delivered twice.
    if (file_) return;
    auto file = std::make_unique<QFile>(path_);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return;
    file_ = std::move(file);
    // The existing content is delivered before any event source or timer exists, and the handler
    // may call stop here.
    drain();
    if (!file_) return;  // stopped by the handler
    if (options_.fileEvents) {
        auto source = std::make_unique<FileEventSource>(path_, [this] { drain(); });
        if (source->isValid()) source_ = std::move(source);
    }
    // The poll runs even when events work, so an event that is missed delays lines by at most
    // pollIntervalMs.
    pollTimer_ = queue_.repeating(options_.pollIntervalMs, [this] { drain(); });
}

void JSONLTailer::stop() {
    source_.reset();
    pollTimer_.reset();
    file_.reset();
    // offset_ survives stop, so a later start resumes there; the partial line held in carry_ is
    // dropped, and squeeze frees its memory.
    carry_.clear();
    carry_.squeeze();
    skippingLongLine_ = false;
}

void JSONLTailer::drain() {
    // An event and the poll can coincide with a handler that drains again; one drain at a time.
    if (!file_ || draining_) return;
    draining_ = true;
    // The seek happens on every drain because the handler or an earlier stop may have left the
    // file position elsewhere.
    if (!file_->seek(qint64(offset_))) {
        draining_ = false;
        return;
    }
    QByteArray block;
    for (;;) {
        // size() is read again each round, so data appended while the handler ran is read in this
        // same drain.
        const qint64 available = file_->size() - qint64(offset_);
        if (available <= 0) break;
        // Example: with 10 MiB unread and readBlockBytes at 4 MiB, the blocks are 4, 4 and 2 MiB,
        // and each is delivered before the next is read.
        block.resize(qsizetype(qMin(available, options_.readBlockBytes)));
        const qint64 n = file_->read(block.data(), block.size());
        if (n <= 0) break;
        // The offset also counts bytes that are only held in carry_ or skipped, so bytes are never
        // read twice.
        offset_ += quint64(n);
        QStringList lines;
        consumeBlock(block.constData(), qsizetype(n), lines);
        if (!lines.isEmpty()) onLines_(lines);
        if (!file_) break;  // stopped by the handler
    }
    draining_ = false;
}

void JSONLTailer::consumeBlock(const char* data, qsizetype size, QStringList& lines) {
    const char* p = data;
    const char* end = data + size;
    // A block with no line feed only extends the pending line, or is discarded while skipping.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(size)));
    if (!nl) {
        appendCarry(p, size);
        return;
    }
    // The first line may continue what the last read left over.
    if (skippingLongLine_) {
        skippingLongLine_ = false;
    } else if (!carry_.isEmpty()) {
        // Example: carry "{\"a\":" followed by a block starting "1}\n" yields the line
        // "{\"a\":1}".
        carry_.append(p, nl - p);
        takeLine(carry_.constData(), carry_.size(), lines);
        carry_.clear();
        // A carry that grew large is not kept around.
        if (carry_.capacity() > (1 << 20)) carry_.squeeze();
    } else {
        takeLine(p, nl - p, lines);
    }
    p = nl + 1;
    // The p < end test stops the loop when the block ends exactly on a line feed.
    while (p < end && (nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
        takeLine(p, nl - p, lines);
        p = nl + 1;
    }
    appendCarry(p, end - p);
}

void JSONLTailer::appendCarry(const char* data, qsizetype size) {
    if (size <= 0 || skippingLongLine_) return;
    // The limit applies to the whole pending line: with a 64 MiB limit, a 63 MiB carry plus a 2
    // MiB remainder starts skipping, and the warning is logged once per overlong line.
    if (carry_.size() + size > options_.maxLineBytes) {
        SystemLog::write(u"JSONLTailer",
                         QStringLiteral("skipping a line longer than %1 bytes in %2")
                             .arg(options_.maxLineBytes)
                             .arg(path_));
        carry_.clear();
        carry_.squeeze();
        skippingLongLine_ = true;
        return;
    }
    carry_.append(data, size);
}

void JSONLTailer::takeLine(const char* data, qsizetype size, QStringList& lines) {
    // Trimming the bytes first means a line of only spaces, or the "\r" of a CRLF ending, is never
    // decoded.
    while (size > 0 && isTrimmable(data[0])) {
        ++data;
        --size;
    }
    while (size > 0 && isTrimmable(data[size - 1])) --size;
    if (size == 0) return;
    // A fresh stateless decoder for each line means an invalid byte sequence drops only its own
    // line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString line = decoder.decode(QByteArrayView(data, size));
    if (decoder.hasError()) return;
    // Unicode white space around the line goes too.
    line = line.trimmed();
    if (!line.isEmpty()) lines.append(line);
}
