#include "services/SentinelScanner.h"

bool SentinelScanner::feed(const QString& text) {
    if (fired || token.isEmpty()) return false;
    tail += text;
    if (tail.contains(token)) {
        fired = true;
        tail.clear();
        return true;
    }
    // Only what could still begin the token is kept.
    const qsizetype keep = token.size() - 1;
    if (tail.size() > keep) tail = tail.right(keep);
    return false;
}
