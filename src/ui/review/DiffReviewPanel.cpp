/*
 * Shows a branch's diff against its base together with a collapsible recap, then merges the branch
 * or opens a pull request. present() resets the panel and starts two background jobs: one builds
 * the diff and recap, the other probes whether PRs are possible. Their results, like those of
 * merges and PRs, are applied on the main thread only while probeGeneration_ still matches. Each
 * presentation holds one Completion, which resolve() answers at most once. A merge still running
 * when the review is left passes its completion through inFlightCompletion_. busy_ keeps actions
 * from overlapping, and an app-wide event filter lets Esc close the panel.
 */
#include "ui/review/DiffReviewPanel.h"

#include "core/Log.h"
#include "core/MainThread.h"
#include "git/ProcessRunner.h"
#include "git/WorktreeManager.h"
#include "orchestration/OrchestrationService.h"
#include "sessions/AgentBinaryResolver.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/review/DiffDocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

// Formats a colour for style sheets with the alpha as a fraction to three decimals: alpha 128
// gives 0.502.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Buttons drawn in the panel's own colours, with a visible focus ring for keyboard use.
QString buttonStyle() {
    // %4 (surface3) serves as both border and hover background. A disabled button's border matches
    // its background, so it draws as a flat block.
    return QStringLiteral(
               "QPushButton { font-family: '%1'; font-size: 12px; color: %2; background: %3; border: 1px solid %4;"
               " border-radius: 5px; padding: 4px 14px; }"
               "QPushButton:hover { background: %4; }"
               "QPushButton:pressed { background: %5; }"
               "QPushButton:focus { border: 1px solid %6; }"
               "QPushButton:disabled { color: %7; background: %3; border: 1px solid %3; }")
        .arg(vrnxMonoFont(12).family(), css(Theme::text1()), css(Theme::surface2()), css(Theme::surface3()),
             css(Theme::surface1()), css(Theme::accent()), css(Theme::text3()));
}

// Thin scroll bars in the panel's colours, as the rest of the interface draws them.
QString scrollBarStyle() {
    // The zero-sized add-line and sub-line rules remove the arrow buttons, leaving only the 8px
    // track and its rounded handle.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; margin: 0 1px; }"
               "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; margin: 1px 0; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(css(Theme::surface3()));
}

// Setting the colour in all three groups keeps it unchanged when the window loses focus or the
// widget is disabled.
void fill(QWidget* w, QPalette::ColorRole role, const QColor& color) {
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(group, role, color);
    w->setPalette(pal);
}

// Builds a one-run document in the dimmest text colour, used for the loading and no-difference
// messages. It gets the plain-text layout that a QPlainTextEdit needs.
QTextDocument* noteDocument(const QString& text, const QFont& font) {
    auto* document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    DiffDocument::renderRuns(document, {DiffRecap::StyledRun{text, DiffRecap::Role::text3}}, font);
    return document;
}

// The first of: the worktree's recorded fork point, the root's checked-out branch, "main".
QString baseBranchFor(const QString& worktreePath, const QString& root) {
    WorktreeManager& wm = WorktreeManager::shared();
    if (std::optional<QString> recorded = wm.recordedBaseBranch(root, worktreePath)) return *recorded;
    // When no checked-out branch is detected, for example on a detached HEAD, the literal "main"
    // is used.
    return wm.detectDefaultBranch(root).value_or(QStringLiteral("main"));
}

}  // namespace

// Starts with the system services and stays hidden until present() is called. setServices replaces
// the services for jobs started afterwards.
VRNXDiffReviewPanel::VRNXDiffReviewPanel(QWidget* parent) : QWidget(parent), services_(systemServices()) {
    setObjectName(QStringLiteral("diffReview"));
    buildViews();
    hide();
}

// Removes the app-wide Esc filter so that the application never keeps a filter pointing at this
// destroyed object.
VRNXDiffReviewPanel::~VRNXDiffReviewPanel() { setEscMonitor(false); }

