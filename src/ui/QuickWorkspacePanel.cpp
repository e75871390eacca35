/*
 * Builds a floating panel of shell tabs over a content widget, made of a shadow sibling, a rounded
 * chrome with a header of tab chips and buttons, a one-pixel separator, a terminal container and
 * eight resize handles laid over its edges. The header and handles forward left-button presses,
 * moves and releases to beginInteraction, dragTo or resizeTo and endInteraction. Those compute
 * y-up frames through QuickWorkspaceGeometry and apply them with applyFrame, saving the placement
 * only when the pointer has moved. Tabs live in tabs_ with an active index, and each change
 * rebuilds the chips and shows the active terminal through the container. A content resize, caught
 * by the event filter, re-runs relayout, while move, resize, show and z-order events keep the
 * shadow stacked under the panel.
 */
#include "ui/QuickWorkspacePanel.h"

#include "core/AppSettings.h"
#include "core/MainThread.h"
#include "services/DependencyChecker.h"
#include "services/SentinelScanner.h"
#include "ui/KeyChords.h"
#include "ui/QuickWorkspaceShell.h"
#include "ui/ShellTabLaunch.h"
#include "ui/SymbolIcons.h"
#include "ui/TabBarLogic.h"
#include "ui/TerminalAppearance.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace G = QuickWorkspaceGeometry;

namespace {

// Blur radius of the shadow. Three passes of radius 18 / 3 + 1 = 7 spread the edge by up to 21
// pixels, which fits inside PanelShadow's margin of 36.
constexpr int kShadowRadius = 18;
constexpr int kShadowOffset = 6;
// Gives the shadow shape an alpha of int(255 * 0.5) = 127 before blurring.
constexpr double kShadowOpacity = 0.5;
constexpr int kChromeRadius = 8;

// One horizontal and one vertical box-blur pass over the alpha of a premultiplied image.
void boxBlurAlpha(QImage& image, int radius) {
    // Runs a sliding-window average per row, then per column, keeping a running sum so each pixel
    // costs one add and one subtract whatever the radius. Colour is replaced by black, which
    // matches premultiplied data because black's channels are zero at any alpha.
    const int w = image.width();
    const int h = image.height();
    // Sized for the longer side so the same buffer holds either a row or a column.
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto px = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(o))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[o];
            };
            // The line's alphas are copied out first because the loop below overwrites pixels that
            // later windows still need.
            for (int i = 0; i < inner; ++i) line[size_t(i)] = qAlpha(px(i));
            int sum = 0;
            const int span = 2 * radius + 1;
            // Seeds the window for index 0, clamping out-of-range indices to the edge. With radius
            // 7 the first pixel is counted 8 times plus pixels 1 to 7, over a span of 15.
            for (int i = -radius; i <= radius; ++i) sum += line[size_t(std::clamp(i, 0, inner - 1))];
            for (int i = 0; i < inner; ++i) {
                px(i) = qRgba(0, 0, 0, sum / span);
                // Slides the window one step by adding the pixel entering at i + radius + 1
                // (clamped to the last) and dropping the one leaving at i - radius (clamped to the
                // first). The division above truncates.
                sum += line[size_t(std::min(i + radius + 1, inner - 1))] - line[size_t(std::max(i - radius, 0))];
            }
        }
    };
    pass(true);
    pass(false);
}

