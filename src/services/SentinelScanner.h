#pragma once

#include <QString>

// Watches a stream of text chunks for one token, also when a chunk boundary splits it, and
// reports it once.
struct SentinelScanner {
    QString token;
    QString tail;
    bool fired = false;

    explicit SentinelScanner(QString t = {}) : token(std::move(t)) {}

    // True exactly once: for the chunk that completes the token.
    bool feed(const QString& text);
};
