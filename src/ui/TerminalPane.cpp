/*
 * Builds the terminal pane: a tab bar of session tabs, group chips and file tabs above a content
 * area that shows the selected file's editor, the active session's terminal, or a quick-start
 * screen when there is no active session. Session list, state and active-session notifications all
 * call rebuildTabs, which compares a signature of the tabs and rebuilds only when it changed. A
 * rebuild recreates every tab widget, lays them out, and then picks the content to show. Tabs are
 * placed by hand in a clipped strip through TabBarLogic::layoutStrip, so they can shrink, scroll,
 * and overflow into a menu. Switching, closing, renaming, creating sessions and zooming go through
 * the window's SessionManager; the notifications it posts lead back into rebuildTabs.
 */
#include "ui/TerminalPane.h"

#include "core/AppSettings.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"
#include "services/WhatsNewWindow.h"
#include "sessions/NewTabMenuEntry.h"
#include "sessions/SessionManager.h"
#include "ui/terminal/AgentTerminalView.h"
#include "sessions/terminal/TerminalHost.h"
#include "ui/TerminalAppearance.h"
#include "ui/TerminalThemes.h"
#include "ui/AlertDialog.h"
#include "ui/KeyChords.h"
#include "ui/ProjectQuickStart.h"
#include "ui/SymbolIcons.h"
#include "ui/AgentIcons.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/WindowController.h"
#include "ui/files/FileEditor.h"
#include "ui/files/FileTab.h"
#include "ui/files/FileTabs.h"
#include "ui/files/EditorTextView.h"

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QDir>
#include <QFontMetrics>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QSequentialAnimationGroup>
#include <QToolButton>

#include <cmath>

namespace {

// The return after the switch covers any value outside the listed enumerators.
QColor stateColor(SessionState state) {
    switch (state) {
    case SessionState::generating: return Theme::green();
    case SessionState::thinking: return Theme::yellow();
    case SessionState::userInput: return Theme::accent();
    case SessionState::idle: return Theme::cyan();
    case SessionState::needsAttention: return Theme::red();
    case SessionState::exited: return Theme::text3();
    }
    return Theme::text3();
}

// A small disc in a state colour, for menu items.
QIcon stateIcon(const QColor& color) {
    // The pixmap is drawn at twice the logical size with a pixel ratio of 2, so the 12×12 icon
    // stays sharp on high-density screens. The 3.5-radius disc centred at (6,6) leaves a
    // transparent margin around it.
    QPixmap pixmap(QSize(12, 12) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(6, 6), 3.5, 3.5);
    return QIcon(pixmap);
}

// Alpha is written as a 0–1 fraction with three decimals, so opaque red becomes
// "rgba(255,0,0,1.000)". Style sheets and the tab title's rich text both use this string.
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// One run of the tab title in the monospaced interface font.
QString span(const QString& text, double px, int weight, const QColor& color) {
    // Spaces become &nbsp; after escaping so that trailing spaces, such as the one after "●",
    // survive rich-text whitespace collapsing and keep the width that VRNXSessionTab measured for
    // them.
    return QStringLiteral("<span style=\"font-family:'%1'; font-size:%2px; font-weight:%3; color:%4;\">%5</span>")
        .arg(vrnxMonoFont(px).family())
        .arg(px)
        .arg(weight)
        .arg(cssColor(color), text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;")));
}

// The content area: shows one view, a terminal with its 10-point inset, anything else filling it.
class ContentArea : public QWidget {
public:
    // The opaque Theme::bg fill is what shows in the inset margin around a terminal.
    explicit ContentArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("terminalContainer"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::bg());
        setPalette(pal);
    }

    QWidget* current() const { return current_; }

    // Shows `view` alone; every other child is hidden but kept (terminals belong to their sessions).
    void show(QWidget* view, int inset) {
        // Only direct children are hidden, and they keep this widget as their parent, so a later
        // show() of the same view needs no reparenting.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != view) child->hide();
        }
        current_ = view;
        inset_ = inset;
        // Views created without a parent, such as a fresh terminal view from attachTerminalView,
        // are adopted here.
        if (view->parentWidget() != this) view->setParent(this);
        // The geometry is set before show() so the view first appears at its final size.
        place();
        view->show();
    }