// The panel's shadow: black at half opacity, blurred by its radius, 6 points below the panel.
// A sibling under the panel rather than an effect on it, so the terminal's frequent repaints
// never re-blur anything.
class PanelShadow : public QWidget {
public:
    explicit PanelShadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("quickWorkspaceShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // Room around the panel for the blur to fade out without being clipped by the widget's bounds.
    static constexpr int kMargin = 2 * kShadowRadius;

    void follow(const QRect& panel) {
        // Grows the panel rect by 36 on each side and shifts it 6 down in y-down widget
        // coordinates. A panel at (100,100) of 920x560 gives a shadow at (64,70) of 992x632.
        setGeometry(panel.adjusted(-kMargin, -kMargin + kShadowOffset, kMargin, kMargin + kShadowOffset));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The blurred image is rebuilt only when the size changes, so moves and repaints reuse it.
        // The shape is drawn 36 in from every side, exactly the panel's size.
        if (cache_.size() != size()) {
            cache_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
            cache_.fill(Qt::transparent);
            QPainter p(&cache_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, int(255 * kShadowOpacity)));
            p.drawRoundedRect(QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), kChromeRadius, kChromeRadius);
            p.end();
            // Three box passes come close to a gaussian of about half the radius.
            for (int i = 0; i < 3; ++i) boxBlurAlpha(cache_, kShadowRadius / 3 + 1);
        }
        QPainter p(this);
        p.drawImage(0, 0, cache_);
    }

private:
    QImage cache_;
};

// The rounded, bordered body of the panel.
class Chrome : public QWidget {
public:
    explicit Chrome(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("quickWorkspaceChrome"));
        setAttribute(Qt::WA_NoSystemBackground);
    }
    // Public so applyAppearance can recolour the chrome. The background is replaced there by the
    // terminal theme's colour.
    QColor background = Theme::surface1();
    QColor border = Theme::surface3();

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border, 1));
        p.setBrush(background);
        // The half-pixel inset puts the one-pixel pen on pixel centres, so the border stays sharp
        // and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChromeRadius, kChromeRadius);
    }
};

