#pragma once

#include "ui/TabBarLogic.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <optional>

class AgentTerminalView;
class QHBoxLayout;
class QLabel;
class Session;
class QMenu;
class QToolButton;
class SessionManager;
class VRNXFileTabs;
class VRNXProjectQuickStart;

// A worktree group's chip in the tab bar: a short coloured bar and the branch name.
class VRNXGroupChip : public QWidget {
    Q_OBJECT
public:
    VRNXGroupChip(const QString& text, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
};

// The state dot of a tab. On an alerting background tab it pulses (opacity 0.3 <-> 1.0) and
// glows in its colour; on the active tab it is steady; an ended agent's is a hollow ring.
class VRNXTabDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    enum class Style { pulsing, steady, ring };
    explicit VRNXTabDot(const QColor& color, Style style = Style::pulsing, QWidget* parent = nullptr);
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);
    QColor color() const { return color_; }
    Style style() const { return style_; }
    bool isPulsing() const;

    static constexpr int kDiameter = 6;
    static constexpr int kGlow = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    Style style_;
    qreal opacity_ = 1.0;
    QObject* pulse_ = nullptr;
};

// One session's tab: container, optional state dot, title, branch stripe and close button. It
// has a natural width (the whole name) and shrinks to a minimum, eliding the name.
class VRNXSessionTab : public QWidget {
    Q_OBJECT
public:
    struct Spec {
        int index = 0;
        QString name;
        SessionState state = SessionState::idle;
        bool isOrchestrator = false;
        std::optional<QString> branch;
        QColor agentColor;
        QString agentName;  // the provider's display name, for the exited tooltip
        std::optional<qint32> exitCode;
        bool active = false;
        bool alerting = false;
        bool closable = false;
    };
    explicit VRNXSessionTab(const Spec& model, QWidget* parent = nullptr);

    const Spec& model() const { return model_; }
    VRNXTabDot* dot() const { return dot_; }
    QToolButton* titleButton() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    // The colour the session's name is drawn in.
    QColor titleColor() const { return titleColor_; }
    // The name as it is drawn now (elided when the tab is narrower than its natural width).
    QString shownName() const { return shownName_; }

    int naturalWidth() const { return naturalWidth_; }
    // Room for the dots, the crown, the first few letters of the name and the close button.
    int minimumTabWidth() const { return minimumWidth_; }
    // Lays the tab out at `width` (clamped to minimum...natural).
    void applyWidth(int width);

    static constexpr int kHeight = 24;
    // Letters of the name a shrunk tab still shows before the ellipsis.
    static constexpr int kMinimumNameLetters = 3;
    // A long name is elided to this width; the tooltip carries the whole of it.
    static constexpr int kMaxNameWidth = 180;

signals:
    void selectRequested(int index);
    void renameRequested(int index);
    void closeRequested(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString titleHtml(const QString& shownName) const;

    Spec model_;
    VRNXTabDot* dot_ = nullptr;
    QToolButton* title_;
    QLabel* titleText_;
    QToolButton* close_;
    QColor titleColor_;
    QString shownName_;
    QString fullName_;  // the name at the tab's natural width
    int titleLeft_ = 0;
    int prefixWidth_ = 0;  // the label's margin, the agent dot and the crown
    int naturalWidth_ = 0;
    int minimumWidth_ = 0;
};

// The middle column of a project window: the tab bar (sessions grouped by worktree, the add
// button) over the content area, which shows the active session's terminal or the quick start.
// It keeps no session state; the window's SessionManager holds it.
class VRNXTerminalPane : public QWidget {
    Q_OBJECT
public:
    explicit VRNXTerminalPane(QWidget* parent = nullptr);
    ~VRNXTerminalPane() override;

    // The manager of the project window that contains the pane; SessionManager::current() while
    // the pane is in none.
    SessionManager* manager() const;