VRNXDiffReviewPanel::Services VRNXDiffReviewPanel::systemServices() {
    Services s;
    s.findGh = []() -> std::optional<QString> {
        // Asked afresh each time: the user may have installed gh since the last review.
        AgentBinaryResolver::forgetInteractive(QStringLiteral("gh"));
        // The interactive shell's PATH is tried first, then this process's own PATH through
        // QStandardPaths.
        if (std::optional<QString> viaShell = AgentBinaryResolver::resolveViaInteractiveShell(QStringLiteral("gh")))
            return viaShell;
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("gh"));
        return onPath.isEmpty() ? std::nullopt : std::optional<QString>(onPath);
    };
    // These are factories rather than runners: each merge or PR job creates its own runner on the
    // worker thread that uses it.
    s.git = [] { return std::unique_ptr<GitRunning>(new SystemGitRunner); };
    s.prRunner = [] { return std::unique_ptr<PRCommandRunning>(new SystemPRCommandRunner); };
    s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return s;
}

// Jobs already running keep the copies they captured when they started.
void VRNXDiffReviewPanel::setServices(Services services) { services_ = std::move(services); }

void VRNXDiffReviewPanel::buildViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("reviewTitle"));
    titleLabel_->setFont(vrnxMonoFont(12, QFont::Medium));
    titleLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    vrnxSetTextColor(titleLabel_, Theme::text1());
    column->addWidget(titleLabel_);
    column->addSpacing(8);

    recapToggle_ = new QPushButton(this);
    recapToggle_->setObjectName(QStringLiteral("recapToggle"));
    recapToggle_->setFlat(true);
    recapToggle_->setCursor(Qt::PointingHandCursor);
    recapToggle_->setStyleSheet(
        QStringLiteral("QPushButton { font-family: '%1'; font-size: 11px; font-weight: 500; color: %2; border: none;"
                       " background: transparent; text-align: left; padding: 1px 2px; }"
                       "QPushButton:focus { border-bottom: 1px solid %3; }")
            .arg(vrnxMonoFont(11).family(), css(Theme::text2()), css(Theme::accent())));
    connect(recapToggle_, &QPushButton::clicked, this, &VRNXDiffReviewPanel::toggleRecap);
    column->addWidget(recapToggle_, 0, Qt::AlignLeft);
    column->addSpacing(6);

    recapView_ = new QTextEdit(this);
    recapView_->setObjectName(QStringLiteral("recapView"));
    recapView_->setReadOnly(true);
    recapView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    recapView_->setLineWrapMode(QTextEdit::NoWrap);
    recapView_->setFrameShape(QFrame::NoFrame);
    recapView_->setTabChangesFocus(true);
    recapView_->document()->setDocumentMargin(4);
    fill(recapView_, QPalette::Base, Theme::bg());
    recapView_->setStyleSheet(scrollBarStyle());
    // Height stays 0 until applyRecapDisclosure sizes the recap to its laid-out content.
    recapView_->setFixedHeight(0);
    column->addWidget(recapView_);
    column->addSpacing(10);

    textView_ = new QPlainTextEdit(this);
    textView_->setObjectName(QStringLiteral("diffView"));
    textView_->setReadOnly(true);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setTabChangesFocus(true);
    fill(textView_, QPalette::Base, Theme::surface1());
    fill(textView_, QPalette::Text, Theme::text2());
    textView_->setStyleSheet(scrollBarStyle());
    // Stretch factor 1 gives the diff view all the spare height; the other rows keep their natural
    // size.
    column->addWidget(textView_, 1);
    column->addSpacing(10);

    cleanupCheckbox_ = new QCheckBox(QStringLiteral("Delete worktree && branch after merge"), this);
    cleanupCheckbox_->setObjectName(QStringLiteral("cleanupCheckbox"));
    cleanupCheckbox_->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(cleanupCheckbox_, Theme::text2());
    column->addWidget(cleanupCheckbox_, 0, Qt::AlignLeft);
    column->addSpacing(10);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(10);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("reviewStatus"));
    statusLabel_->setFont(vrnxMonoFont(10));
    // The Ignored horizontal policy lets the label shrink below its text width; refreshStatusText
    // then elides the text to whatever width the label gets.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The panel watches the label's resize events so it can re-elide the status text.
    statusLabel_->installEventFilter(this);
    bottom->addWidget(statusLabel_, 1);
    auto button = [this](const QString& title, const char* name) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(QLatin1String(name));
        b->setStyleSheet(buttonStyle());
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        return b;
    };
    prBtn_ = button(QStringLiteral("Create PR"), "createPRButton");
    mergeBtn_ = button(QStringLiteral("Merge"), "mergeButton");
    closeBtn_ = button(QStringLiteral("Close"), "closeButton");
    // A disabled button still explains itself through its tooltip.
    prBtn_->setAttribute(Qt::WA_AlwaysShowToolTips);
    connect(prBtn_, &QPushButton::clicked, this, &VRNXDiffReviewPanel::createPRClicked);
    connect(mergeBtn_, &QPushButton::clicked, this, &VRNXDiffReviewPanel::mergeClicked);
    connect(closeBtn_, &QPushButton::clicked, this, &VRNXDiffReviewPanel::closeReview);
    bottom->addWidget(prBtn_);
    bottom->addWidget(mergeBtn_);
    bottom->addWidget(closeBtn_);
    column->addLayout(bottom);

    // The tab order follows the visual order, top to bottom and then the buttons left to right.
    setTabOrder(recapToggle_, recapView_);
    setTabOrder(recapView_, textView_);
    setTabOrder(textView_, cleanupCheckbox_);
    setTabOrder(cleanupCheckbox_, prBtn_);
    setTabOrder(prBtn_, mergeBtn_);
    setTabOrder(mergeBtn_, closeBtn_);
    // Gives the toggle its text before any recap exists; DiffRecap::title receives a null recap
    // here.
    refreshRecapTitle();
}