// The header moves the panel; a double-click maximises or restores it.
class Header : public QWidget {
public:
    Header(VRNXQuickWorkspacePanel* panel, QWidget* parent) : QWidget(parent), panel_(panel) {
        setObjectName(QStringLiteral("quickWorkspaceHeader"));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Only the left button drags; other buttons get the default handling.
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        pressed_ = true;
        // beginInteraction does nothing while maximised, so later moves are then ignored by
        // dragTo.
        panel_->beginInteraction(e->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (pressed_) panel_->dragTo(e->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release ends the interaction only if the press started here.
        if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
        pressed_ = false;
        panel_->endInteraction(e->globalPosition());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(e);
        // Clears pressed_ so the release that follows a double-click does not end an interaction
        // that toggleMaximized has already cancelled.
        pressed_ = false;
        panel_->toggleMaximized();
    }

private:
    VRNXQuickWorkspacePanel* panel_;
    bool pressed_ = false;
};

// An invisible strip or corner square that resizes the panel from its edges.
class ResizeHandle : public QWidget {
public:
    ResizeHandle(VRNXQuickWorkspacePanel* panel, G::Edges edges, const QString& name, QWidget* parent)
        : QWidget(parent), panel_(panel), edges_(edges) {
        setObjectName(name);
        // Exposes the handle's edge mask so the handles can be told apart from outside.
        setProperty("edges", edges);
        setAttribute(Qt::WA_NoSystemBackground);
        const bool horizontal = edges & (G::left | G::right);
        const bool vertical = edges & (G::top | G::bottom);
        if (horizontal && vertical) {
            // Top-left and bottom-right corners resize along the falling diagonal; the other two
            // use the rising one.
            const bool falling = edges == (G::top | G::left) || edges == (G::bottom | G::right);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        pressed_ = true;
        panel_->beginInteraction(e->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Each handle passes its fixed edge mask, so a corner moves two edges at once.
        if (pressed_) panel_->resizeTo(edges_, e->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
        pressed_ = false;
        panel_->endInteraction(e->globalPosition());
    }

private:
    VRNXQuickWorkspacePanel* panel_;
    G::Edges edges_;
    bool pressed_ = false;
};

// Shows the active terminal with the inset; the others stay hidden in it.
class TerminalContainer : public QWidget {
public:
    explicit TerminalContainer(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("quickWorkspaceTerminalContainer"));
    }
    // Hides every direct child except the chosen view, so only one terminal is ever visible here.
    // A view that is not yet a child is reparented first.
    void show(QWidget* view) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != view) child->hide();
        current_ = view;
        // A null view hides everything and leaves nothing to place.
        if (!view) return;
        if (view->parentWidget() != this) view->setParent(this);
        place();
        view->show();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const int inset = VRNXQuickWorkspacePanel::kTerminalInset;
        // With the default 920x560 panel the container is 920x527, so the view gets 904x511 at
        // (8,8).
        if (current_) current_->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    }
    // A guarded pointer, so a terminal view deleted elsewhere leaves it null instead of dangling
    // for place().
    QPointer<QWidget> current_;
};

// One tab's chip: the name and a close button, the active one highlighted.
class TabChip : public QWidget {
public:
    // The active flag is fixed at construction; rebuildTabBar makes new chips rather than updating
    // old ones.
    TabChip(const QString& name, bool active, QWidget* parent) : QWidget(parent), active_(active) {
        setObjectName(QStringLiteral("quickWorkspaceTab"));
        setProperty("active", active);
        setFixedHeight(22);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 4, 0);
        row->setSpacing(4);
        nameButton = new QToolButton(this);
        nameButton->setObjectName(QStringLiteral("quickWorkspaceTabName"));
        nameButton->setText(name);
        nameButton->setFont(vrnxMonoFont(11, active ? QFont::Medium : QFont::Normal));
        nameButton->setCursor(Qt::PointingHandCursor);
        nameButton->setFocusPolicy(Qt::NoFocus);
        nameButton->setAutoRaise(true);
        const QColor color = active ? Theme::text1() : Theme::text3();
        nameButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; "
                                                 "color: %1; }")
                                      .arg(color.name(QColor::HexArgb)));
        closeButton = new QToolButton(this);
        closeButton->setObjectName(QStringLiteral("quickWorkspaceTabClose"));
        closeButton->setText(QStringLiteral("×"));
        closeButton->setFont(vrnxMonoFont(10));
        closeButton->setToolTip(
            QStringLiteral("Close tab (%1)").arg(KeyChords::label(KeyChords::Command::CloseSession)));
        closeButton->setCursor(Qt::PointingHandCursor);
        closeButton->setFocusPolicy(Qt::NoFocus);
        closeButton->setAutoRaise(true);
        closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; "
                                                  "color: %1; }")
                                       .arg(Theme::text3().name(QColor::HexArgb)));
        row->addWidget(nameButton);
        row->addWidget(closeButton);
    }
    // Public so the panel can connect the clicks to select and close by tab id.
    QToolButton* nameButton;
    QToolButton* closeButton;

protected:
    void paintEvent(QPaintEvent*) override {
        // Inactive chips paint nothing and show the header through them.
        if (!active_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = Theme::accent();
        border.setAlphaF(0.5);
        p.setPen(QPen(border, 1));
        p.setBrush(Theme::surface2());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    bool active_;
};

// A flat 12x12 symbol inside an 18x18 button that gains a rounded background on hover.
QToolButton* symbolButton(const QString& name, const QString& symbol, const QString& tooltip, QWidget* parent) {
    QToolButton* b =
        vrnxFlatSymbolButton(symbol, Theme::text3(), QSize(12, 12), QSize(18, 18), QString(), tooltip, parent);
    b->setObjectName(name);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                    "QToolButton:hover { background: %1; border-radius: 4px; }")
                         .arg(Theme::surface2().name()));
    return b;
}

