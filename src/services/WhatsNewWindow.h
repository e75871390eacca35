#pragma once

#include <QList>
#include <QWidget>
#include <optional>

#include "services/ReleaseNote.h"

class QTextEdit;

// "What's New": release notes as styled, read-only text. Presenting notes records them as seen.
class VRNXWhatsNewWindow : public QWidget {
    Q_OBJECT
public:
    explicit VRNXWhatsNewWindow(QWidget* parent = nullptr);

    // Created on first use; reused for the rest of the process.
    static VRNXWhatsNewWindow& shared();

    // The "What's new" link: fetches the feed, then shows the unseen notes, or opens the
    // releases page when the feed could not be had or is empty.
    static void openFromLink();
    // What the link does with a fetch result.
    static void showFeedResult(const std::optional<QList<ReleaseNote>>& result);

    void present(const QList<ReleaseNote>& notes);

    QTextEdit* textView() const { return textView_; }

private:
    QTextEdit* textView_;
};