// For example, branch "feat", into "main" and base "dev" give "Merge  feat  →  main   (forked from
// dev)".
QString VRNXDiffReviewPanel::titleText(const QString& branch, const QString& into, const QString& base) {
    return QStringLiteral("Merge  ") + branch + QStringLiteral("  →  ") + into + QStringLiteral("   (forked from ") +
           base + QLatin1Char(')');
}

// The checks run in a fixed order and only the first failure is reported, so a missing gh hides
// the other two reasons. nullopt means Create PR may be enabled.
std::optional<QString> VRNXDiffReviewPanel::gateReason(bool ghFound, bool hasOrigin, const QStringList& localBranches,
                                                       const QString& base) {
    if (!ghFound)
        return QStringLiteral("GitHub CLI (gh) not found on PATH — install it with your package manager "
                              "(e.g. `sudo apt install gh`)");
    if (!hasOrigin) return QStringLiteral("This repository has no 'origin' remote to push to");
    if (!localBranches.contains(base)) return QStringLiteral("Base branch '") + base + QStringLiteral("' is not a local branch");
    return std::nullopt;
}

// A count of 1 gives the singular sentence; any other count, including 0, gives the plural.
QString VRNXDiffReviewPanel::uncommittedText(int count) {
    return count == 1 ? QStringLiteral("1 uncommitted change in the worktree is not part of this merge")
                      : QStringLiteral("%1 uncommitted changes in the worktree are not part of this merge").arg(count);
}

// ---------------------------------------------------------------------------------------------

