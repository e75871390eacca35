/*
 * Builds and runs the settings window: a fixed-width panel of absolutely placed controls laid out
 * top to bottom, each positioned from the bottom edge of the one above it. The constructor chooses
 * the font families, builds the controls and then loads them from Preferences. After that, each
 * control's action writes its value straight back. For the three terminal settings it also
 * refreshes the preview from the stored values and posts kTerminalAppearanceDidChange. One shared
 * window lives in a function-local QPointer, which present() fills on first use. The static
 * helpers for filtering families, checking names and reading the size keep no state.
 */
#include "ui/SettingsWindow.h"

#include "core/AppSettings.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "sessions/Session.h"
#include "ui/Stepper.h"
#include "ui/TerminalThemes.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <cmath>

namespace {

// Layout columns: labels start at x 24 and are 44 px wide, and controls start 8 px after them, at
// 24 + 44 + 8 = 76.
constexpr int kLeft = 24;
constexpr int kLabelWidth = 44;
constexpr int kControlLeft = kLeft + kLabelWidth + 8;
// The window's own title bar sits above the content here, so the content starts nearer the top.
constexpr int kTop = 24;

// The QPointer turns null if the window is deleted, and present() then builds a new one; merely
// hiding the window keeps it.
QPointer<VRNXSettingsWindow>& sharedInstance() {
    static QPointer<VRNXSettingsWindow> instance;
    return instance;
}

// The label is sized to its text here; callers that later call setGeometry replace that size with
// their own.
QLabel* makeLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(vrnxMonoFont(points, weight));
    label->setTextFormat(Qt::PlainText);
    vrnxSetTextColor(label, color);
    label->adjustSize();
    return label;
}

// alphaF() gives 0 to 1, which is the range CSS rgba() expects; opaque red becomes
// "rgba(255,0,0,1)".
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Only the border colour depends on `error`, so switching between the two states never changes the
// field's size.
QString fieldStyle(bool error) {
    return QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                          " padding: 2px 6px; }")
        .arg(cssColor(Theme::surface1()), cssColor(Theme::text1()),
             cssColor(error ? Theme::red() : Theme::surface3()));
}

// Centres the control on the label using the control's sizeHint height: for a label at y 60 with
// height 16 and a hint of 24, y = 60 + 8 - 12 = 56.
void centreVertically(QWidget* control, const QWidget* label, int x, int width) {
    const int h = control->sizeHint().height();
    control->setGeometry(x, label->y() + label->height() / 2 - h / 2, width, h);
}

}  // namespace

// buildInterface must run before loadValues, because loading writes into the controls that
// building creates.
VRNXSettingsWindow::VRNXSettingsWindow(std::optional<QStringList> families, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::bg());
    setPalette(pal);
    setAutoFillBackground(true);
    families_ = families ? *families : installedMonospacedFamilies();
    buildInterface();
    loadValues();
}

VRNXSettingsWindow* VRNXSettingsWindow::shared() { return sharedInstance().data(); }

// The width and height used for centring are the fixed size set in buildInterface, so the window
// lands centred even before it is first shown.
void VRNXSettingsWindow::present() {
    QPointer<VRNXSettingsWindow>& instance = sharedInstance();
    if (!instance) instance = new VRNXSettingsWindow;
    VRNXSettingsWindow* w = instance;
    QScreen* screen = nullptr;
    // The screen of the active window is taken unless that window is this one; otherwise the
    // primary screen is used.
    if (QWidget* active = QApplication::activeWindow(); active && active != w) screen = active->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen reported at all, the window keeps its current position.
    if (screen) {
        // Centred every time it is presented (the compositor decides on Wayland).
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    // show() alone does not restore a minimized window, so it is restored first.
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

// ---------------------------------------------------------------------------------------------

QStringList VRNXSettingsWindow::monospacedFamilies(const QStringList& installed,
                                                   const std::function<bool(const QString&)>& isFixedPitch) {
    // Empty names and repeats are dropped before the predicate runs, so isFixedPitch is called at
    // most once per distinct name.
    QStringList kept;
    for (const QString& family : installed) {
        if (!family.isEmpty() && !kept.contains(family) && isFixedPitch(family)) kept << family;
    }
    // compare() is case-sensitive and orders by UTF-16 code unit, so "Zed" sorts before "abc".
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return kept;
}

QStringList VRNXSettingsWindow::installedMonospacedFamilies() {
    return monospacedFamilies(QFontDatabase::families(), [](const QString& family) {
        // A family without members cannot be opened.
        return !QFontDatabase::styles(family).isEmpty() && QFontDatabase::isFixedPitch(family);
    });
}

// Makes two passes. The first rejects the whole text if it contains any control character except
// tab, or a line or paragraph separator; tab is let through because the second pass trims it. The
// second pass splits on commas, trims spaces and tabs from both ends of each piece and checks its
// length in UTF-16 units. Empty pieces pass, so "" and "a,,b" return none, and " Ada\t,Bo" is
// checked as "Ada" and "Bo".
std::optional<QString> VRNXSettingsWindow::sessionNamesError(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char('\t') && (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                                       c == QChar::ParagraphSeparator)) {
            return QStringLiteral("Names can't contain line breaks or other control characters.");
        }
    }
    for (const QString& piece : text.split(QLatin1Char(','))) {
        QString name = piece;
        while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('\t'))) name.remove(0, 1);
        while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('\t'))) name.chop(1);
        if (name.size() > Session::kMaxNameLength) {
            return QStringLiteral("A name can be at most %1 characters long.").arg(Session::kMaxNameLength);
        }
    }
    return std::nullopt;
}

