#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// The small find bar over a terminal: the query, "N of M", a case toggle, older / newer and
// close. Enter steps to the next (older) match, Shift+Enter back, Esc closes. It only asks; the
// terminal view searches and scrolls.
class TerminalFindBar : public QWidget {
    Q_OBJECT
public:
    explicit TerminalFindBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* countLabel() const { return count_; }
    QToolButton* caseButton() const { return case_; }
    QString query() const;
    bool caseSensitive() const;

    // "N of M" (N counted from the newest match), "No results", or nothing without a query.
    void setCount(int number, int total, bool moreThanTotal);
    // Focuses the field with its text selected, so typing replaces it.
    void focusField();

    QSize sizeHint() const override;

    static constexpr int kHeight = 30;
    static constexpr int kFieldWidth = 190;

signals:
    void queryChanged(const QString& query);
    void caseSensitivityChanged(bool caseSensitive);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
    QLabel* count_;
    QToolButton* case_;
};
