/*
 * Shows a dependency checklist. It probes tools on a worker pool, renders one row per dependency
 * with a tick box for each missing one, and hands the ticked set to a quick workspace panel as an
 * install script. probeAndRender() runs the checker off the main thread and posts the results
 * back. There render() rebuilds the rows, and updateWarningAndInstall() sets the warning and the
 * Install button from the ticks. A generation counter drops stale probes, and an install run
 * clears the resolver cache and probes again. Continue hides the view and calls onDismiss.
 */
#include "ui/OnboardingView.h"

#include "core/MainThread.h"
#include "sessions/AgentBinaryResolver.h"
#include "ui/CheckBox.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/Spinner.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 560;

// Builds a stylesheet rgba() string from QColor's integer components, alpha included, e.g. opaque
// grey gives "rgba(128, 128, 128, 255)".
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Primary buttons use the accent fill with black text, the others surface colours; hover and press
// shift the primary fill with lighter(112) and darker(115), while secondary buttons switch to
// other surface colours instead.
QPushButton* makeButton(const QString& title, const QString& name, bool primary, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setFont(vrnxMonoFont(12, QFont::Medium));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(30);
    const QColor fill = primary ? Theme::accent() : Theme::surface1();
    const QColor text = primary ? QColor(Qt::black) : Theme::text1();
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                    " padding: 0 16px; }"
                                    "QPushButton:hover { background: %4; }"
                                    "QPushButton:pressed { background: %5; }"
                                    "QPushButton:disabled { color: %6; }")
                         .arg(fill.name(), css(text), primary ? fill.name() : Theme::surface3().name(),
                              primary ? fill.lighter(112).name() : Theme::surface2().name(),
                              primary ? fill.darker(115).name() : Theme::surface3().name(), css(Theme::text3())));
    return b;
}

}  // namespace

// checker_ holds the default checker until setChecker replaces it.
VRNXOnboardingView::VRNXOnboardingView(QWidget* parent)
    : QWidget(parent), checker_(std::make_unique<DependencyChecker>()) {
    setObjectName(QStringLiteral("onboarding"));
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 48, 24, 48);
    // A stretch of 1 above and 2 below puts the column a third of the way down the spare height
    // rather than centring it.
    outer->addStretch(1);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("onboardingColumn"));
    column->setFixedWidth(kColumnWidth);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(2);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    title_ = new QLabel(QStringLiteral("SET UP VARNIX"), column);
    title_->setObjectName(QStringLiteral("onboardingTitle"));
    title_->setFont(vrnxMonoFont(16, QFont::Bold));
    vrnxSetTextColor(title_, Theme::text1());
    stack->addWidget(title_);
    stack->addSpacing(6);

    subtitle_ = new QLabel(QStringLiteral("Varnix works with these tools. Install anything that's missing."), column);
    subtitle_->setObjectName(QStringLiteral("onboardingSubtitle"));
    subtitle_->setFont(vrnxMonoFont(11));
    subtitle_->setWordWrap(true);
    vrnxSetTextColor(subtitle_, Theme::text3());
    stack->addWidget(subtitle_);
    stack->addSpacing(22);

    spinner_ = new VRNXSpinner(18, column);
    spinner_->setObjectName(QStringLiteral("onboardingSpinner"));
    stack->addWidget(spinner_, 0, Qt::AlignLeft);

    rowsView_ = new QWidget(column);
    rowsView_->setObjectName(QStringLiteral("onboardingRows"));
    rowsLayout_ = new QVBoxLayout(rowsView_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(14);
    stack->addWidget(rowsView_);
    stack->addSpacing(18);

    warning_ = new QLabel(kWarningText, column);
    warning_->setObjectName(QStringLiteral("onboardingWarning"));
    warning_->setFont(vrnxMonoFont(11, QFont::Medium));
    warning_->setWordWrap(true);
    vrnxSetTextColor(warning_, Theme::yellow());
    // Its line is kept while hidden, so ticking a box does not shift the view.
    QSizePolicy keep = warning_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    warning_->setSizePolicy(keep);
    warning_->hide();
    stack->addWidget(warning_);
    stack->addSpacing(18);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    install_ = makeButton(QStringLiteral("Install selected"), QStringLiteral("onboardingInstall"), true, column);
    install_->setDefault(true);
    recheck_ = makeButton(QStringLiteral("Re-check"), QStringLiteral("onboardingRecheck"), false, column);
    continue_ = makeButton(QStringLiteral("Continue"), QStringLiteral("onboardingContinue"), false, column);
    buttons->addWidget(install_);
    buttons->addWidget(recheck_);
    buttons->addWidget(continue_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(install_, &QPushButton::clicked, this, &VRNXOnboardingView::installSelected);
    connect(recheck_, &QPushButton::clicked, this, &VRNXOnboardingView::recheck);
    connect(continue_, &QPushButton::clicked, this, &VRNXOnboardingView::dismiss);
    // The rows and Install stay hidden until the first render; nothing is probed until
    // probeAndRender() is called.
    install_->hide();
    rowsView_->hide();
}

VRNXOnboardingView::~VRNXOnboardingView() = default;

void VRNXOnboardingView::setChecker(const DependencyChecker& checker) {
    // Takes a copy of the given checker; a probe already running keeps the copy it took when it
    // started.
    checker_ = std::make_unique<DependencyChecker>(checker);
}

void VRNXOnboardingView::setContinueTitle(const QString& title) { continue_->setText(title); }

void VRNXOnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bg());
}