// Watches a tab's output for the install sentinel and reports it once.
struct SentinelWatch {
    // The decoder keeps any partial UTF-8 sequence between output chunks, so the sentinel is found
    // even when split across reads. The scanner reports true once it has seen the sentinel.
    SentinelScanner scanner{DependencyChecker::kSentinel};
    QStringDecoder decoder{QStringDecoder::Utf8};
    std::function<void()> onFinished;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

VRNXQuickWorkspacePanel::VRNXQuickWorkspacePanel(QWidget* content) : QWidget(content) {
    setObjectName(QStringLiteral("quickWorkspace"));
    // A missing or undecodable stored placement falls back to the default frame of 920 by 560.
    placement_ = QuickWorkspacePlacementStore::load().value_or(G::Placement{});
    // The shadow is a child of the content, not of the panel, so it can sit beneath it. It is
    // therefore deleted explicitly in the destructor.
    shadow_ = new PanelShadow(content);
    shadow_->hide();

    chrome_ = new Chrome(this);
    header_ = new Header(this, chrome_);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(10, 0, 10, 0);
    headerRow->setSpacing(4);
    tabStack_ = new QWidget(header_);
    tabStack_->setObjectName(QStringLiteral("quickWorkspaceTabStack"));
    tabLayout_ = new QHBoxLayout(tabStack_);
    tabLayout_->setContentsMargins(0, 0, 0, 0);
    tabLayout_->setSpacing(2);
    headerRow->addWidget(tabStack_, 0, Qt::AlignVCenter);

    addButton_ = new QToolButton(header_);
    addButton_->setObjectName(QStringLiteral("quickWorkspaceAddButton"));
    addButton_->setText(QStringLiteral("+"));
    addButton_->setFont(vrnxMonoFont(14, QFont::Medium));
    addButton_->setFixedSize(22, 22);
    addButton_->setToolTip(QStringLiteral("New shell tab (%1)").arg(KeyChords::label(KeyChords::Command::NewSession)));
    addButton_->setAutoRaise(true);
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setFocusPolicy(Qt::NoFocus);
    addButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; "
                                             "color: %1; }")
                                  .arg(Theme::text3().name(QColor::HexArgb)));
    connect(addButton_, &QToolButton::clicked, this, [this] { addTab(); });
    headerRow->addWidget(addButton_, 0, Qt::AlignVCenter);
    // The stretch pushes the maximise and hide buttons to the right edge of the header.
    headerRow->addStretch(1);

    // Built with no symbol or tooltip because updateMaximizeButton sets both just below, according
    // to maximized_.
    maximizeButton_ = symbolButton(QStringLiteral("quickWorkspaceMaximize"), QString(), QString(), header_);
    connect(maximizeButton_, &QToolButton::clicked, this, &VRNXQuickWorkspacePanel::toggleMaximized);
    headerRow->addWidget(maximizeButton_, 0, Qt::AlignVCenter);
    hideButton_ = symbolButton(QStringLiteral("quickWorkspaceHide"), QStringLiteral("minus"),
                               QStringLiteral("Hide panel (%1) — shells keep running")
                                   .arg(KeyChords::label(KeyChords::Command::ToggleQuickWorkspace)),
                               header_);
    connect(hideButton_, &QToolButton::clicked, this, &VRNXQuickWorkspacePanel::hidePanel);
    headerRow->addWidget(hideButton_, 0, Qt::AlignVCenter);
    updateMaximizeButton();

    separator_ = vrnxSeparator(chrome_);
    terminalContainer_ = new TerminalContainer(chrome_);

    struct HandleSpec {
        G::Edges edges;
        const char* name;
    };
    // This order has to match the places array in layoutChrome, which assigns rects to
    // resizeHandles_ by index.
    for (const HandleSpec& h : {HandleSpec{G::left, "left"}, HandleSpec{G::right, "right"}, HandleSpec{G::top, "top"},
                                HandleSpec{G::bottom, "bottom"}, HandleSpec{G::top | G::left, "topLeft"},
                                HandleSpec{G::top | G::right, "topRight"}, HandleSpec{G::bottom | G::left, "bottomLeft"},
                                HandleSpec{G::bottom | G::right, "bottomRight"}}) {
        // Handles are children of the panel rather than the chrome, so they can overlap the header
        // and the terminal when raised.
        resizeHandles_ << new ResizeHandle(this, h.edges, QStringLiteral("resize-") + QLatin1String(h.name), this);
    }

    applyAppearance();
    // Starts hidden through the base class, so neither the visibility callback nor focus restoring
    // runs.
    QWidget::hide();
    // The content's resize events reach eventFilter, which re-runs relayout.
    content->installEventFilter(this);
}

