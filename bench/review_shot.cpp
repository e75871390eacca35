// Opens a project window on a repository and walks its review panel through its states, taking a
// screenshot of the whole screen at each (for looking at under Xvfb):
//   review_shot REPO WORKTREE BRANCH OUTDIR
// States: loaded (recap open, coloured diff), the pull-request gate's tooltip, a merge git
// refuses (the project has local changes), a merge that stops on conflicts, the branch menu.
#include "ui/BranchSwitcher.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"
#include "ui/review/DiffReviewPanel.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QToolTip>

namespace {

void pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

template <typename Pred>
void waitFor(Pred pred) {
    QDeadlineTimer deadline(30000);
    while (!pred() && !deadline.hasExpired()) pump(20);
}

void shot(const QString& path) {
    pump(300);
    // The whole screen, so that tooltips and menus are in the picture.
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

void git(const QString& repo, const QStringList& args) {
    QProcess::execute(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), repo} + args);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) return 2;
    const QString repo = args[1], worktree = args[2], branch = args[3], out = args[4];

    VRNXWindowController controller;
    controller.window()->move(0, 0);
    controller.window()->show();
    controller.window()->activateWindow();
    controller.openProject(repo);
    pump(500);
    VRNXDiffReviewPanel* panel = controller.diffReview();
    QSignalSpy loaded(panel, &VRNXDiffReviewPanel::diffLoaded);
    QSignalSpy gated(panel, &VRNXDiffReviewPanel::gateChecked);
    controller.reviewWorktree(worktree, branch);
    waitFor([&] { return loaded.count() && gated.count(); });
    shot(out + "/1-loaded.png");

    QPushButton* pr = panel->prButton();
    QToolTip::showText(pr->mapToGlobal(QPoint(pr->width() / 2, pr->height())), pr->toolTip(), pr);
    shot(out + "/2-gate.png");
    QToolTip::hideText();

    // A change in the project that the merge would overwrite: git refuses.
    QFile readme(repo + "/README.md");
    readme.open(QIODevice::Append);
    readme.write("local edit\n");
    readme.close();
    QSignalSpy merged(panel, &VRNXDiffReviewPanel::mergeFinished);
    panel->mergeButton()->click();
    waitFor([&] { return merged.count() == 1; });
    shot(out + "/3-failed.png");

    git(repo, {QStringLiteral("checkout"), QStringLiteral("--"), QStringLiteral("README.md")});
    panel->mergeButton()->click();
    waitFor([&] { return merged.count() == 2; });
    shot(out + "/4-conflict.png");

    // Esc closes the review; then the branch menu of the project's checkout.
    git(repo, {QStringLiteral("merge"), QStringLiteral("--abort")});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel->mergeButton(), &esc);
    git(repo, {QStringLiteral("branch"), QStringLiteral("develop")});
    git(repo, {QStringLiteral("branch"), QStringLiteral("worktree-agent-7")});
    BranchSwitcher::showMenu(repo, controller.titleStrip());
    pump(300);
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        menu->setActiveAction(menu->actions().value(2));
    }
    shot(out + "/5-branches.png");
    return 0;
}