    // All three conditions must hold. showContent uses this to skip re-showing a view that is
    // already on screen.
    bool isShowing(QWidget* view) const { return view && current_ == view && view->parentWidget() == this && !view->isHidden(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        // The inset applies on all four sides: with an inset of 10, a 400×300 area places the view
        // at (10,10) with size 380×280.
        if (current_) current_->setGeometry(rect().adjusted(inset_, inset_, -inset_, -inset_));
    }
    // QPointer makes current_ null if the shown view is deleted elsewhere, so place() then does
    // nothing.
    QPointer<QWidget> current_;
    int inset_ = 0;
};

// The tab bar's strip with its bottom rule.
class TabBarView : public QWidget {
public:
    explicit TabBarView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("tabBar")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::surface1());
        // The bottom rule is the last one-pixel row of the strip.
        p.fillRect(QRect(0, height() - 1, width(), 1), Theme::surface3());
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

VRNXGroupChip::VRNXGroupChip(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
    setObjectName(QStringLiteral("groupChip"));
    setFont(vrnxMonoFont(9, QFont::Medium));
    // sizeHint measures with font(), so the font must be set before the size is fixed.
    setFixedSize(sizeHint());
    setToolTip(text);
}

QSize VRNXGroupChip::sizeHint() const {
    // The width is a 6-point gap, the 2-point bar, a 4-point gap, the text, and 4 trailing points.
    // The height matches VRNXSessionTab::kHeight so chips line up with tabs in the strip.
    return {6 + 2 + 4 + QFontMetrics(font()).horizontalAdvance(text_) + 4, VRNXSessionTab::kHeight};
}

void VRNXGroupChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // The 2×12 bar is vertically centred at x = 6.
    bar.addRoundedRect(QRectF(6, (height() - 12) / 2.0, 2, 12), 1, 1);
    p.fillPath(bar, color_);
    p.setPen(color_);
    p.setFont(font());
    // The text starts at 12, which is 6 + 2 + 4, right after the bar and its gap.
    p.drawText(QRect(12, 0, width() - 12, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// ---------------------------------------------------------------------------------------------

VRNXTabDot::VRNXTabDot(const QColor& color, Style style, QWidget* parent)
    : QWidget(parent), color_(color), style_(style) {
    setObjectName(QStringLiteral("tabDot"));
    // Mouse events pass through the dot to the widgets beneath it, so a click on the dot still
    // reaches the tab.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Room for the glow around the dot.
    setFixedSize(kDiameter + 2 * kGlow, kDiameter + 2 * kGlow);
    // Only the pulsing style gets an animation; the other styles leave pulse_ unset.
    if (style != Style::pulsing) return;

    auto* pulse = new QSequentialAnimationGroup(this);
    pulse->setObjectName(QStringLiteral("tabDotPulse"));
    // The two 1400 ms steps fade the property named "opacity" from 0.3 up to 1.0 and back, giving
    // a 2.8-second cycle. A loop count of -1 repeats it indefinitely.
    for (auto [from, to] : {std::pair{0.3, 1.0}, std::pair{1.0, 0.3}}) {
        auto* step = new QPropertyAnimation(this, "opacity", pulse);
        step->setStartValue(from);
        step->setEndValue(to);
        step->setDuration(1400);
        step->setEasingCurve(QEasingCurve::InOutSine);
        pulse->addAnimation(step);
    }
    pulse->setLoopCount(-1);
    pulse->start();
    pulse_ = pulse;
}

bool VRNXTabDot::isPulsing() const {
    auto* group = static_cast<QSequentialAnimationGroup*>(pulse_);
    // Returns true only while the group exists, is running, and loops indefinitely. Ring and
    // steady dots have no group.
    return group && group->state() == QAbstractAnimation::Running && group->loopCount() == -1;
}

void VRNXTabDot::setOpacity(qreal opacity) {
    // The stored opacity applies to everything paintEvent draws, including the glow.
    opacity_ = opacity;
    update();
}

void VRNXTabDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity_);
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (style_ == Style::ring) {
        // The radius is reduced by half the 1.2-point pen width, so the outer edge of the stroke
        // stays inside kDiameter.
        p.setPen(QPen(color_, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, kDiameter / 2.0 - 0.6, kDiameter / 2.0 - 0.6);
        return;
    }
    p.setPen(Qt::NoPen);
    if (style_ == Style::pulsing) {
        // The glow: the colour at 0.7 fading out 4 points beyond the dot's edge.
        QRadialGradient glow(centre, kDiameter / 2.0 + kGlow);
        QColor inner = color_;
        inner.setAlphaF(0.7f);
        QColor outer = color_;
        outer.setAlphaF(0);
        glow.setColorAt(0, inner);
        // This stop, multiplied by the gradient radius kDiameter/2 + kGlow, is exactly
        // kDiameter/2. The colour therefore stays at 0.7 alpha under the dot and fades only across
        // the glow band; with a diameter of 8 and a glow of 4, the stop is 8/16 = 0.5 of radius 8,
        // which is 4.
        glow.setColorAt(qreal(kDiameter) / (kDiameter + 2 * kGlow), inner);
        glow.setColorAt(1, outer);
        p.setBrush(glow);
        p.drawEllipse(centre, kDiameter / 2.0 + kGlow, kDiameter / 2.0 + kGlow);
    }
    // The solid dot is painted last, on top of the glow.
    p.setBrush(color_);
    p.drawEllipse(centre, kDiameter / 2.0, kDiameter / 2.0);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr int kTitleMargin = 6;  // from the title's left edge to the agent dot
constexpr int kCloseRoom = 16;   // the close button, overlapping the title by 2, 2 from the right
}  // namespace

VRNXSessionTab::VRNXSessionTab(const Spec& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sessionTab"));
    setCursor(Qt::ArrowCursor);

    const bool exited = model.state == SessionState::exited;
    // The state shows on every tab that has one worth seeing: pulsing where it calls for the
    // user, steady on the active tab, and an ended agent's tab looks ended wherever it is.
    std::optional<VRNXTabDot::Style> dotStyle;
    // The order sets precedence. An exited session shows a ring even if it is alerting. An
    // alerting tab pulses. Otherwise only an active tab that is not idle gets a steady dot, and
    // without a dot titleLeft_ keeps its initial value.
    if (exited) dotStyle = VRNXTabDot::Style::ring;
    else if (model.alerting) dotStyle = VRNXTabDot::Style::pulsing;
    else if (model.active && model.state != SessionState::idle) dotStyle = VRNXTabDot::Style::steady;
    if (dotStyle) {
        dot_ = new VRNXTabDot(stateColor(model.state), *dotStyle, this);
        // The dot 4 from the left, the title 2 right of it.
        dot_->move(4 - VRNXTabDot::kGlow, (kHeight - dot_->height()) / 2);
        titleLeft_ = 4 + VRNXTabDot::kDiameter + 2;
    }

    // The title colour follows the same precedence as the dot.
    titleColor_ = exited            ? Theme::text3()
                  : model.alerting  ? stateColor(model.state)
                  : model.active    ? Theme::text1()
                                    : Theme::text3();

    // These fonts and strings must match the first spans in titleHtml. Otherwise elision in
    // applyWidth would reserve the wrong amount of room before the name.
    prefixWidth_ = kTitleMargin + QFontMetrics(vrnxMonoFont(8)).horizontalAdvance(QStringLiteral("● "));
    if (model.isOrchestrator) prefixWidth_ += QFontMetrics(vrnxMonoFont(10)).horizontalAdvance(QStringLiteral("👑 "));
    const QFontMetrics nameMetrics(vrnxMonoFont(11, model.active ? QFont::Medium : QFont::Normal));
    // A long name is elided even with room to spare; the tooltip carries the whole of it.
    fullName_ = nameMetrics.elidedText(model.name, Qt::ElideRight, kMaxNameWidth);
    // The trailing space is measured because titleHtml appends one to the name.
    naturalWidth_ = titleLeft_ + prefixWidth_ + nameMetrics.horizontalAdvance(fullName_ + QLatin1Char(' ')) + kCloseRoom;
    const QString shortest = QString(kMinimumNameLetters, QLatin1Char('M')) + QStringLiteral("… ");
    // The minimum leaves room for kMinimumNameLetters wide letters, an ellipsis and a space.
    // Taking the smaller value with naturalWidth_ keeps a short name's minimum from exceeding its
    // natural width.
    minimumWidth_ = std::min(naturalWidth_, titleLeft_ + prefixWidth_ + nameMetrics.horizontalAdvance(shortest) + kCloseRoom);

    // The title spans the tab up to the close button, so a click anywhere on the tab selects it.
    title_ = new QToolButton(this);
    title_->setObjectName(QStringLiteral("tabTitle"));
    title_->setAutoRaise(true);
    title_->setFocusPolicy(Qt::NoFocus);
    title_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    // The label sits inside the button and ignores the mouse, so every click lands on the button.
    titleText_ = new QLabel(title_);
    titleText_->setObjectName(QStringLiteral("tabTitleText"));
    titleText_->setTextFormat(Qt::RichText);
    titleText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleText_->setContentsMargins(kTitleMargin, 0, 0, 0);
    title_->setAccessibleName(model.name);
    QString tip = model.name;
    // The tooltip reads "name — branch" when the branch is non-empty. An exited session adds a
    // second line with the agent's name and exit code, or "The agent" when the name is empty.
    if (model.branch && !model.branch->isEmpty()) tip += QStringLiteral(" — ") + *model.branch;
    if (exited) {
        const QString agent = model.agentName.isEmpty() ? QStringLiteral("The agent") : model.agentName;
        tip += QLatin1Char('\n') + agent +
               (model.exitCode ? QStringLiteral(" exited (code %1)").arg(*model.exitCode) : QStringLiteral(" exited"));
    }
    title_->setToolTip(tip);
    // Watches the title button so a double-click can rename the session.
    title_->installEventFilter(this);
    // The index is the session's position when this tab was built. Tabs are rebuilt whenever the
    // session list notification arrives.
    connect(title_, &QToolButton::clicked, this, [this] { emit selectRequested(model_.index); });

    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("tabClose"));
    close_->setText(QStringLiteral("×"));
    close_->setFont(vrnxMonoFont(10));
    close_->setAutoRaise(true);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setToolTip(QStringLiteral("Close"));
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }"
                                         "QToolButton:hover { color: %2; }")
                              .arg(cssColor(Theme::text3()), cssColor(Theme::text1())));
    // Tabs marked not closable have no close button, but their title still spans up to kCloseRoom.
    close_->setVisible(model.closable);
    connect(close_, &QToolButton::clicked, this, [this] { emit closeRequested(model_.index); });

    // Tabs start at their natural width; layoutTabs may later shrink them.
    applyWidth(naturalWidth_);
}