    QWidget* tabBar() const { return tabBar_; }
    QWidget* terminalContainer() const { return terminalContainer_; }
    QToolButton* addButton() const { return addButton_; }
    // Shown while the tabs do not fit: a menu of every tab.
    QToolButton* overflowButton() const { return overflowButton_; }
    QWidget* tabStack() const { return tabStack_; }
    // How far the tab strip is scrolled; the tabs' geometry in the strip.
    int tabStripOffset() const { return stripOffset_; }
    void scrollTabStrip(int delta);
    VRNXProjectQuickStart* quickStart() const { return quickStart_; }
    const QList<QWidget*>& tabViews() const { return tabViews_; }
    QList<VRNXSessionTab*> sessionTabs() const;
    QList<VRNXGroupChip*> groupChips() const;

    // Open file tabs, each with its editor; `openFile` opens or selects one (the file tree calls it).
    VRNXFileTabs* fileTabs() const { return fileTabs_; }
    void openFile(const QString& path);
    const QStringList& openFiles() const;
    const std::optional<QString>& selectedFile() const;
    void clearSelectedFile();
    double editorFontDelta() const;

    // Tab strip insets the window sets: 4 or the title strip's width while the sidebar is hidden;
    // 8 or 34 while the right column is collapsed.
    void setTabStackLeading(int inset);
    int tabStackLeading() const { return tabStackLeading_; }
    void setAddButtonTrailing(int inset);
    int addButtonTrailing() const { return addButtonTrailing_; }

    // The text of everything the tab bar shows.
    QString tabsSignature() const;
    // Rebuilds the tab bar when its signature changed, then shows the content.
    void rebuildTabs();
    // How many times the tab bar was actually rebuilt.
    int rebuildCount() const { return rebuildCount_; }

    // Out-of-range indexes do nothing.
    void switchToSession(int index);
    // The session shown at `position` (0-based) of the tab bar, as the user sees the order.
    void switchToTabPosition(int position);
    void closeActiveTab();
    void promptRenameSession(int index);
    void newOrchestratorSession();
    void openTerminalTab();
    // Unknown or empty ids start the default provider.
    void newSessionForAgent(const QString& agentID);
    void zoomActiveContent(double step);
    void resetZoom();
    void applyTerminalFontDelta(double delta);

    // The session's terminal view, made now when it has none: the current theme, the terminal
    // font at the session's window's zoom, an 800 x 600 frame, the Ctrl+B card for plain tabs
    // and the input-trace label. Every session gets one when it is created (the manager's view
    // maker); the pane also makes one for an active session that has none.
    static AgentTerminalView* attachTerminalView(Session& session);

    // The add menu, built from the new-tab entries; `popupAddMenu` shows it under the button.
    QMenu* buildAddMenu(QWidget* parent);
    void popupAddMenu();
    // Every session tab in the bar's order, the active one checked.
    QMenu* buildOverflowMenu(QWidget* parent);

    static constexpr int kTabBarHeight = 30;
    static constexpr int kTerminalInset = 10;
    static constexpr int kDefaultTabStackLeading = 4;
    static constexpr int kDefaultAddButtonTrailing = 8;
    static constexpr int kCollapsedAddButtonTrailing = 34;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places the tab views in the strip; `keepActive` scrolls the active tab into view.
    void layoutTabs(bool keepActive);
    int activeTabViewIndex() const;
    void showContent();
    void layoutTabBar();
    void ensureQuickStart();
    // The upper-cased project folder name, or "PROJECT" without one.
    QString quickStartTitle() const;
    QList<TabBarLogic::TabSession> tabSessions() const;
    QList<TabBarLogic::TabFile> tabFiles() const;

    QWidget* tabBar_;
    QWidget* tabStack_;
    QToolButton* addButton_;
    QToolButton* overflowButton_;
    int stripOffset_ = 0;
    QWidget* terminalContainer_;
    VRNXProjectQuickStart* quickStart_ = nullptr;
    QList<QWidget*> tabViews_;
    VRNXFileTabs* fileTabs_;
    int tabStackLeading_ = kDefaultTabStackLeading;
    int addButtonTrailing_ = kDefaultAddButtonTrailing;
    std::optional<QString> lastTabsSignature_;
    int rebuildCount_ = 0;
};
