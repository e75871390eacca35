/*
 * Tests the dialog that sets or clears a per-agent binary path override. CountingShell swaps the
 * resolver's shell runner for a counter that always finds nothing, and it clears the interactive
 * cache at both ends. A test can therefore count lookups and tell whether a cached result
 * survived. The tests check the dialog's texts and field for a found binary and a missing one.
 * They check that Save, Cancel and Reset to Auto write, keep or remove the preference key and
 * always make the next lookup run the shell again. They also check that present() detects first,
 * then shows the modal dialog and returns the button chosen.
 */
#include "core/Preferences.h"
#include "ui/AgentBinaryOverrideDialog.h"
#include "sessions/AgentBinaryResolver.h"

#include "support/TestSupport.h"
#include "../sessions/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Counts shell lookups so a test can see whether the cache entry survived.
class CountingShell {
public:
    CountingShell() {
        AgentBinaryResolver::clearInteractiveCache();
        // Returning an empty optional means "not found", which is why the dialog later shows "—
        // not found —".
        AgentBinaryResolver::setShellRunner([this](const QString&, bool, double) {
            ++calls;
            return std::optional<QString>();
        });
    }
    ~CountingShell() {
        // Unhooking the lambda here keeps later tests from calling into a destroyed object that it
        // captures.
        AgentBinaryResolver::setShellRunner(nullptr);
        AgentBinaryResolver::clearInteractiveCache();
    }
    int calls = 0;
};

}  // namespace