void VRNXOnboardingView::keyPressEvent(QKeyEvent* event) {
    // "Install selected" is the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (install_->isVisible() && install_->isEnabled()) installSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Probing

void VRNXOnboardingView::probeAndRender() {
    // While probing_ is set, updateWarningAndInstall keeps the warning and Install hidden.
    probing_ = true;
    // Each probe takes a new number. If Re-check starts probe 2 and an install finishing starts
    // probe 3, a late result from probe 2 is dropped.
    const int generation = ++generation_;
    spinner_->start();
    rowsView_->hide();
    recheck_->setEnabled(false);
    install_->hide();
    // The QPointer lets the main-thread callback notice that the view was destroyed while the
    // worker ran.
    QPointer<VRNXOnboardingView> self(this);
    // The checker is copied by value into the task, so the worker never touches checker_, which
    // setChecker may replace.
    const DependencyChecker checker = *checker_;
    Pools::userInitiated()->start([self, checker, generation] {
        const QList<DependencyStatus> statuses = checker.checkAll();
        runOnMain([self, statuses, generation] {
            // Only the newest probe speaks; an older one finishing late is dropped.
            if (!self || generation != self->generation_) return;
            self->render(statuses);
        });
    });
}

void VRNXOnboardingView::recheck() {
    // Clearing the resolver cache first lets the probe see tools installed since the last check.
    AgentBinaryResolver::clearInteractiveCache();
    probeAndRender();
}

void VRNXOnboardingView::dismiss() {
    hide();
    if (onDismiss) onDismiss();
}

// ---- Rows

void VRNXOnboardingView::clearRows() {
    // deleteLater defers deletion to the event loop, and hiding first takes the rows out of view
    // at once. The boxes in boxes_ live inside these rows, so that map is cleared together with
    // them.
    for (QWidget* row : std::as_const(rows_)) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    boxes_.clear();
    rowOrder_.clear();
}

QStringList VRNXOnboardingView::rowIDs() const { return rowOrder_; }

void VRNXOnboardingView::render(const QList<DependencyStatus>& statuses) {
    statuses_ = statuses;
    clearRows();
    // The note is appended only to the git row, and only when git is missing.
    const QString missingGitNote = checker_->table().missingGitNote;
    for (const DependencyStatus& s : statuses) {
        const Dependency& d = s.dependency;
        // Meta-level dependencies get no row and no box, so they never appear in rowOrder_.
        if (d.level == DependencyLevel::meta) continue;
        auto* row = new QWidget(rowsView_);
        row->setObjectName(QStringLiteral("onboardingRow-") + d.id);
        // The icon, the name and the box share the first line; the detail goes under the name.
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        column->addLayout(line);

        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("onboardingRowIcon"));
        const QString symbol = s.installed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        icon->setPixmap(SymbolIcons::pixmap(symbol, QSize(16, 16), s.installed ? Theme::green() : Theme::text3(),
                                            devicePixelRatioF()));
        icon->setProperty("symbol", symbol);
        icon->setFixedSize(16, 16);
        line->addWidget(icon, 0, Qt::AlignVCenter);

        auto* name = new QLabel(d.displayName + QStringLiteral("  · ") + dependencyLevelText(d.level), row);
        name->setObjectName(QStringLiteral("onboardingRowName"));
        name->setFont(vrnxMonoFont(13, QFont::Medium));
        vrnxSetTextColor(name, Theme::text1());
        line->addWidget(name, 1, Qt::AlignVCenter);
        // The tooltip shows where the tool was found, if the probe resolved a path.
        if (s.resolvedPath) row->setToolTip(*s.resolvedPath);

        if (!s.installed) {
            auto* box = new VRNXCheckBox(QStringLiteral("install"), row);
            box->setObjectName(QStringLiteral("onboardingInstallBox"));
            box->setFont(vrnxMonoFont(11));
            // Missing required and recommended tools start ticked; other levels start unticked.
            box->setChecked(d.level == DependencyLevel::required || d.level == DependencyLevel::recommended);
            // Every toggle re-evaluates the warning and the Install button.
            connect(box, &QCheckBox::toggled, this, [this] { updateWarningAndInstall(); });
            line->addWidget(box, 0, Qt::AlignVCenter);
            boxes_.insert(d.id, box);
        }

        QString detailText = d.detail;
        if (!s.installed && d.id == QLatin1String("git")) detailText += missingGitNote;
        auto* detail = new QLabel(detailText, row);
        detail->setObjectName(QStringLiteral("onboardingRowDetail"));
        detail->setFont(vrnxMonoFont(10));
        detail->setWordWrap(true);
        // A left inset of 16 + 12 is the icon width plus the line spacing, so the detail starts
        // under the name.
        detail->setContentsMargins(16 + 12, 0, 0, 0);
        vrnxSetTextColor(detail, Theme::text3());
        column->addWidget(detail);
        rowsLayout_->addWidget(row);
        rows_.insert(d.id, row);
        rowOrder_ << d.id;
    }
    // probing_ is cleared before updateWarningAndInstall runs, so the warning and the button can
    // show again.
    probing_ = false;
    spinner_->stop();
    rowsView_->show();
    recheck_->setEnabled(true);
    updateWarningAndInstall();
}