// A missing key reads as 0 and falls to the default, as do NaN and infinity. Other values are
// truncated toward zero and capped at 1000, so 14.9 gives 14 and 5000 gives 1000. The cap is not
// the stepper's range.
int VRNXSettingsWindow::storedFontSize(const Preferences& prefs) {
    const double size = prefs.doubleValue(PrefKey::TerminalFontSize, 0);
    if (!std::isfinite(size) || size <= 0) return int(PrefDefault::TerminalFontSize);
    return int(std::min(std::trunc(size), 1000.0));
}

// Built once into previewFull_; updatePreview elides it to the preview's current width.
QString VRNXSettingsWindow::previewText() {
    return QStringLiteral("Varnix  abcABC 0123  </>  ") + QChar(0xE0B0) + QLatin1Char(' ') + QChar(0xF09B) +
           QLatin1Char(' ') + QChar(0xF015);
}

// ---------------------------------------------------------------------------------------------

void VRNXSettingsWindow::buildInterface() {
    // Each row's top is the previous row's bottom() + 1 plus a fixed gap, because QRect::bottom()
    // is inclusive.
    auto* terminalHeader = makeLabel(QStringLiteral("TERMINAL"), 9, QFont::Medium, Theme::text3(), this);
    terminalHeader->move(kLeft, kTop);

    // 480 - 24 - 76 = 380, so every control ends 24 px from the right edge, mirroring the left
    // margin.
    const int controlWidth = kWidth - kLeft - kControlLeft;
    auto* fontLabel = makeLabel(QStringLiteral("Font"), 12, QFont::Normal, Theme::text2(), this);
    fontLabel->setGeometry(kLeft, terminalHeader->geometry().bottom() + 1 + 16, kLabelWidth, fontLabel->height());
    fontPopup_ = new QComboBox(this);
    fontPopup_->setObjectName(QStringLiteral("fontPopup"));
    // Index 0 is the auto entry, index 1 the separator, and families start at index 2; loadValues
    // and fontChanged treat index 0 as "no stored name".
    fontPopup_->addItem(autoFontTitle());
    fontPopup_->insertSeparator(1);
    fontPopup_->addItems(families_);
    fontPopup_->setMaxVisibleItems(20);
    centreVertically(fontPopup_, fontLabel, kControlLeft, controlWidth);
    // activated fires only on a user choice, not on setCurrentIndex, so loadValues neither stores
    // anything nor posts.
    connect(fontPopup_, &QComboBox::activated, this, [this] { fontChanged(); });

    auto* sizeLabel = makeLabel(QStringLiteral("Size"), 12, QFont::Normal, Theme::text2(), this);
    sizeLabel->setGeometry(kLeft, fontLabel->geometry().bottom() + 1 + 18, kLabelWidth, sizeLabel->height());
    // The placeholder text only sizes the label; loadValues writes the stored size.
    sizeField_ = makeLabel(QStringLiteral("13 pt"), 12, QFont::Normal, Theme::text1(), this);
    sizeField_->setObjectName(QStringLiteral("sizeField"));
    sizeField_->setGeometry(kControlLeft, sizeLabel->y(), 56, sizeLabel->height());
    sizeStepper_ = new VRNXStepper(this);
    sizeStepper_->setObjectName(QStringLiteral("sizeStepper"));
    // The stepper offers whole points from 8 to 32.
    sizeStepper_->setRange(kMinFontSize, kMaxFontSize);
    sizeStepper_->setIncrement(1);
    sizeStepper_->setAccessibleName(QStringLiteral("Font size"));
    sizeStepper_->move(sizeField_->geometry().right() + 1 + 6,
                       sizeLabel->y() + sizeLabel->height() / 2 - sizeStepper_->height() / 2);
    connect(sizeStepper_, &VRNXStepper::valueChanged, this, [this] { sizeChanged(); });

    auto* themeLabel = makeLabel(QStringLiteral("Theme"), 12, QFont::Normal, Theme::text2(), this);
    themeLabel->setGeometry(kLeft, sizeLabel->geometry().bottom() + 1 + 18, kLabelWidth, themeLabel->height());
    themePopup_ = new QComboBox(this);
    themePopup_->setObjectName(QStringLiteral("themePopup"));
    // The items follow the order of TerminalThemes::all(); loadValues and themeChanged match
    // themes by their displayed name.
    for (const TerminalTheme& theme : TerminalThemes::all()) themePopup_->addItem(theme.name);
    centreVertically(themePopup_, themeLabel, kControlLeft, controlWidth);
    connect(themePopup_, &QComboBox::activated, this, [this] { themeChanged(); });

    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setTextFormat(Qt::PlainText);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The preview spans the window less both margins, 480 - 48 = 432 px, at a fixed height of 44.
    preview_->setGeometry(kLeft, themeLabel->geometry().bottom() + 1 + 22, kWidth - 2 * kLeft, 44);
    previewFull_ = previewText();

    auto* sessionsHeader = makeLabel(QStringLiteral("SESSIONS"), 9, QFont::Medium, Theme::text3(), this);
    sessionsHeader->move(kLeft, preview_->geometry().bottom() + 1 + 22);
    auto* namesLabel = makeLabel(QStringLiteral("Names"), 12, QFont::Normal, Theme::text2(), this);
    namesLabel->setGeometry(kLeft, sessionsHeader->geometry().bottom() + 1 + 14, kLabelWidth, namesLabel->height());
    sessionNamesField_ = new QLineEdit(this);
    sessionNamesField_->setObjectName(QStringLiteral("sessionNamesField"));
    sessionNamesField_->setFont(vrnxMonoFont(11));
    sessionNamesField_->setPlaceholderText(AppSettings::defaultSessionNames().join(QStringLiteral(", ")));
    sessionNamesField_->setStyleSheet(fieldStyle(false));
    centreVertically(sessionNamesField_, namesLabel, kControlLeft, controlWidth);
    // textEdited fires only for user edits, not for setText in loadValues, so every keystroke is
    // checked and stored when valid; Return checks the text again.
    connect(sessionNamesField_, &QLineEdit::textEdited, this, [this] { sessionNamesChanged(); });
    connect(sessionNamesField_, &QLineEdit::returnPressed, this, [this] { sessionNamesChanged(); });

    namesHint_ = makeLabel(namesHintText(), 10, QFont::Normal, Theme::text3(), this);
    namesHint_->setObjectName(QStringLiteral("namesHint"));
    namesHint_->setWordWrap(true);
    // The hint starts below whichever is lower: the label plus 8 px or the field plus 4 px.
    const int hintTop = std::max(namesLabel->geometry().bottom() + 1 + 8, sessionNamesField_->geometry().bottom() + 1 + 4);
    // Room for two lines: a refusal may be longer than the hint.
    namesHint_->setGeometry(kControlLeft, hintTop, controlWidth, 2 * namesHint_->fontMetrics().lineSpacing());
    namesHint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    inboxCheckbox_ = new QCheckBox(QStringLiteral("Show the inbox in the status bar"), this);
    inboxCheckbox_->setObjectName(QStringLiteral("inboxCheckbox"));
    inboxCheckbox_->setFont(vrnxMonoFont(12));
    inboxCheckbox_->adjustSize();
    inboxCheckbox_->move(kLeft, namesHint_->geometry().bottom() + 1 + 14);
    connect(inboxCheckbox_, &QCheckBox::clicked, this, [this] { inboxEnabledChanged(); });

    // The height is fixed from the last control, so the window cannot be resized.
    setFixedSize(kWidth, inboxCheckbox_->geometry().bottom() + 1 + 28);
}