void VRNXDiffReviewPanel::present(const QString& worktreePath, const QString& branch, const QString& repoRoot,
                                  Completion onComplete) {
    // A completion left over from the previous review must be settled before onComplete overwrites
    // it.
    if (completion_) {
        // A merge still running answers its own caller; anything else was declined.
        if (busy_ && inFlightCompletion_) *inFlightCompletion_ = std::move(completion_);
        else resolve(Outcome::declined());
        completion_ = nullptr;
    }

    const QString base = baseBranchFor(worktreePath, repoRoot);
    // `into` is the root's checked-out branch, falling back to the base when none is detected.
    // mergeClicked reads the branch again when the merge runs.
    const QString into = WorktreeManager::shared().detectDefaultBranch(repoRoot).value_or(base);
    pending_ = Pending{branch, repoRoot, into, base, worktreePath};
    completion_ = std::move(onComplete);
    lastFailure_.reset();
    // busy_ is cleared even if a merge is still running. That merge's result fails the generation
    // check below (the generation increments) and reaches its own caller through the hand-off slot
    // instead.
    busy_ = false;

    titleLabel_->setText(titleText(branch, into, base));
    setStatus(QString(), Theme::text3());
    cleanupCheckbox_->setChecked(false);
    cleanupCheckbox_->setEnabled(true);
    mergeBtn_->setEnabled(true);
    ghPath_.reset();
    // Create PR stays disabled, showing the checking tooltip, until the gate probe below reports.
    prGateReason_ = QString::fromUtf8(kCheckingGate);
    applyGate();

    showDiff(noteDocument(QStringLiteral("Loading diff…"), vrnxMonoFont(11)));
    recap_.reset();
    recapView_->clear();
    refreshRecapTitle();
    applyRecapDisclosure();

    show();
    raise();
    setEscMonitor(true);
    textView_->setFocus(Qt::OtherFocusReason);
    // When the application is not active, this flags the window to the user; a timeout of 0 keeps
    // the alert until the window is activated.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) QApplication::alert(window(), 0);

    // Every presentation bumps the generation. Any result posted with an older generation belongs
    // to a replaced review and is discarded.
    const int generation = ++probeGeneration_;
    QPointer<VRNXDiffReviewPanel> self(this);
    QThread* mainThread = thread();
    const QFont diffFont = vrnxMonoFont(11);
    Pools::userInitiated()->start([self, generation, worktreePath, base, mainThread, diffFont] {
        WorktreeManager& wm = WorktreeManager::shared();
        const QString diff = wm.reviewDiff(worktreePath, base);
        const WorktreeManager::RecapInputs inputs = wm.recapInputs(worktreePath, base);
        const DiffRecap recap = DiffRecap::build(inputs.nameStatus, inputs.numstat, inputs.log);
        const std::optional<int> uncommitted = wm.uncommittedChangeCount(worktreePath);
        QTextDocument* document = diff.isEmpty()
            ? noteDocument(QStringLiteral("(no differences from ") + base + QLatin1Char(')'), diffFont)
            : DiffDocument::buildDiff(diff, diffFont);
        // A QObject must be moved by its current thread, so the worker hands the document to the
        // main thread before posting it there.
        document->moveToThread(mainThread);
        runOnMain([self, generation, document, recap, uncommitted] {
            // A destroyed or replaced panel drops the result; the document is deleted here because
            // nothing else owns it yet.
            if (!self || self->probeGeneration_ != generation) {
                delete document;
                return;
            }
            self->showDiff(document);
            self->showRecap(recap);
            // The uncommitted-changes warning only fills an empty status, so it never overwrites a
            // merge or PR message set while the diff was loading.
            if (uncommitted && *uncommitted > 0 && self->statusText_.isEmpty())
                self->setStatus(uncommittedText(*uncommitted), Theme::yellow());
            emit self->diffLoaded();
        });
    });

    // Copied so the probe uses this presentation's services even if setServices runs meanwhile.
    Services services = services_;
    Pools::userInitiated()->start([self, generation, repoRoot, base, services] {
        // A missing findGh counts as gh not being found, which gateReason reports first.
        const std::optional<QString> gh = services.findGh ? services.findGh() : std::nullopt;
        WorktreeManager& wm = WorktreeManager::shared();
        const bool origin = wm.hasOriginRemote(repoRoot);
        const QStringList branches = wm.branches(repoRoot);
        runOnMain([self, generation, gh, origin, branches, base] {
            // Stale gate results are dropped, leaving the newer presentation's checking state in
            // place.
            if (!self || self->probeGeneration_ != generation) return;
            self->ghPath_ = gh;
            self->prGateReason_ = gateReason(gh.has_value(), origin, branches, base);
            self->applyGate();
            emit self->gateChecked();
        });
    });
}

// A hidden panel does nothing, so a second Esc or Close cannot answer twice. After a failed merge
// the caller gets failed with lastFailure_; otherwise it gets declined.
void VRNXDiffReviewPanel::closeReview() {
    if (isHidden()) return;
    if (completion_) {
        resolve(lastFailure_ ? Outcome::failed(*lastFailure_) : Outcome::declined());
    }
    hidePanel();
}

// Unlike closeReview, this moves a running merge's completion into the hand-off slot and bumps the
// generation, so that late probe, merge and PR results are all dropped.
void VRNXDiffReviewPanel::resolvePendingOnWindowClose() {
    if (completion_) {
        if (busy_ && inFlightCompletion_) *inFlightCompletion_ = std::move(completion_);
        else resolve(lastFailure_ ? Outcome::failed(*lastFailure_) : Outcome::declined());
        completion_ = nullptr;
    }
    // Late results of this presentation have nowhere to go.
    ++probeGeneration_;
    setEscMonitor(false);
    // Hides directly, so onHidden is not called here.
    hide();
}

// completion_ is cleared before the call, so a completion that re-enters present() or closeReview
// finds nothing pending and is not answered twice.
void VRNXDiffReviewPanel::resolve(const Outcome& outcome) {
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(outcome);
}