QList<Dependency> VRNXOnboardingView::tickedDependencies() const {
    QList<Dependency> ticked;
    // Walks statuses_ rather than boxes_, so ticked dependencies come out in probe order;
    // installed ones have no box and are skipped.
    for (const DependencyStatus& s : statuses_) {
        const QCheckBox* box = boxes_.value(s.dependency.id);
        if (box && box->isChecked()) ticked << s.dependency;
    }
    return ticked;
}

bool VRNXOnboardingView::isWarningShown() const { return !warning_->isHidden(); }

void VRNXOnboardingView::updateWarningAndInstall() {
    QSet<QString> ticked;
    for (const Dependency& d : tickedDependencies()) ticked.insert(d.id);
    // needsAgentWarning decides from the statuses and ticked ids; the warning keeps its space
    // while hidden, so toggling it does not move the buttons.
    warning_->setVisible(!probing_ && DependencyChecker::needsAgentWarning(statuses_, ticked));
    install_->setVisible(!probing_ && !ticked.isEmpty());
}

// ---- Installing

void VRNXOnboardingView::installSelected() {
    const QList<Dependency> ticked = tickedDependencies();
    VRNXQuickWorkspacePanel* panel = quickWorkspaceProvider ? quickWorkspaceProvider() : nullptr;
    // Does nothing without ticks or without a panel from quickWorkspaceProvider.
    if (ticked.isEmpty() || !panel) return;
    // expandImplied may add dependencies that the ticked ones imply, and the script is built from
    // that full list.
    const QList<Dependency> all = checker_->expandImplied(ticked, statuses_);
    QPointer<VRNXOnboardingView> self(this);
    // The callback given with the tab clears the resolver cache and probes again, unless the view
    // was destroyed in the meantime.
    panel->addTab(checker_->installScript(all), [self] {
        if (!self) return;
        AgentBinaryResolver::clearInteractiveCache();
        self->probeAndRender();
    });
    panel->showPanel();
}