VRNXQuickWorkspacePanel::~VRNXQuickWorkspacePanel() {
    // Shells are ended without their exit handling. Their objects are children of the panel, so
    // they go with it.
    terminateAllShells();
    delete shadow_.data();
}

QSizeF VRNXQuickWorkspacePanel::contentSize() const {
    if (!parentWidget()) return {};
    // Height excludes topInset and is floored at 0; without a parent the size is empty and
    // relayout does nothing.
    return QSizeF(parentWidget()->width(), std::max(0, parentWidget()->height() - topInset));
}

double VRNXQuickWorkspacePanel::terminalFontSize() const { return AppSettings::terminalFontSize(fontDelta_); }

// ---- Showing and hiding

void VRNXQuickWorkspacePanel::showPanel() {
    if (isShown()) {
        showActiveTerminal(true);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    // Remembers the focus only when it is in this window and outside the panel, so hiding returns
    // it there.
    previousResponder_ = focus && focus->window() == window() && !isAncestorOf(focus) ? focus : nullptr;
    // Opening an empty panel always starts a first shell.
    if (tabs_.isEmpty()) addTab();
    // The frame is set before showing, so the panel never appears at a stale position.
    relayout();
    QWidget::show();
    // Raising changes the z-order, which triggers syncShadow through event().
    raise();
    if (onVisibilityChanged) onVisibilityChanged(true);
    showActiveTerminal(true);
}

void VRNXQuickWorkspacePanel::hidePanel() {
    if (!isShown()) return;
    QWidget::hide();
    if (onVisibilityChanged) onVisibilityChanged(false);
    // The guarded pointer is null if that widget was deleted meanwhile, and then no focus is
    // given.
    if (QWidget* previous = previousResponder_.data()) previous->setFocus(Qt::OtherFocusReason);
    previousResponder_ = nullptr;
}

void VRNXQuickWorkspacePanel::toggle() {
    if (isShown()) hidePanel();
    else showPanel();
}

bool VRNXQuickWorkspacePanel::hasFocusInside() const {
    QWidget* focus = QApplication::focusWidget();
    return focus && isAncestorOf(focus);
}

// ---- Tabs

QUuid VRNXQuickWorkspacePanel::addTab(const std::optional<QString>& command, std::function<void()> onFinished) {
    // The counter only names tabs and is reset when the last tab is removed. With tabs "shell 1"
    // and "shell 2", closing the first and adding one gives "shell 3".
    ++tabCounter_;
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> directory = projectDirProvider ? projectDirProvider() : std::nullopt;
    auto* shell = new QuickWorkspaceShell(ShellTabLaunch::make(directory, command), terminalFontSize(), this);
    // The view waits hidden in the container until showActiveTerminal picks it.
    shell->view()->setParent(terminalContainer_);
    shell->view()->hide();

    QPointer<VRNXQuickWorkspacePanel> self(this);
    // Captures the id rather than an index because indices shift as tabs close. The guard covers a
    // shell that ends after the panel is gone.
    shell->setTerminatedHandler([self, id] {
        if (!self) return;
        for (int i = 0; i < self->tabs_.size(); ++i) {
            if (self->tabs_[i].id == id) {
                self->removeTab(i);
                return;
            }
        }
    });
    if (onFinished) {
        auto watch = std::make_shared<SentinelWatch>();
        watch->onFinished = std::move(onFinished);
        QPointer<QuickWorkspaceShell> weakShell(shell);
        shell->setOutputHandler([watch, weakShell](QByteArrayView bytes) {
            if (!watch->scanner.feed(watch->decoder.decode(bytes))) return;
            // The hook is running: it is removed once it has returned.
            QTimer::singleShot(0, weakShell.data(), [weakShell] {
                if (weakShell) weakShell->setOutputHandler(nullptr);
            });
            // The completion is handed to the main thread, since the output handler may run
            // elsewhere.
            runOnMain(watch->onFinished);
        });
    }

    tabs_.append({id, QStringLiteral("shell %1").arg(tabCounter_), shell});
    activeTabIndex_ = int(tabs_.size()) - 1;
    rebuildTabBar();
    // Only takes the focus when the panel is visible; a hidden panel gets its tab without stealing
    // focus.
    showActiveTerminal(isShown());
    return id;
}

void VRNXQuickWorkspacePanel::selectTab(int index) {
    // Out-of-range indices are ignored.
    if (index < 0 || index >= tabs_.size()) return;
    activeTabIndex_ = index;
    rebuildTabBar();
    showActiveTerminal(true);
}

void VRNXQuickWorkspacePanel::closeActiveTab() {
    if (activeTabIndex_ >= 0 && activeTabIndex_ < tabs_.size()) closeTab(tabs_[activeTabIndex_].id);
}

void VRNXQuickWorkspacePanel::closeTab(const QUuid& id) {
    for (int i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id != id) continue;
        QuickWorkspaceShell* shell = tabs_[i].terminal;
        // The exit callback is detached first so termination cannot call removeTab a second time
        // for this tab.
        shell->setTerminatedHandler(nullptr);
        shell->terminate();
        removeTab(i);
        return;
    }
}

