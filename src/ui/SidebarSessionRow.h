#pragma once

#include "ui/SidebarModel.h"
#include "ui/ViewHelpers.h"

// A session under its worktree in the sidebar: the crown of an orchestrator, the state dot, the
// name (which gives way when space is short), the state word and the model. Drawn by itself and
// updated in place when its session changes.
class VRNXSidebarSessionRow : public ClickableRow {
    Q_OBJECT
public:
    explicit VRNXSidebarSessionRow(QWidget* parent = nullptr);

    // Repaints only when something drawn changed.
    void apply(const SidebarModel::SessionRow& model);
    const SidebarModel::SessionRow& model() const { return model_; }

    // "Generating", "Thinking", "Input", "Idle", "Attention" or "Exited".
    QString stateWord() const;
    // The model, or "—" when it is empty.
    QString modelText() const;
    // Where the name is drawn and how much of it fits, for the current width.
    QRect nameRect() const;

    static constexpr int kHeight = 22;
    static constexpr int kDotLeft = 18;
    static constexpr int kDotSize = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarModel::SessionRow model_;
    bool applied_ = false;
};