QString VRNXSessionTab::titleHtml(const QString& shownName) const {
    // The agent dot falls back to text3 when the agent colour is invalid. The crown appears only
    // for orchestrators, and the name is bold (500) only on the active tab.
    QString html = span(QStringLiteral("● "), 8, 400, model_.agentColor.isValid() ? model_.agentColor : Theme::text3());
    if (model_.isOrchestrator) html += span(QStringLiteral("👑 "), 10, 400, Theme::text1());
    return html + span(shownName + QLatin1Char(' '), 11, model_.active ? 500 : 400, titleColor_);
}

void VRNXSessionTab::applyWidth(int width) {
    // The width is clamped between the tab's minimum and natural widths, whatever the strip asked
    // for.
    width = std::clamp(width, minimumTabWidth(), naturalWidth_);
    const int titleWidth = width - titleLeft_ - kCloseRoom;
    const QFontMetrics nameMetrics(vrnxMonoFont(11, model_.active ? QFont::Medium : QFont::Normal));
    // One point of slack: the ellipsis may come from a fallback font and measure a hair wider.
    const int nameRoom = titleWidth - prefixWidth_ - nameMetrics.horizontalAdvance(QLatin1Char(' ')) + 1;
    const QString shown =
        width >= naturalWidth_ ? fullName_ : nameMetrics.elidedText(model_.name, Qt::ElideRight, std::max(0, nameRoom));
    // Rich text is set only when the shown name changes, or on the first call, so repeated layout
    // passes do not re-render the label.
    if (shown != shownName_ || titleText_->text().isEmpty()) {
        shownName_ = shown;
        titleText_->setText(titleHtml(shown));
    }
    titleText_->adjustSize();
    // The label is capped at the title width so it never runs under the close button.
    titleText_->setGeometry(titleLeft_, (kHeight - titleText_->height()) / 2,
                            std::min(titleText_->width(), std::max(0, titleWidth)), titleText_->height());
    // The title button starts at x = 0, covering the dot area too, so clicks there select the tab.
    title_->setGeometry(0, 0, titleLeft_ + titleWidth, kHeight);
    // The button starts 2 points before the title's end and is 16 wide, so it overlaps the title
    // by 2 and ends 2 points before the tab's right edge.
    close_->setGeometry(titleLeft_ + titleWidth - 2, (kHeight - 16) / 2, 16, 16);
    setFixedSize(width, kHeight);
}