void VRNXQuickWorkspacePanel::removeTab(int index) {
    const ShellTab tab = tabs_.takeAt(index);
    // Hiding the view now takes it off screen before deletion.
    if (QWidget* view = tab.terminal->view()) view->hide();
    // This may run inside the shell's own exit callback: it goes once that has returned.
    tab.terminal->deleteLater();
    if (!tabs_.isEmpty()) {
        // The active index is only clamped, not shifted. With three tabs and the second active,
        // removing the first makes the third tab active.
        if (activeTabIndex_ >= tabs_.size()) activeTabIndex_ = int(tabs_.size()) - 1;
        rebuildTabBar();
        showActiveTerminal(isShown());
        return;
    }
    // With the last tab gone the numbering restarts at "shell 1", and the panel hides itself.
    activeTabIndex_ = 0;
    tabCounter_ = 0;
    rebuildTabBar();
    hidePanel();
}

void VRNXQuickWorkspacePanel::terminateAllShells() {
    // Handlers are cleared before terminating, so no exit callback edits tabs_ while it is being
    // iterated.
    for (const ShellTab& tab : std::as_const(tabs_)) {
        tab.terminal->setTerminatedHandler(nullptr);
        tab.terminal->terminate();
        tab.terminal->deleteLater();
    }
    tabs_.clear();
    activeTabIndex_ = 0;
}

void VRNXQuickWorkspacePanel::rebuildTabBar() {
    for (QWidget* chip : std::as_const(tabViews_)) {
        chip->hide();
        chip->deleteLater();  // a chip's own button may be what asked for this
    }
    tabViews_.clear();
    for (int i = 0; i < tabs_.size(); ++i) {
        auto* chip = new TabChip(tabs_[i].name, i == activeTabIndex_, tabStack_);
        const QUuid id = tabs_[i].id;
        // Looks the tab up by id when clicked, because its index may have changed since the chip
        // was made.
        connect(chip->nameButton, &QToolButton::clicked, this, [this, id] {
            for (int j = 0; j < tabs_.size(); ++j)
                if (tabs_[j].id == id) selectTab(j);
        });
        connect(chip->closeButton, &QToolButton::clicked, this, [this, id] { closeTab(id); });
        tabLayout_->addWidget(chip);
        tabViews_ << chip;
    }
}