void VRNXDiffReviewPanel::hidePanel() {
    setEscMonitor(false);
    // Focus is checked before hide() moves it away; onHidden runs only when focus was inside the
    // panel.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus && onHidden) onHidden();
}

// ---------------------------------------------------------------------------------------------

void VRNXDiffReviewPanel::mergeClicked() {
    // Ignored before any present() and while a merge or PR is running.
    if (!pending_ || busy_) return;
    const bool cleanup = cleanupCheckbox_->isChecked();
    busy_ = true;
    mergeBtn_->setEnabled(false);
    prBtn_->setEnabled(false);
    cleanupCheckbox_->setEnabled(false);
    setStatus(QStringLiteral("Merging…"), Theme::yellow());

    const Pending p = *pending_;
    // The pending values and generation are copied now. A later present() changes both, and the
    // result handler detects that.
    const int generation = probeGeneration_;
    // A fresh shared slot for each merge. If the review is left while git runs, present() or
    // resolvePendingOnWindowClose moves the completion into this slot, and the worker's result
    // handler answers it.
    inFlightCompletion_ = std::make_shared<Completion>();
    const std::shared_ptr<Completion> handOff = inFlightCompletion_;
    QPointer<VRNXDiffReviewPanel> self(this);
    auto makeGit = services_.git;
    Pools::userInitiated()->start([self, p, generation, cleanup, handOff, makeGit] {
        QJsonObject result;
        // The merge goes into whatever the project has checked out; say so when that is no branch.
        const std::optional<QString> current = WorktreeManager::shared().detectDefaultBranch(p.root);
        if (!current) {
            result = {{"merged", false},
                      {"error", QStringLiteral("The project is on a detached HEAD; check out the branch to merge "
                                               "into, then merge again")}};
        } else {
            std::unique_ptr<GitRunning> git = makeGit();
            // performMerge runs git through the runner created on this worker thread, merging into
            // the branch detected just above.
            result = OrchestrationService::performMerge(p.branch, *current, p.root, *git);
        }
        runOnMain([self, p, generation, cleanup, handOff, result] {
            if (self && self->probeGeneration_ == generation) {
                self->finishMerge(result, cleanup);
                return;
            }
            // The review was replaced or its window closed while git ran: its caller still learns
            // what happened to the branch.
            SystemLog::write(u"DiffReview",
                           QStringLiteral("merge of %1 finished after its review was replaced").arg(p.branch));
            // An empty slot means no completion was handed over, so there is nobody left to tell.
            // A failure reports the error, falling back to git's output.
            if (Completion completion = std::move(*handOff)) {
                if (result.value("merged").toBool())
                    completion(Outcome::merged(result.value("output").toString(), cleanup));
                else
                    completion(Outcome::failed(result.value("error").toString(result.value("output").toString())));
            }
        });
    });
}

void VRNXDiffReviewPanel::finishMerge(const QJsonObject& result, bool cleanup) {
    busy_ = false;
    // On this path the completion is still in completion_, so the hand-off slot is no longer
    // needed.
    inFlightCompletion_.reset();
    emit mergeFinished();
    if (result.value("merged").toBool()) {
        // Prefers the branch named in the result, else the `into` computed when the review was
        // presented.
        const QString into = result.value("into").toString(pending_ ? pending_->into : QString());
        setStatus(QStringLiteral("Merged ") + pending_->branch + QStringLiteral(" into ") + into, Theme::green());
        resolve(Outcome::merged(result.value("output").toString(), cleanup));
        // A successful merge closes the panel. A failure keeps it open for another try, and Close
        // then reports lastFailure_.
        hidePanel();
        return;
    }
    const QString output = result.value("output").toString();
    const QJsonArray conflicted = result.value("conflictedFiles").toArray();
    if (!conflicted.isEmpty()) {
        // The repository is mid-merge now; never let that read as an ordinary failure.
        const QString message = OrchestrationService::conflictMessage(int(conflicted.size()));
        // For conflicted files, the full failure is the conflict message, a blank line, then git's
        // output when there is any.
        lastFailure_ = output.isEmpty() ? message : message + QStringLiteral("\n\n") + output;
        setStatus(message, Theme::red());
        // Set after setStatus, which would otherwise clear the tooltip for a short one-line
        // message.
        statusLabel_->setToolTip(*lastFailure_);
    } else {
        QString message = result.value("error").toString();
        if (message.isEmpty()) message = output;
        // The message falls back in order: the result's error, then git's output, then the literal
        // "git error".
        if (message.isEmpty()) message = QStringLiteral("git error");
        lastFailure_ = message;
        setStatus(QStringLiteral("Failed: ") + message, Theme::red());
    }
    mergeBtn_->setEnabled(true);
    cleanupCheckbox_->setEnabled(true);
    // applyGate re-enables Create PR only if the gate holds no reason.
    applyGate();
}