bool VRNXSessionTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title_ && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit renameRequested(model_.index);
        // Every double-click on the title is swallowed, so the button never handles the second
        // press; only the left button asks for a rename.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VRNXSessionTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (model_.active) {
        QPainterPath shape;
        // The half-pixel inset keeps the one-pixel border crisp and inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(shape, Theme::surface2());
        QColor border = Theme::accent();
        border.setAlphaF(0.5f);
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
    if (model_.branch) {
        QPainterPath stripe;
        // The branch stripe is 2 high, sits 1 above the bottom and is inset 6 on each side. It is
        // drawn whenever a branch value is present, and its colour comes from the branch text.
        stripe.addRoundedRect(QRectF(6, height() - 1 - 2, width() - 12, 2), 1, 1);
        p.fillPath(stripe, Theme::branchColor(*model_.branch));
    }
}

// ---------------------------------------------------------------------------------------------

VRNXTerminalPane::VRNXTerminalPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("terminalPane"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    // Both buttons and the stack are children of the tab bar; layoutTabs positions them.
    tabBar_ = new TabBarView(this);
    // The strip clips its tabs; they are placed by hand so that they shrink and scroll.
    tabStack_ = new QWidget(tabBar_);
    tabStack_->setObjectName(QStringLiteral("tabStack"));
    // The filter turns wheel events over the strip into sideways scrolling.
    tabStack_->installEventFilter(this);

    addButton_ = new QToolButton(tabBar_);
    addButton_->setObjectName(QStringLiteral("addTabButton"));
    addButton_->setText(QStringLiteral("+"));
    addButton_->setFont(vrnxMonoFont(14, QFont::Medium));
    addButton_->setAutoRaise(true);
    addButton_->setFocusPolicy(Qt::NoFocus);
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setToolTip(QStringLiteral("New tab"));
    addButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }"
                                             "QToolButton:hover { color: %2; }")
                                  .arg(cssColor(Theme::text3()), cssColor(Theme::text1())));
    addButton_->setFixedSize(24, 24);
    connect(addButton_, &QToolButton::clicked, this, &VRNXTerminalPane::popupAddMenu);

    overflowButton_ = new QToolButton(tabBar_);
    overflowButton_->setObjectName(QStringLiteral("tabOverflowButton"));
    overflowButton_->setIcon(SymbolIcons::icon(QStringLiteral("chevron.down"), Theme::text3()));
    overflowButton_->setIconSize(QSize(12, 12));
    overflowButton_->setAutoRaise(true);
    overflowButton_->setFocusPolicy(Qt::NoFocus);
    overflowButton_->setCursor(Qt::PointingHandCursor);
    overflowButton_->setToolTip(QStringLiteral("All tabs"));
    overflowButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                  "QToolButton:hover { background: %1; border-radius: 4px; }")
                                       .arg(cssColor(Theme::surface2())));
    overflowButton_->setFixedSize(20, 24);
    // The overflow button stays hidden until layoutTabs finds that the tabs do not fit.
    overflowButton_->hide();
    connect(overflowButton_, &QToolButton::clicked, this, [this] {
        QMenu* menu = buildOverflowMenu(this);
        // A fresh menu is built on each click and deleted when it closes, so it always reflects
        // the current sessions.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(overflowButton_->mapToGlobal(QPoint(0, overflowButton_->height() + 4)));
    });

    terminalContainer_ = new ContentArea(this);
    fileTabs_ = new VRNXFileTabs(terminalContainer_);
    // Opening, closing or selecting a file rebuilds the tabs, which changes the signature through
    // tabFiles and selectedFile.
    fileTabs_->onChanged = [this] { rebuildTabs(); };

    auto handler = [this](const Notification& n) {
        // Only this window's manager, or a notification from no manager at all.
        if (n.object && qobject_cast<SessionManager*>(n.object.data()) && n.object.data() != manager()) return;
        rebuildTabs();
    };
    // All three notifications share one handler; rebuildTabs drops calls that would produce the
    // same tabs.
    for (const char* name : {kSessionListDidChange, kSessionStateDidChange, kActiveSessionDidChange}) {
        NotificationCenter::shared().observe(name, this, handler);
    }
}

VRNXTerminalPane::~VRNXTerminalPane() = default;

SessionManager* VRNXTerminalPane::manager() const {
    // The window controller's manager is preferred; SessionManager::current() is the fallback, for
    // example before the pane is in a controlled window.
    if (VRNXWindowController* controller = VRNXWindowController::forWindow(window())) {
        if (SessionManager* own = controller->sessionManager()) return own;
    }
    return SessionManager::current();
}

QList<VRNXSessionTab*> VRNXTerminalPane::sessionTabs() const {
    QList<VRNXSessionTab*> tabs;
    // tabViews_ holds chips, session tabs and file tabs in strip order; these two helpers pick out
    // one kind.
    for (QWidget* view : tabViews_) {
        if (auto* tab = qobject_cast<VRNXSessionTab*>(view)) tabs << tab;
    }
    return tabs;
}

QList<VRNXGroupChip*> VRNXTerminalPane::groupChips() const {
    QList<VRNXGroupChip*> chips;
    for (QWidget* view : tabViews_) {
        if (auto* chip = qobject_cast<VRNXGroupChip*>(view)) chips << chip;
    }
    return chips;
}

void VRNXTerminalPane::setTabStackLeading(int inset) {
    // Changing either inset lays the bar out again immediately.
    tabStackLeading_ = inset;
    layoutTabBar();
}