void VRNXSettingsWindow::loadValues() {
    const Preferences& prefs = Preferences::shared();
    const std::optional<QString> font = prefs.stringValue(PrefKey::TerminalFontName);
    // A stored family that is not offered, for example one no longer installed, shows the auto
    // entry without removing the stored key. A failed findText (-1) also falls back to 0.
    const int fontIndex = font && families_.contains(*font) ? fontPopup_->findText(*font, Qt::MatchExactly | Qt::MatchCaseSensitive) : 0;
    fontPopup_->setCurrentIndex(fontIndex > 0 ? fontIndex : 0);

    const int size = storedFontSize(prefs);
    sizeStepper_->setValue(size);
    sizeField_->setText(QString::number(size) + QStringLiteral(" pt"));

    // An absent key falls back to a built-in theme name; a present but unknown name yields index
    // -1.
    const QString theme = prefs.stringValue(PrefKey::TerminalTheme).value_or(QStringLiteral("Varnix"));
    // A stored name that matches no theme selects nothing; the key stays until the user picks.
    themePopup_->setCurrentIndex(themePopup_->findText(theme, Qt::MatchExactly | Qt::MatchCaseSensitive));

    sessionNamesField_->setText(prefs.stringValue(PrefKey::SessionNames).value_or(QString()));
    inboxCheckbox_->setChecked(AppSettings::inboxEnabled());
    // Runs last, after every control has been loaded.
    updatePreview();
}