void VRNXDiffReviewPanel::createPRClicked() {
    // gh must have been found by this presentation's gate probe; ghPath_ is reset by every
    // present().
    if (!pending_ || !ghPath_ || busy_) return;
    busy_ = true;
    mergeBtn_->setEnabled(false);
    prBtn_->setEnabled(false);
    cleanupCheckbox_->setEnabled(false);
    setStatus(QStringLiteral("Pushing & creating PR…"), Theme::yellow());

    const Pending p = *pending_;
    const QString gh = *ghPath_;
    const int generation = probeGeneration_;
    QPointer<VRNXDiffReviewPanel> self(this);
    auto makeRunner = services_.prRunner;
    Pools::userInitiated()->start([self, p, gh, generation, makeRunner] {
        QString title = p.branch;
        if (title.startsWith(QLatin1String(WorktreeManager::kBranchPrefix)))
            title.remove(0, int(qstrlen(WorktreeManager::kBranchPrefix)));
        const QString body = QStringLiteral("One-click PR from Varnix's diff review: `") + p.branch +
                             QStringLiteral("` against `") + p.base + QStringLiteral("`.");
        std::unique_ptr<PRCommandRunning> runner = makeRunner();
        const QJsonObject result =
            OrchestrationService::performCreatePR(p.branch, p.base, p.root, title, body, gh, *runner);
        runOnMain([self, generation, result] {
            // Stale PR results are dropped silently; no completion waits on them.
            if (!self || self->probeGeneration_ != generation) return;
            self->finishPullRequest(result);
        });
    });
}

void VRNXDiffReviewPanel::finishPullRequest(const QJsonObject& result) {
    busy_ = false;
    // Merge and the checkbox come back right away; Create PR returns only through applyGate.
    mergeBtn_->setEnabled(true);
    cleanupCheckbox_->setEnabled(true);
    const bool created = result.value("created").toBool();
    // A url without created means gh reported a pull request that already exists; both cases count
    // as success.
    if (created || result.contains("url")) {
        const QString url = result.value("url").toString();
        setStatus((created ? QStringLiteral("PR created: ") : QStringLiteral("PR already exists: ")) + url,
                  Theme::green());
        // Closing the gate keeps this review from requesting a second PR for the same branch.
        prGateReason_ = QStringLiteral("Pull request already open for this branch");
        applyGate();
        const QUrl parsed(url, QUrl::StrictMode);
        // Only a strictly parsed, non-empty URL with a scheme is passed to openUrl, so text that
        // is not an absolute URL is never opened.
        if (!url.isEmpty() && parsed.isValid() && !parsed.scheme().isEmpty() && services_.openUrl)
            services_.openUrl(parsed);
    } else {
        const QString error = result.value("error").toString();
        setStatus(QStringLiteral("PR failed: ") + (error.isEmpty() ? QStringLiteral("gh error") : error), Theme::red());
        // The gate is unchanged on failure, so Create PR is enabled again if it was enabled
        // before.
        applyGate();
    }
    emit pullRequestFinished();
}

void VRNXDiffReviewPanel::applyGate() {
    // busy_ disables the button without changing the tooltip. A gate reason both disables it and
    // replaces the usual PR description in the tooltip.
    prBtn_->setEnabled(!busy_ && !prGateReason_);
    prBtn_->setToolTip(prGateReason_ ? *prGateReason_ : QString::fromUtf8(kPRTooltip));
}

// ---------------------------------------------------------------------------------------------

void VRNXDiffReviewPanel::setStatus(const QString& text, const QColor& color) {
    statusText_ = text;
    statusColor_ = color;
    vrnxSetTextColor(statusLabel_, color);
    // The tooltip is set only when the label may not show the whole text: multi-line text or text
    // over 80 characters.
    statusLabel_->setToolTip(text.contains(QLatin1Char('\n')) || text.size() > 80 ? text : QString());
    refreshStatusText();
}