void VRNXTerminalPane::setAddButtonTrailing(int inset) {
    addButtonTrailing_ = inset;
    layoutTabBar();
}

void VRNXTerminalPane::resizeEvent(QResizeEvent*) {
    // The tab bar has a fixed height at the top, and the content area takes the rest, never less
    // than zero high.
    tabBar_->setGeometry(0, 0, width(), kTabBarHeight);
    terminalContainer_->setGeometry(0, kTabBarHeight, width(), std::max(0, height() - kTabBarHeight));
    layoutTabBar();
}

// Ordinary relayouts keep the active tab in view; only wheel scrolling passes false.
void VRNXTerminalPane::layoutTabBar() { layoutTabs(true); }

// Returns a position in tabViews_, which counts chips and file tabs, not a session index. It is -1
// when no session tab is active, for example while a file is selected.
int VRNXTerminalPane::activeTabViewIndex() const {
    for (int i = 0; i < tabViews_.size(); ++i) {
        if (auto* tab = qobject_cast<VRNXSessionTab*>(tabViews_[i]); tab && tab->model().active) return i;
    }
    return -1;
}

void VRNXTerminalPane::layoutTabs(bool keepActive) {
    // The add button is right-aligned, addButtonTrailing_ in from the bar's right edge.
    const int addX = tabBar_->width() - addButtonTrailing_ - addButton_->width();
    addButton_->move(addX, (kTabBarHeight - addButton_->height()) / 2);

    QList<TabBarLogic::StripItem> items;
    items.reserve(tabViews_.size());
    for (QWidget* view : tabViews_) {
        // Session tabs may shrink from their natural width to their minimum. Chips and file tabs
        // are fixed at their current width.
        if (auto* tab = qobject_cast<VRNXSessionTab*>(view)) items << TabBarLogic::StripItem{tab->naturalWidth(), tab->minimumTabWidth()};
        else items << TabBarLogic::StripItem{view->width(), view->width()};
    }
    // The stack keeps 4 clear of the add button, and of the overflow button while the tabs do
    // not fit even at their minimum width.
    // The active tab in view, with its group's chip when it is the group's first.
    const int keep = keepActive ? activeTabViewIndex() : -1;
    // When the view just before the active tab is a chip, the range to keep visible starts at that
    // chip.
    const int keepFrom = keep > 0 && qobject_cast<VRNXGroupChip*>(tabViews_[keep - 1]) ? keep - 1 : keep;
    // The first pass reserves room only for the add button, with a 4-point gap.
    int stackWidth = std::max(0, addX - 4 - tabStackLeading_);
    TabBarLogic::StripGeometry g = TabBarLogic::layoutStrip(items, stackWidth, keepFrom, keep, stripOffset_);
    // If the tabs overflow, the overflow button is placed just left of the add button, and the
    // strip is laid out again in the narrower width.
    if (g.overflows) {
        const int overflowX = addX - overflowButton_->width();
        overflowButton_->move(overflowX, (kTabBarHeight - overflowButton_->height()) / 2);
        stackWidth = std::max(0, overflowX - 4 - tabStackLeading_);
        g = TabBarLogic::layoutStrip(items, stackWidth, keepFrom, keep, stripOffset_);
    }
    overflowButton_->setVisible(g.overflows);
    // layoutStrip returns the offset it actually used; storing it carries the scroll position into
    // later layouts.
    stripOffset_ = g.offset;
    // The stack is vertically centred in the bar and clips any tab that lies outside its width.
    tabStack_->setGeometry(tabStackLeading_, (kTabBarHeight - VRNXSessionTab::kHeight) / 2, stackWidth,
                           VRNXSessionTab::kHeight);
    for (int i = 0; i < tabViews_.size(); ++i) {
        QWidget* view = tabViews_[i];
        if (auto* tab = qobject_cast<VRNXSessionTab*>(view)) tab->applyWidth(g.widths[i]);
        // Each view is placed relative to the strip's scroll offset.
        view->move(g.x[i] - g.offset, 0);
    }
}

void VRNXTerminalPane::scrollTabStrip(int delta) {
    stripOffset_ += delta;
    // keepActive is false here so the layout does not pull the strip back to the active tab after
    // the user scrolls.
    layoutTabs(false);
}

bool VRNXTerminalPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tabStack_ && event->type() == QEvent::Wheel) {
        // Either wheel direction scrolls the strip sideways: one notch moves about one tab.
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        // The dominant axis decides, so a vertical wheel also scrolls the strip.
        const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // A notch is 120 units, giving 80 pixels. The sign is flipped, so one notch down (y =
        // -120) moves the strip 80 pixels toward later tabs.
        if (steps != 0) scrollTabStrip(-steps * 80 / 120);
        // Wheel events over the strip are always consumed, including zero-delta ones.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VRNXTerminalPane::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Being made the key view hands the focus to the active terminal.
    SessionManager* m = manager();
    // Focus passes to the terminal only when an active session exists and already has a view.
    if (SessionRef s = m ? m->activeSession() : nullptr; s && s->terminalView) s->terminalView->setFocus();
}

// ---------------------------------------------------------------------------------------------

QList<TabBarLogic::TabSession> VRNXTerminalPane::tabSessions() const {
    QList<TabBarLogic::TabSession> list;
    SessionManager* m = manager();
    if (!m) return list;
    for (const SessionRef& s : m->sessions) {
        // TabBarLogic works on this plain snapshot of the manager's sessions, in list order.
        list << TabBarLogic::TabSession{s->id, s->name, s->state, s->isOrchestrator, s->branch, s->worktreePath};
    }
    return list;
}

QList<TabBarLogic::TabFile> VRNXTerminalPane::tabFiles() const {
    return fileTabs_->tabFiles();
}

