#pragma once

#include "ui/QuickWorkspaceGeometry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QToolButton;
class QuickWorkspaceShell;

// One shell tab of the quick workspace.
struct ShellTab {
    QUuid id;
    QString name;
    QuickWorkspaceShell* terminal = nullptr;  // owned by the panel
};

// A floating panel of plain shell tabs over a project window's content, for quick commands that
// should not become agent sessions. It can be dragged by its header, resized from every edge and
// corner, maximised, and hidden; hidden, its shells keep running. Its placement is remembered
// across launches. The dependency installer runs its script in one of its tabs.
//
// The panel is a child of the window's content and follows the content's size.
class VRNXQuickWorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit VRNXQuickWorkspacePanel(QWidget* content);
    ~VRNXQuickWorkspacePanel() override;

    // The directory new shells start in; none by default.
    std::function<std::optional<QString>()> projectDirProvider;
    // Told true when the panel is shown, false when it is hidden.
    std::function<void(bool)> onVisibilityChanged;
    double statusBarHeight = 28;

    // Shown: only focuses the active terminal. Hidden: remembers the focus, adds a tab when there
    // is none, places and shows the panel and focuses the active terminal.
    void showPanel();
    // Hides the panel and gives the focus back; the shells keep running.
    void hidePanel();
    void toggle();
    bool isShown() const { return !isHidden(); }

    // A new shell tab, made active. With a command the shell runs it first; with a completion,
    // the completion runs once (on the main thread) when the install sentinel appears in the
    // tab's output. Returns the tab's id.
    QUuid addTab(const std::optional<QString>& command = std::nullopt, std::function<void()> onFinished = nullptr);
    void closeActiveTab();
    void closeTab(const QUuid& id);
    void selectTab(int index);
    // Ends every shell without its exit handling and forgets the tabs (the window is closing).
    void terminateAllShells();

    void zoom(double step);
    void resetZoom();
    // The current terminal theme on every tab, and the panel recoloured.
    void applyAppearance();

    // Places the panel for the content's current size (maximised or from the placement).
    void relayout();
    void toggleMaximized();

    // The focused widget lies inside the panel.
    bool hasFocusInside() const;

    const QList<ShellTab>& tabs() const { return tabs_; }
    int activeTabIndex() const { return activeTabIndex_; }
    int tabCounter() const { return tabCounter_; }
    bool isMaximized() const { return maximized_; }
    double fontDelta() const { return fontDelta_; }
    const QuickWorkspaceGeometry::Placement& placement() const { return placement_; }
    // The current frame, y growing upwards from the content's bottom.
    const QuickWorkspaceGeometry::Frame& frame() const { return frame_; }
    // The terminal font size the tabs use: the base size plus the zoom, clamped.
    double terminalFontSize() const;

    QWidget* chrome() const { return chrome_; }
    QWidget* header() const { return header_; }
    QWidget* tabStack() const { return tabStack_; }
    QWidget* terminalContainer() const { return terminalContainer_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* maximizeButton() const { return maximizeButton_; }
    QToolButton* hideButton() const { return hideButton_; }
    // The eight handles: left, right, top, bottom, top-left, top-right, bottom-left, bottom-right.
    // Each carries its edges in the "edges" property.
    const QList<QWidget*>& resizeHandles() const { return resizeHandles_; }
    // The tab bar's chips, in tab order.
    const QList<QWidget*>& tabViews() const { return tabViews_; }
    QWidget* shadow() const { return shadow_; }

    static constexpr int kHeaderHeight = 32;
    static constexpr int kTerminalInset = 8;
    static constexpr int kEdgeThickness = 6;
    static constexpr int kCornerSize = 12;

    // Pointer interaction, in global pointer coordinates (the header and the handles call these).
    void beginInteraction(QPointF globalPos);
    void dragTo(QPointF globalPos);
    void resizeTo(QuickWorkspaceGeometry::Edges edges, QPointF globalPos);
    void endInteraction(QPointF globalPos);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSizeF contentSize() const;
    void applyFrame(const QuickWorkspaceGeometry::Frame& frame);
    void removeTab(int index);
    void rebuildTabBar();
    void showActiveTerminal(bool focus);
    void layoutChrome();
    void updateMaximizeButton();
    void syncShadow();

    QList<ShellTab> tabs_;
    int activeTabIndex_ = 0;
    int tabCounter_ = 0;
    bool maximized_ = false;
    QPointer<QWidget> previousResponder_;
    QuickWorkspaceGeometry::Placement placement_;
    QuickWorkspaceGeometry::Frame frame_;
    QuickWorkspaceGeometry::Frame dragStartFrame_;
    QPointF dragStartPointer_;
    bool interacting_ = false;
    double fontDelta_ = 0;

    QWidget* chrome_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* separator_ = nullptr;
    QWidget* tabStack_ = nullptr;
    QHBoxLayout* tabLayout_ = nullptr;
    QWidget* terminalContainer_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* maximizeButton_ = nullptr;
    QToolButton* hideButton_ = nullptr;
    QList<QWidget*> resizeHandles_;
    QList<QWidget*> tabViews_;
    QPointer<QWidget> shadow_;
};