TEST(AgentBinaryOverrideDialog, ShowsDetectionCurrentValueAndThreeButtons) {
    // Arguments, as the assertions use them: title shown in the texts, detected path (placeholder
    // and informative text) and current override (field text).
    AgentBinaryOverrideDialog found("claude", "claude", "Claude Code", QString("/usr/local/bin/claude"),
                                    QString("~/bin/claude"));
    EXPECT_EQ(found.messageText(), "Claude Code binary");
    EXPECT_EQ(found.informativeText(),
              "Auto-detected (what your terminal's `claude` resolves to):\n/usr/local/bin/claude\n\n"
              "Leave the field empty to use auto-detection, or enter an explicit path to always launch a specific "
              "claude.");
    EXPECT_EQ(found.pathField()->text(), "~/bin/claude");
    EXPECT_EQ(found.pathField()->placeholderText(), "/usr/local/bin/claude");
    EXPECT_EQ(found.pathField()->size(), QSize(360, 24));
    EXPECT_EQ(found.button(AgentBinaryOverrideDialog::Save)->text(), "Save");
    EXPECT_EQ(found.button(AgentBinaryOverrideDialog::ResetToAuto)->text(), "Reset to Auto");
    EXPECT_EQ(found.button(AgentBinaryOverrideDialog::Cancel)->text(), "Cancel");
    EXPECT_TRUE(found.button(AgentBinaryOverrideDialog::Save)->isDefault());

    AgentBinaryOverrideDialog missing("codex", "codex", "Codex", std::nullopt, std::nullopt);
    EXPECT_EQ(missing.messageText(), "Codex binary");
    EXPECT_TRUE(missing.informativeText().contains("`codex` resolves to):\n— not found —\n\n"));
    EXPECT_TRUE(missing.informativeText().endsWith("a specific codex."));
    EXPECT_EQ(missing.pathField()->text(), "");
    EXPECT_EQ(missing.pathField()->placeholderText(), "/path/to/codex");

    EXPECT_EQ(AgentBinaryOverrideDialog::titleFor("claude", "claude"), "Claude Code");
    EXPECT_EQ(AgentBinaryOverrideDialog::titleFor("codex", "codex"), "Codex");

    QWidget window;
    // Given a parent window, the dialog becomes window-modal rather than application-modal.
    AgentBinaryOverrideDialog sheet("claude", "claude", "Claude Code", std::nullopt, std::nullopt, &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
}

TEST(AgentBinaryOverrideDialog, ButtonsSetOrResetTheOverrideAndAlwaysForgetTheCache) {
    ScopedMemoryPreferences prefs;
    CountingShell shell;
    const QString key = "Varnix.binaryPath.claude";
    // The second lookup must not reach the shell, which proves the result was cached. The count
    // after the first lookup is returned as the baseline.
    auto primeCache = [&] {
        AgentBinaryResolver::resolveViaInteractiveShell("claude");
        const int before = shell.calls;
        AgentBinaryResolver::resolveViaInteractiveShell("claude");
        EXPECT_EQ(shell.calls, before);  // cached
        return before;
    };
    // Forgotten means the next lookup costs exactly one more shell call, for example before 1
    // leads to calls 2.
    auto cacheWasForgotten = [&](int before) {
        AgentBinaryResolver::resolveViaInteractiveShell("claude");
        return shell.calls == before + 1;
    };

    {
        const int before = primeCache();
        AgentBinaryOverrideDialog d("claude", "claude", "Claude Code", std::nullopt, std::nullopt);
        // Surrounding spaces and the newline are trimmed, so the stored value is "~/bin/claude".
        d.pathField()->setText("  ~/bin/claude \n");
        d.button(AgentBinaryOverrideDialog::Save)->click();
        EXPECT_EQ(d.result(), AgentBinaryOverrideDialog::Save);
        EXPECT_EQ(prefs.prefs().stringValue(key), QString("~/bin/claude"));
        EXPECT_TRUE(cacheWasForgotten(before));
    }
    {
        const int before = primeCache();
        AgentBinaryOverrideDialog d("claude", "claude", "Claude Code", std::nullopt, QString("~/bin/claude"));
        d.pathField()->setText("/other/claude");
        // Cancel leaves the stored override untouched, yet the cache is still dropped.
        d.button(AgentBinaryOverrideDialog::Cancel)->click();
        EXPECT_EQ(prefs.prefs().stringValue(key), QString("~/bin/claude"));
        EXPECT_TRUE(cacheWasForgotten(before));
    }
    {
        const int before = primeCache();
        AgentBinaryOverrideDialog d("claude", "claude", "Claude Code", std::nullopt, QString("~/bin/claude"));
        d.button(AgentBinaryOverrideDialog::ResetToAuto)->click();
        EXPECT_EQ(d.result(), AgentBinaryOverrideDialog::ResetToAuto);
        EXPECT_FALSE(prefs.prefs().contains(key));
        EXPECT_TRUE(cacheWasForgotten(before));
    }
    {
        prefs.prefs().setValue(key, QString("/x/claude"));
        AgentBinaryOverrideDialog d("claude", "claude", "Claude Code", std::nullopt, QString("/x/claude"));
        // A blank field on Save removes the key instead of storing whitespace.
        d.pathField()->setText("   ");
        d.button(AgentBinaryOverrideDialog::Save)->click();
        EXPECT_FALSE(prefs.prefs().contains(key));  // an empty field means auto-detection
    }
}

TEST(AgentBinaryOverrideDialog, PresentDetectsAndAppliesTheChoice) {
    ScopedMemoryPreferences prefs;
    CountingShell shell;
    bool sawDialog = false;
    QTimer poll;
    // present() blocks in its own modal loop, so the timer, fired from inside that loop, finds the
    // active modal dialog and acts. sawDialog keeps it from acting twice.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<AgentBinaryOverrideDialog*>(QApplication::activeModalWidget());
        if (!d || sawDialog) return;
        sawDialog = true;
        EXPECT_TRUE(d->informativeText().contains("— not found —"));
        d->pathField()->setText("/opt/codex");
        d->button(AgentBinaryOverrideDialog::Save)->click();
    });
    poll.start(20);
    const auto choice = AgentBinaryOverrideDialog::present(nullptr, "codex", "codex", "Codex");
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(choice, AgentBinaryOverrideDialog::Save);
    // Exactly one lookup: present() detects the binary once before showing the dialog, and Save
    // does not look it up again.
    EXPECT_EQ(shell.calls, 1);
    EXPECT_EQ(prefs.prefs().stringValue("Varnix.binaryPath.codex"), QString("/opt/codex"));
}