QString VRNXTerminalPane::tabsSignature() const {
    SessionManager* m = manager();
    // The signature covers the active index, the selected file, the sessions and the open files. A
    // change in any of these forces a rebuild.
    return TabBarLogic::tabsSignature(m ? m->activeSessionIndex : -1, fileTabs_->selectedFile(), tabSessions(), tabFiles());
}

void VRNXTerminalPane::rebuildTabs() {
    const QString signature = tabsSignature();
    // Unchanged tabs are left alone, which keeps their widgets, dots and pulses running across
    // repeated notifications.
    if (lastTabsSignature_ && *lastTabsSignature_ == signature) {
        // The project folder is not part of the signature; the quick start still follows it.
        if (quickStart_ && quickStart_->isVisibleTo(this)) quickStart_->titleLabel()->setText(quickStartTitle());
        return;
    }
    lastTabsSignature_ = signature;
    // rebuildCount_ counts only rebuilds that actually happened.
    ++rebuildCount_;

    // A tab may be asking for this rebuild from its own click handler: take it out now, delete later.
    for (QWidget* view : tabViews_) {
        // Hiding takes the view out of the strip at once; deleteLater lets a handler still running
        // on that view return first.
        view->hide();
        view->deleteLater();
    }
    tabViews_.clear();

    SessionManager* m = manager();
    const QList<TabBarLogic::TabSession> sessions = tabSessions();
    // The grouped order lists session indices; a chip is keyed to the index of the first tab in
    // its group.
    const TabBarLogic::GroupedOrder grouped = TabBarLogic::groupedTabOrder(sessions, m ? m->projectDir : std::nullopt);
    for (int index : grouped.order) {
        if (auto chip = grouped.chips.find(index); chip != grouped.chips.end()) {
            auto* view = new VRNXGroupChip(chip->label, chip->color, tabStack_);
            view->show();
            tabViews_ << view;
        }
        // The order comes from tabSessions(), which is empty without a manager, so m is non-null
        // inside this loop.
        const SessionRef& session = m->sessions[index];
        VRNXSessionTab::Spec model;
        model.index = index;
        model.name = session->name;
        model.state = session->state;
        model.isOrchestrator = session->isOrchestrator;
        model.branch = session->branch;
        model.agentColor = session->agent ? Theme::agentColor(session->agent->id()) : Theme::text3();
        model.agentName = session->agent ? session->agent->displayName() : QString();
        model.exitCode = session->exitCode;
        // A session tab counts as active only while no file tab is selected.
        model.active = !fileTabs_->selectedFile() && index == m->activeSessionIndex;
        // Only inactive tabs alert, and only when their session waits for user input or needs
        // attention.
        model.alerting = !model.active && (session->state == SessionState::userInput ||
                                         session->state == SessionState::needsAttention);
        // With a single session, its tab shows no close button.
        model.closable = m->sessions.size() >= 2;
        auto* tab = new VRNXSessionTab(model, tabStack_);
        connect(tab, &VRNXSessionTab::selectRequested, this, &VRNXTerminalPane::switchToSession);
        connect(tab, &VRNXSessionTab::renameRequested, this, &VRNXTerminalPane::promptRenameSession);
        connect(tab, &VRNXSessionTab::closeRequested, this, [this](int i) {
            // The manager is looked up again at click time rather than captured.
            if (SessionManager* mm = manager()) mm->closeSession(i);
        });
        tab->show();
        tabViews_ << tab;
    }
    // File tabs always come after all session tabs.
    for (const QString& path : fileTabs_->openFiles()) {
        VRNXFileTab* tab = fileTabs_->makeTab(path, tabStack_);
        tab->show();
        tabViews_ << tab;
    }
    layoutTabs(true);
    // showContent runs after layout so the content matches the tabs just built.
    showContent();
}

void VRNXTerminalPane::ensureQuickStart() {
    // The quick start is created once, on first need, and then reused.
    if (quickStart_) return;
    quickStart_ = new VRNXProjectQuickStart(terminalContainer_);
    quickStart_->hide();
    // The callbacks check the QPointer so they do nothing if the pane has been destroyed.
    QPointer<VRNXTerminalPane> self(this);
    quickStart_->onStartOrchestrator = [self] {
        if (self) self->newOrchestratorSession();
    };
    quickStart_->onStartAgent = [self](const QString& agentID) {
        if (self) self->newSessionForAgent(agentID);
    };
    quickStart_->onOpenTerminal = [self] {
        if (self) self->openTerminalTab();
    };
    quickStart_->onWhatsNew = [] { VRNXWhatsNewWindow::openFromLink(); };
}

AgentTerminalView* VRNXTerminalPane::attachTerminalView(Session& session) {
    // A session keeps its view once created, so its scrollback and state survive tab switches.
    if (session.terminalView) return session.terminalView;
    // The view starts without a parent; ContentArea adopts it on first show.
    auto* view = new AgentTerminalView(session.terminal()->surface());
    // A frame of its own until a window shows it: the child starts at that size.
    view->resize(800, 600);
    TerminalAppearance::apply(view, TerminalThemes::current(),
                              Theme::terminalFont(AppSettings::terminalFontSize(
                                  session.manager ? session.manager->terminalFontDelta : 0)));
    // Only the shell agent's view gets the key monitor.
    if (session.agent && session.agent->id() == QLatin1String("shell")) view->installKeyMonitor();
    const auto traceLabel = [](const Session& s) {
        // Orchestrator labels carry a crown prefix, matching the tab title.
        return (s.isOrchestrator ? QStringLiteral("\U0001F451 ") : QString()) + s.name;
    };
    view->inputTraceLabel = traceLabel(session);
    // Renames reach the label through the list notification.
    QPointer<Session> weak(&session);
    // The observer is registered against the view. The QPointer skips the update once the session
    // is gone.
    NotificationCenter::shared().observe(kSessionListDidChange, view, [view, weak, traceLabel](const Notification&) {
        if (weak) view->inputTraceLabel = traceLabel(*weak);
    });
    session.terminalView = view;
    return view;
}

