/*
 * Shows a message-box-style dialog with the shell's auto-detected path for a program and a field
 * holding the saved override. Three buttons end the dialog with the Choice codes, and done()
 * writes that choice to preferences before closing. present() runs the shell lookup, builds the
 * dialog with the stored override, runs it with exec() and returns the Choice, so a caller needs
 * only that one call.
 */
#include "ui/AgentBinaryOverrideDialog.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "sessions/AgentBinaryResolver.h"
#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

AgentBinaryOverrideDialog::AgentBinaryOverrideDialog(const QString& agentID, const QString& programName,
                                                     const QString& title, const std::optional<QString>& detected,
                                                     const std::optional<QString>& current, QWidget* parent)
    : QDialog(parent), agentID_(agentID), programName_(programName) {
    setWindowTitle(title + QStringLiteral(" binary"));
    if (parent) setWindowModality(Qt::WindowModal);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    message_ = new QLabel(title + QStringLiteral(" binary"), this);
    message_->setFont(Theme::uiFont(13, QFont::Bold));
    message_->setTextFormat(Qt::PlainText);

    informative_ = new QLabel(this);
    informative_->setTextFormat(Qt::PlainText);
    informative_->setWordWrap(true);
    informative_->setFont(Theme::uiFont(11));
    informative_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // When detection finds nothing, the text shows a "not found" line in place of a path.
    informative_->setText(QStringLiteral("Auto-detected (what your terminal's `") + programName +
                          QStringLiteral("` resolves to):\n") + detected.value_or(QStringLiteral("— not found —")) +
                          QStringLiteral("\n\n") +
                          QStringLiteral("Leave the field empty to use auto-detection, or enter an explicit path ") +
                          QStringLiteral("to always launch a specific ") + programName + QStringLiteral("."));

    field_ = new QLineEdit(this);
    field_->setFixedSize(360, 24);
    // The field is empty when there is no saved override. Its placeholder then shows the detected
    // path, or a /path/to/ example, so an empty field reads as "auto".
    field_->setText(current.value_or(QString()));
    field_->setPlaceholderText(detected.value_or(QStringLiteral("/path/to/") + programName));

    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    reset_ = buttons->addButton(QStringLiteral("Reset to Auto"), QDialogButtonBox::ResetRole);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save_->setDefault(true);
    // Each button calls done() with its own Choice code, so exec() returns 0, 1 or 2 to match the
    // enum. Escape goes through QDialog::reject(), which calls the virtual done(Rejected) and so
    // arrives here as 0, which is Cancel.
    connect(save_, &QPushButton::clicked, this, [this] { done(Save); });
    connect(reset_, &QPushButton::clicked, this, [this] { done(ResetToAuto); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(Cancel); });

    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(message_);
    text->addWidget(informative_);
    text->addWidget(field_);
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 16);
    root->setSpacing(16);
    root->addLayout(top);
    root->addWidget(buttons);
    // The width is fixed from the layout's size hint at this point, with the field at its fixed
    // 360 pixels. After that, the wrapping labels wrap inside that width.
    setFixedWidth(sizeHint().width());
    informative_->setMinimumWidth(360);
}

QString AgentBinaryOverrideDialog::messageText() const { return message_->text(); }

QString AgentBinaryOverrideDialog::informativeText() const { return informative_->text(); }

QPushButton* AgentBinaryOverrideDialog::button(Choice choice) const {
    switch (choice) {
    case Save: return save_;
    case ResetToAuto: return reset_;
    case Cancel: return cancel_;
    }
    return nullptr;
}

void AgentBinaryOverrideDialog::done(int result) {
    // The trimmed text is stored, so spaces pasted around a path are not saved. Reset removes the
    // preference key entirely, and Cancel touches no preference.
    if (result == Save) AgentBinaryOverride::set(field_->text().trimmed(), agentID_);
    else if (result == ResetToAuto) Preferences::shared().remove(PrefKey::binaryPath(agentID_));
    // The cached interactive-shell lookup is dropped for every result, including Cancel, so the
    // next launch asks the shell again.
    AgentBinaryResolver::forgetInteractive(programName_);
    QDialog::done(result);
}

AgentBinaryOverrideDialog::Choice AgentBinaryOverrideDialog::present(QWidget* parent, const QString& agentID,
                                                                     const QString& programName, const QString& title) {
    const std::optional<QString> detected = AgentBinaryResolver::resolveViaInteractiveShell(programName);
    AgentBinaryOverrideDialog dialog(agentID, programName, title, detected, AgentBinaryOverride::path(agentID), parent);
    // The exec() result can only be a Choice value, because every path to done() passes 0, 1 or 2.
    return Choice(dialog.exec());
}

QString AgentBinaryOverrideDialog::titleFor(const QString& agentID, const QString& programName) {
    // Only these two agent IDs get product names, and every other ID falls back to the program
    // name.
    if (agentID == QLatin1String("claude")) return QStringLiteral("Claude Code");
    if (agentID == QLatin1String("codex")) return QStringLiteral("Codex");
    return programName;
}