void VRNXQuickWorkspacePanel::showActiveTerminal(bool focus) {
    auto* container = static_cast<TerminalContainer*>(terminalContainer_);
    if (activeTabIndex_ < 0 || activeTabIndex_ >= tabs_.size()) {
        container->show(nullptr);
        return;
    }
    QWidget* view = tabs_[activeTabIndex_].terminal->view();
    container->show(view);
    if (focus && view) view->setFocus(Qt::OtherFocusReason);
}

// ---- Zoom and appearance

void VRNXQuickWorkspacePanel::zoom(double step) {
    // The new delta goes through AppSettings::terminalFontDelta before being stored. Every tab is
    // then resized from it.
    fontDelta_ = AppSettings::terminalFontDelta(fontDelta_ + step);
    for (const ShellTab& tab : std::as_const(tabs_)) tab.terminal->setFontSize(terminalFontSize());
}

void VRNXQuickWorkspacePanel::resetZoom() {
    fontDelta_ = 0;
    for (const ShellTab& tab : std::as_const(tabs_)) tab.terminal->setFontSize(terminalFontSize());
}

void VRNXQuickWorkspacePanel::applyAppearance() {
    auto* chrome = static_cast<Chrome*>(chrome_);
    // The chrome takes the terminal theme's background, so the 8-point inset around the terminal
    // blends with it.
    chrome->background = TerminalThemes::current().background;
    chrome->border = Theme::surface3();
    chrome->update();
    for (const ShellTab& tab : std::as_const(tabs_)) tab.terminal->applyAppearance(terminalFontSize());
}

// ---- Geometry

void VRNXQuickWorkspacePanel::relayout() {
    const QSizeF content = contentSize();
    // Before the content has a size there is nothing to fit the frame into, so the frame is left
    // as it was.
    if (content.width() <= 0 || content.height() <= 0) return;
    applyFrame(maximized_ ? G::maximized(content, statusBarHeight) : G::placed(placement_, content, statusBarHeight));
}

void VRNXQuickWorkspacePanel::applyFrame(const G::Frame& frame) {
    frame_ = frame;
    // Converts the y-up frame to a y-down rect and moves it below topInset, where the content area
    // begins.
    setGeometry(G::widgetRect(frame, contentSize().height()).translated(0, topInset));
}

void VRNXQuickWorkspacePanel::toggleMaximized() {
    maximized_ = !maximized_;
    // Cancels any drag in progress, so a pending move cannot shift the maximised frame.
    interacting_ = false;
    // Handles are hidden while maximised, since the maximised frame is not resizable.
    for (QWidget* handle : std::as_const(resizeHandles_)) handle->setVisible(!maximized_);
    updateMaximizeButton();
    relayout();
}

void VRNXQuickWorkspacePanel::updateMaximizeButton() {
    const QString symbol = maximized_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                      : QStringLiteral("arrow.up.left.and.arrow.down.right");
    maximizeButton_->setIcon(SymbolIcons::icon(symbol, Theme::text3(), QSize(12, 12)));
    maximizeButton_->setToolTip(maximized_ ? QStringLiteral("Restore panel size") : QStringLiteral("Maximize panel"));
}

void VRNXQuickWorkspacePanel::beginInteraction(QPointF globalPos) {
    // While maximised, interacting_ stays false and dragTo, resizeTo and endInteraction all do
    // nothing.
    if (maximized_) return;
    interacting_ = true;
    dragStartPointer_ = globalPos;
    // Snapshots the pointer and frame so each move is measured from the start rather than added
    // step by step.
    dragStartFrame_ = frame_;
}

void VRNXQuickWorkspacePanel::dragTo(QPointF globalPos) {
    if (!interacting_ || maximized_) return;
    const double dx = globalPos.x() - dragStartPointer_.x();
    // Pointer y grows downwards and frame y upwards. Moving from (500,300) to (520,280) gives dx
    // 20 and dy 20, so the panel goes right 20 and up 20.
    const double dy = dragStartPointer_.y() - globalPos.y();  // upwards is positive
    G::Frame moved = dragStartFrame_;
    moved.x += dx;
    moved.y += dy;
    applyFrame(G::clamp(moved, contentSize(), statusBarHeight));
}