void VRNXTerminalPane::showContent() {
    auto* area = static_cast<ContentArea*>(terminalContainer_);
    // The precedence is the selected file's editor, then the active session's terminal, then the
    // quick start.
    if (VRNXFileEditor* editor = fileTabs_->selectedEditor()) {
        if (area->isShowing(editor)) return;
        area->show(editor, 0);
        // The focus proxy lets focus given to the pane reach the content being shown.
        setFocusProxy(editor->textView());
        editor->textView()->setFocus(Qt::OtherFocusReason);
        return;
    }
    SessionManager* m = manager();
    SessionRef active = m ? m->activeSession() : nullptr;
    if (active) {
        AgentTerminalView* view = attachTerminalView(*active);
        // Never re-added once shown: it keeps its focus and scroll position.
        if (area->isShowing(view)) return;
        area->show(view, kTerminalInset);
        setFocusProxy(view);
        view->setFocus(Qt::OtherFocusReason);
        return;
    }
    ensureQuickStart();
    // The quick start takes no keyboard focus from the pane.
    setFocusProxy(nullptr);
    area->show(quickStart_, 0);
    quickStart_->titleLabel()->setText(quickStartTitle());
}

QString VRNXTerminalPane::quickStartTitle() const {
    SessionManager* m = manager();
    // "PROJECT" is used when there is no manager, no project folder, or an empty one.
    if (!m || !m->projectDir || m->projectDir->isEmpty()) return QStringLiteral("PROJECT");
    // cleanPath removes a trailing slash, so "/work/app/" gives "APP". When the folder name is
    // empty, as for "/", the whole path is upper-cased instead.
    const QString name = QFileInfo(QDir::cleanPath(*m->projectDir)).fileName();
    return (name.isEmpty() ? *m->projectDir : name).toUpper();
}

// ---------------------------------------------------------------------------------------------

void VRNXTerminalPane::switchToSession(int index) {
    SessionManager* m = manager();
    // Out-of-range indices are ignored. Clearing the selected file first matters, because a
    // session tab can only be active while no file is selected.
    if (!m || index < 0 || index >= m->sessions.size()) return;
    fileTabs_->clearSelectedFile();
    m->activeSessionIndex = index;
    // The post reaches the pane's own observer, which rebuilds the tabs and shows the terminal.
    NotificationCenter::shared().post(kActiveSessionDidChange, m);
}

void VRNXTerminalPane::switchToTabPosition(int position) {
    SessionManager* m = manager();
    if (!m) return;
    // The position follows the grouped strip order, not the list order; switchToSession drops any
    // index outside the list.
    switchToSession(TabBarLogic::sessionAtPosition(tabSessions(), m->projectDir, position));
}

void VRNXTerminalPane::closeActiveTab() {
    // While a file is selected, closing acts on that file and leaves the active session alone.
    if (const std::optional<QString>& file = fileTabs_->selectedFile()) {
        fileTabs_->requestCloseFile(*file);
        return;
    }
    SessionManager* m = manager();
    if (!m) return;
    const int index = m->activeSessionIndex;
    if (index >= 0 && index < m->sessions.size()) m->closeSession(index);
}

void VRNXTerminalPane::promptRenameSession(int index) {
    SessionManager* m = manager();
    if (!m || index < 0 || index >= m->sessions.size()) return;
    // Holding the SessionRef keeps the session alive while the dialog is set up.
    const SessionRef session = m->sessions[index];
    auto* field = new QLineEdit(session->name);
    field->setObjectName(QStringLiteral("renameField"));
    field->setMaxLength(int(Session::kMaxNameLength));
    field->setFixedSize(200, 24);
    field->selectAll();
    // Long names are elided in the middle to 300 points so the prompt keeps both ends.
    auto* alert = new AlertDialog(window(), QStringLiteral("Rename Session"),
                                  QStringLiteral("Enter a new name for \"%1\":")
                                      .arg(QFontMetrics(vrnxMonoFont(12)).elidedText(session->name, Qt::ElideMiddle, 300)),
                                  {QStringLiteral("Rename"), QStringLiteral("Cancel")});
    alert->setAccessoryView(field);
    alert->setInitialFocus(field);
    QPointer<SessionManager> weakManager(m);
    const QUuid id = session->id;
    // Button 0 is "Rename". The session is found by id, so the rename still reaches it if indices
    // change while the dialog is open. A name that is empty after trimming is ignored.
    alert->onFinish = [weakManager, id, field](int button) {
        if (button != 0 || !weakManager) return;
        const QString name = field->text().trimmed();
        if (!name.isEmpty()) weakManager->renameSession(id, name);
    };
    alert->present();
}

void VRNXTerminalPane::newOrchestratorSession() {
    SessionManager* m = manager();
    if (!m) return;
    // Each creator clears the file selection so the new, activated session's terminal is shown.
    fileTabs_->clearSelectedFile();
    SessionManager::CreateOptions options;
    options.name = QStringLiteral("orchestrator");
    options.agent = AgentRegistry::provider(QStringLiteral("claude"));
    options.orchestrator = true;
    options.activate = true;
    m->createSession(options);
}

void VRNXTerminalPane::openTerminalTab() {
    SessionManager* m = manager();
    if (!m) return;
    fileTabs_->clearSelectedFile();
    // One shell provider is created on first use and shared by every terminal tab.
    static const AgentProviderRef shell = std::make_shared<ShellProvider>();
    SessionManager::CreateOptions options;
    options.name = QStringLiteral("terminal");
    options.agent = shell;
    options.activate = true;
    m->createSession(options);
}