// Reads the stored size and TerminalThemes::current() rather than the controls, so each action
// must store its value before calling this.
void VRNXSettingsWindow::updatePreview() {
    const TerminalTheme& theme = TerminalThemes::current();
    const QFont font = Theme::terminalFont(double(storedFontSize(Preferences::shared())));
    preview_->setFont(font);
    preview_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 0 10px;"
                                               " border: 1px solid %3; }")
                                .arg(cssColor(theme.background), cssColor(theme.foreground),
                                     cssColor(Theme::surface2())));
    // The 20 px subtracted equals the 10 px left and right padding in the style sheet, so the
    // elided text fits inside the padded area.
    const QString shown = QFontMetrics(font).elidedText(previewFull_, Qt::ElideRight, preview_->width() - 20);
    preview_->setText(shown);
}

// ---------------------------------------------------------------------------------------------

void VRNXSettingsWindow::fontChanged() {
    const int index = fontPopup_->currentIndex();
    // Indexes 0 (auto) and -1 (none) remove the key, so the default font applies.
    if (index < 1) Preferences::shared().remove(PrefKey::TerminalFontName);
    else AppSettings::setTerminalFontName(fontPopup_->itemText(index));
    updatePreview();
    NotificationCenter::shared().post(kTerminalAppearanceDidChange);
}

void VRNXSettingsWindow::sizeChanged() {
    const int size = sizeStepper_->value();
    // Stored as a double, matching the doubleValue read in storedFontSize.
    Preferences::shared().setValue(PrefKey::TerminalFontSize, double(size));
    sizeField_->setText(QString::number(size) + QStringLiteral(" pt"));
    updatePreview();
    NotificationCenter::shared().post(kTerminalAppearanceDidChange);
}

void VRNXSettingsWindow::themeChanged() {
    const int index = themePopup_->currentIndex();
    // With nothing selected (-1), none is passed on rather than an empty name.
    AppSettings::setTerminalThemeName(index >= 0 ? std::optional<QString>(themePopup_->itemText(index)) : std::nullopt);
    updatePreview();
    NotificationCenter::shared().post(kTerminalAppearanceDidChange);
}

// Runs on every edit and on Return, so the hint and the border follow the text as it is typed.
void VRNXSettingsWindow::sessionNamesChanged() {
    const QString text = sessionNamesField_->text();
    const std::optional<QString> error = sessionNamesError(text);
    showNamesError(error);
    // A refused text is never stored; the last good one stays in effect.
    if (!error) Preferences::shared().setValue(PrefKey::SessionNames, text);
}

void VRNXSettingsWindow::inboxEnabledChanged() { AppSettings::setInboxEnabled(inboxCheckbox_->isChecked()); }

// An error replaces the hint text, turns it and the field border red and becomes the field's
// tooltip; none restores all four.
void VRNXSettingsWindow::showNamesError(const std::optional<QString>& error) {
    namesHint_->setText(error.value_or(namesHintText()));
    vrnxSetTextColor(namesHint_, error ? Theme::red() : Theme::text3());
    sessionNamesField_->setStyleSheet(fieldStyle(error.has_value()));
    sessionNamesField_->setToolTip(error.value_or(QString()));
}

void VRNXSettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape closes the window; Escape with any modifier goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
