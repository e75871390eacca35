#pragma once

#include "ui/PaletteIndex.h"

#include <QWidget>

class QLineEdit;
class QScrollArea;
class VRNXPaletteList;

// The command palette: a floating panel with a search field over a list of commands. Typing
// filters and ranks the list, Up and Down move the selection (wrapping), Return closes the panel
// and runs the selected command, Escape closes it. One shared instance, reused by every window.
class VRNXCommandPalette : public QWidget {
    Q_OBJECT
public:
    static VRNXCommandPalette& shared();
    explicit VRNXCommandPalette(QWidget* parent = nullptr);
    ~VRNXCommandPalette() override;

    // Replaces the commands, clears the query, selects the first match and shows the panel
    // 160 points below the top of the screen, centred, with the field focused.
    void present(const QList<PaletteCommand>& commands);
    void applyFilter(const QString& query);

    QLineEdit* field() const { return field_; }
    VRNXPaletteList* list() const { return list_; }
    const QList<PaletteCommand>& all() const { return all_; }
    // The matches in display order, as command indexes into all().
    const QList<int>& filtered() const { return result_.matches; }
    int selected() const { return selected_; }
    // Moves the selection by `step`, wrapping; nothing on an empty list.
    void moveSelection(int step);
    // Closes the panel and runs the selected command; nothing (the panel stays) without one.
    void runSelected();
    void select(int index);

    static constexpr int kWidth = 540;
    static constexpr int kHeight = 360;
    static constexpr int kRowHeight = 46;
    static constexpr int kHeaderHeight = 26;
    static constexpr int kTopOffset = 160;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showResult();

    QLineEdit* field_;
    QScrollArea* scroll_;
    VRNXPaletteList* list_;
    QList<PaletteCommand> all_;
    PaletteIndex index_;
    PaletteIndex::Result result_;
    int selected_ = 0;
};