void VRNXTerminalPane::newSessionForAgent(const QString& agentID) {
    SessionManager* m = manager();
    if (!m) return;
    fileTabs_->clearSelectedFile();
    SessionManager::CreateOptions options;
    // An empty agent ID falls back to the registry's default provider.
    options.agent = agentID.isEmpty() ? AgentRegistry::defaultProvider() : AgentRegistry::provider(agentID);
    options.activate = true;
    m->createSession(options);
}

// ---------------------------------------------------------------------------------------------

void VRNXTerminalPane::zoomActiveContent(double step) {
    // With a file selected, zoom changes the editor's font instead of the terminals'.
    if (fileTabs_->selectedFile()) {
        fileTabs_->zoom(step);
        return;
    }
    SessionManager* m = manager();
    // The step is added to the manager's current delta, or to 0 without a manager.
    applyTerminalFontDelta((m ? m->terminalFontDelta : 0) + step);
}

void VRNXTerminalPane::resetZoom() {
    if (fileTabs_->selectedFile()) {
        fileTabs_->resetZoom();
        return;
    }
    applyTerminalFontDelta(0);
}

void VRNXTerminalPane::applyTerminalFontDelta(double delta) {
    SessionManager* m = manager();
    if (!m) return;
    // The delta passes through AppSettings::terminalFontDelta before it is stored per manager.
    // attachTerminalView reads the stored value for views created later.
    m->terminalFontDelta = AppSettings::terminalFontDelta(delta);
    const QFont font = Theme::terminalFont(AppSettings::terminalFontSize(m->terminalFontDelta));
    for (const SessionRef& s : m->sessions) {
        // Only sessions that already have a view are updated; the rest pick up the font when their
        // view is created.
        if (s->terminalView) s->terminalView->setTerminalFont(font);
    }
}

// ---------------------------------------------------------------------------------------------

QMenu* VRNXTerminalPane::buildAddMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("addTabMenu"));
    QPointer<VRNXTerminalPane> self(this);
    for (const NewTabMenuEntry& entry : NewTabMenuEntry::entries()) {
        if (entry.kind == NewTabMenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        // The chord only labels the item; the shortcut filter handles the keys. Menus are where
        // users learn the chords, and popups hide the text after the tab unless told otherwise.
        const QString chord = KeyChords::labelFor(entry);
        // The chord follows a tab character, which QMenu shows in the shortcut column.
        QAction* action = menu->addAction(chord.isEmpty() ? entry.title : entry.title + QLatin1Char('\t') + chord);
        action->setShortcutVisibleInContextMenu(true);
        switch (entry.kind) {
        case NewTabMenuEntry::Kind::terminal:
            action->setIcon(AgentIcons::terminal());
            connect(action, &QAction::triggered, this, [self] {
                if (self) self->openTerminalTab();
            });
            break;
        case NewTabMenuEntry::Kind::orchestrator:
            action->setIcon(AgentIcons::crown());
            connect(action, &QAction::triggered, this, [self] {
                if (self) self->newOrchestratorSession();
            });
            break;
        case NewTabMenuEntry::Kind::agentSession: {
            const AgentProviderRef provider = AgentRegistry::provider(entry.agentID);
            action->setIcon(AgentIcons::icon(*provider));
            // The agent ID travels in the action's data. Non-string data gives an empty ID, which
            // selects the default provider.
            action->setData(entry.agentID);
            connect(action, &QAction::triggered, this, [self, action] {
                if (!self) return;
                const QVariant data = action->data();
                self->newSessionForAgent(data.typeId() == QMetaType::QString ? data.toString() : QString());
            });
            break;
        }
        case NewTabMenuEntry::Kind::separator: break;
        }
    }
    return menu;
}

void VRNXTerminalPane::popupAddMenu() {
    QMenu* menu = buildAddMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(addButton_->mapToGlobal(QPoint(0, addButton_->height() + 4)));
}

QMenu* VRNXTerminalPane::buildOverflowMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("tabOverflowMenu"));
    SessionManager* m = manager();
    if (!m) return menu;
    QPointer<VRNXTerminalPane> self(this);
    // The overflow menu lists sessions in the same grouped order as the strip, without chips or
    // file tabs.
    for (int index : TabBarLogic::groupedTabOrder(tabSessions(), m->projectDir).order) {
        const SessionRef& session = m->sessions[index];
        QAction* action = menu->addAction(stateIcon(stateColor(session->state)), session->name);
        action->setCheckable(true);
        // The check mark follows the same rule as the active tab: no file selected and this is the
        // active index.
        action->setChecked(!fileTabs_->selectedFile() && index == m->activeSessionIndex);
        const QUuid id = session->id;
        connect(action, &QAction::triggered, this, [self, id] {
            if (!self || !self->manager()) return;
            // The session is found by id at trigger time, so the menu item still reaches the right
            // session if the list has changed since the menu was built.
            self->switchToSession(self->manager()->indexOf(id));
        });
    }
    return menu;
}

// ---------------------------------------------------------------------------------------------
// File tabs: their state lives in VRNXFileTabs.

void VRNXTerminalPane::openFile(const QString& path) { fileTabs_->openFile(path); }
// These accessors pass through to fileTabs_; the references they return point into its state.
const QStringList& VRNXTerminalPane::openFiles() const { return fileTabs_->openFiles(); }
const std::optional<QString>& VRNXTerminalPane::selectedFile() const { return fileTabs_->selectedFile(); }
void VRNXTerminalPane::clearSelectedFile() { fileTabs_->clearSelectedFile(); }
double VRNXTerminalPane::editorFontDelta() const { return fileTabs_->editorFontDelta(); }