void VRNXQuickWorkspacePanel::resizeTo(G::Edges edges, QPointF globalPos) {
    if (!interacting_ || maximized_) return;
    const double dx = globalPos.x() - dragStartPointer_.x();
    const double dy = dragStartPointer_.y() - globalPos.y();
    // Always starts from the snapshot frame, so limits hit during the drag do not accumulate.
    applyFrame(G::resized(dragStartFrame_, edges, dx, dy, contentSize(), statusBarHeight));
}

void VRNXQuickWorkspacePanel::endInteraction(QPointF globalPos) {
    if (!interacting_) return;
    interacting_ = false;
    // A press and release at the same point, such as a click, saves nothing.
    if (maximized_ || globalPos == dragStartPointer_) return;
    // Saved as offsets from the right edge and the status bar, so the panel keeps its place when
    // the content resizes.
    placement_ = G::placementFor(frame_, contentSize(), statusBarHeight);
    QuickWorkspacePlacementStore::save(placement_);
}

void VRNXQuickWorkspacePanel::layoutChrome() {
    const QRect r = rect();
    chrome_->setGeometry(r);
    header_->setGeometry(0, 0, r.width(), kHeaderHeight);
    separator_->setGeometry(0, kHeaderHeight, r.width(), 1);
    // A 920x560 panel gets the header at y 0 to 31, the separator at y 32 and a 920x527 container
    // below it.
    terminalContainer_->setGeometry(0, kHeaderHeight + 1, r.width(), std::max(0, r.height() - kHeaderHeight - 1));
    const int w = r.width();
    const int h = r.height();
    const int e = kEdgeThickness;
    const int c = kCornerSize;
    // Edge strips stop short of the 12-point corner squares. At 920x560 the left strip is
    // (0,12,6,536) and the top is (12,0,896,6).
    const QRect places[8] = {
        {0, c, e, std::max(0, h - 2 * c)},      // left
        {w - e, c, e, std::max(0, h - 2 * c)},  // right
        {c, 0, std::max(0, w - 2 * c), e},      // top
        {c, h - e, std::max(0, w - 2 * c), e},  // bottom
        {0, 0, c, c},                           // top-left
        {w - c, 0, c, c},                       // top-right
        {0, h - c, c, c},                       // bottom-left
        {w - c, h - c, c, c},                   // bottom-right
    };
    for (int i = 0; i < resizeHandles_.size(); ++i) {
        resizeHandles_[i]->setGeometry(places[i]);
        // Raised above the chrome so the handles receive the pointer over the header and terminal
        // edges.
        resizeHandles_[i]->raise();
    }
}

void VRNXQuickWorkspacePanel::syncShadow() {
    if (!shadow_) return;
    // The shadow's visibility mirrors the panel's, and it is restacked directly beneath the panel
    // on every sync.
    static_cast<PanelShadow*>(shadow_.data())->follow(geometry());
    shadow_->setVisible(isVisible());
    shadow_->stackUnder(this);
}

bool VRNXQuickWorkspacePanel::event(QEvent* e) {
    // Raising or lowering the panel would otherwise leave the shadow above it or far below it.
    if (e->type() == QEvent::ZOrderChange) syncShadow();
    return QWidget::event(e);
}

bool VRNXQuickWorkspacePanel::eventFilter(QObject* watched, QEvent* e) {
    // Re-fits the panel to the content whenever the content's size changes.
    if (watched == parentWidget() && e->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, e);
}

void VRNXQuickWorkspacePanel::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    syncShadow();
}

void VRNXQuickWorkspacePanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutChrome();
    syncShadow();
}

void VRNXQuickWorkspacePanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    syncShadow();
}

void VRNXQuickWorkspacePanel::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Hiding the panel also hides its sibling shadow, which is not a child and would otherwise
    // stay visible.
    if (shadow_) shadow_->hide();
}
