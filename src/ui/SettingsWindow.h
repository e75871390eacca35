#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class Preferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class VRNXStepper;

// The application's one settings window: the terminal font, size and colour theme, the names
// new sessions take first, and whether the status bar shows the inbox. Every change is stored at
// once; the terminal ones reach every open terminal through VRNXTerminalAppearanceDidChange.
// The controls are loaded from the preferences once, when the window is made; closing only hides
// it.
class VRNXSettingsWindow : public QWidget {
    Q_OBJECT
public:
    // `families`: the monospaced font families to offer; none collects the installed ones.
    explicit VRNXSettingsWindow(std::optional<QStringList> families = std::nullopt, QWidget* parent = nullptr);

    // Makes the shared window on first use, then shows it centred, in front and active.
    static void present();
    // The shared window, or null before the first present().
    static VRNXSettingsWindow* shared();

    QComboBox* fontPopup() const { return fontPopup_; }
    VRNXStepper* sizeStepper() const { return sizeStepper_; }
    QLabel* sizeField() const { return sizeField_; }
    QComboBox* themePopup() const { return themePopup_; }
    QLabel* preview() const { return preview_; }
    QLineEdit* sessionNamesField() const { return sessionNamesField_; }
    // The hint under the names field; it shows why a text was refused while it is.
    QLabel* namesHint() const { return namesHint_; }
    QCheckBox* inboxCheckbox() const { return inboxCheckbox_; }
    const QStringList& families() const { return families_; }

    // The control actions.
    void fontChanged();
    void sizeChanged();
    void themeChanged();
    void sessionNamesChanged();
    void inboxEnabledChanged();

    // The families of `installed` that `isFixedPitch` accepts, sorted by plain (case-sensitive)
    // comparison.
    static QStringList monospacedFamilies(const QStringList& installed,
                                          const std::function<bool(const QString&)>& isFixedPitch);
    static QStringList installedMonospacedFamilies();
    // Why a names text cannot be stored, or none when it can.
    static std::optional<QString> sessionNamesError(const QString& text);
    // VRNXTerminalFontSize as a whole number of points; 13 when absent or not above 0.
    static int storedFontSize(const Preferences& prefs);
    static QString previewText();
    static QString autoFontTitle() { return QStringLiteral("Auto (Nerd Font)"); }
    static QString namesHintText() {
        return QStringLiteral("Given to new sessions first, in order; then random bylina names.");
    }

    static constexpr int kWidth = 480;
    static constexpr int kMinFontSize = 8;
    static constexpr int kMaxFontSize = 32;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildInterface();
    void loadValues();
    void updatePreview();
    void showNamesError(const std::optional<QString>& error);

    QComboBox* fontPopup_ = nullptr;
    VRNXStepper* sizeStepper_ = nullptr;
    QLabel* sizeField_ = nullptr;
    QComboBox* themePopup_ = nullptr;
    QLabel* preview_ = nullptr;
    QLineEdit* sessionNamesField_ = nullptr;
    QLabel* namesHint_ = nullptr;
    QCheckBox* inboxCheckbox_ = nullptr;
    QStringList families_;
    QString previewFull_;
};