void VRNXDiffReviewPanel::refreshStatusText() {
    // One line: git's multi-line messages show their first line, the whole text in the tooltip.
    const QString firstLine = statusText_.section(QLatin1Char('\n'), 0, 0);
    // Before layout the width can be 0. The full first line is set then, and the label's next
    // resize elides it.
    const int width = std::max(0, statusLabel_->width());
    statusLabel_->setText(width > 0 ? statusLabel_->fontMetrics().elidedText(firstLine, Qt::ElideRight, width)
                                    : firstLine);
}

void VRNXDiffReviewPanel::showDiff(QTextDocument* document) {
    // Only documents this panel gave the view are its to delete; the view's first one is its own.
    QPointer<QTextDocument> previous = textView_->document();
    // Ownership is decided by parentage: only documents this method reparented to textView_ are
    // deleted. The view's original document is left alone.
    const bool ours = previous && previous->parent() == textView_;
    document->setParent(textView_);
    document->setDocumentMargin(6);
    textView_->setDocument(document);
    // Deletion is deferred to the event loop, and skipped when the same document is shown again.
    if (ours && previous && previous != document) previous->deleteLater();
}

void VRNXDiffReviewPanel::showRecap(const DiffRecap& recap) {
    recap_ = recap;
    // DiffRecap::render turns the recap into styled runs. Moving the cursor to the start shows the
    // recap from its first line.
    DiffDocument::renderRuns(recapView_->document(), DiffRecap::render(recap), vrnxMonoFont(11));
    recapView_->moveCursor(QTextCursor::Start);
    refreshRecapTitle();
    applyRecapDisclosure();
}

void VRNXDiffReviewPanel::toggleRecap() {
    recapExpanded_ = !recapExpanded_;
    refreshRecapTitle();
    applyRecapDisclosure();
}

void VRNXDiffReviewPanel::refreshRecapTitle() {
    recapToggle_->setText(DiffRecap::plainText(DiffRecap::title(recap_ ? &*recap_ : nullptr, recapExpanded_)));
    recapToggle_->setAccessibleName(recapExpanded_ ? QStringLiteral("Collapse recap") : QStringLiteral("Expand recap"));
}

// Removes both document margins from the laid-out height, passes the content height and the margin
// to DiffRecap::detailHeight, and rounds up to whole pixels.
int VRNXDiffReviewPanel::recapDetailHeight() const {
    QTextDocument* doc = recapView_->document();
    const double margin = doc->documentMargin();
    const double laidOut = doc->documentLayout()->documentSize().height() - 2 * margin;
    return int(std::ceil(DiffRecap::detailHeight(laidOut, margin)));
}

void VRNXDiffReviewPanel::applyRecapDisclosure() {
    // The detail is hidden at zero height both when collapsed and before any recap has arrived,
    // even if it is expanded.
    const bool shown = recapExpanded_ && recap_.has_value();
    recapView_->setVisible(shown);
    recapView_->setFixedHeight(shown ? recapDetailHeight() : 0);
}

// ---------------------------------------------------------------------------------------------

void VRNXDiffReviewPanel::setEscMonitor(bool on) {
    // Calling twice with the same value does nothing, and nothing happens when no application
    // object exists.
    if (on == escMonitor_ || !qApp) return;
    escMonitor_ = on;
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

// Handles two jobs: it re-elides the status when the status label is resized, and it closes the
// review on Esc from any widget in this window while the panel is shown.
bool VRNXDiffReviewPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == statusLabel_ && type == QEvent::Resize) refreshStatusText();
    // Non-widget receivers are skipped, which keeps the QWidget cast below valid.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || isHidden()) return false;
    // Only keys meant for this panel's window; another window's Esc is its own.
    if (static_cast<QWidget*>(watched)->window() != window()) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim Esc before any shortcut or the terminal does; the press then comes here.
        event->accept();
        // Accepting the override stops shortcuts from consuming Esc; returning true filters the
        // override event itself.
        return true;
    }
    closeReview();
    return true;
}

void VRNXDiffReviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1px border on pixel centres, so it is not clipped at the
    // widget's edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, Theme::bg());
    p.setPen(QPen(Theme::surface3(), 1));
    p.drawPath(shape);
}

