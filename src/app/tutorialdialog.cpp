#include "tutorialdialog.h"
#include "ui_tutorialdialog.h"

#include "appicons.h"
#include "formsheets.h"
#include "returnkeyfilter.h"
#include "serveraddresses.h"
#include "settingsaccessors.h"
#include "shortcut.h"
#include "styles.h"

#include <QDesktopServices>
#include <QUrl>

TutorialDialog::TutorialDialog(QWidget* parent) : QDialog(parent), ui(new Ui::TutorialDialog)
{
    // Each sheet has its brand colours before the style first reads it.
    styles::setupForm(*ui, this);

    setWindowTitle(QCoreApplication::applicationName());
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(utils::appIcon());
    // The capture hotkey the user has, not the one every start begins with.
    if (utils::isShortcutEnabled(QStringLiteral("latex")))
        ui->label_2->setText(tr("Click the screenshot button or enter %1 to take a screenshot")
                                 .arg(utils::shortcuts::latexShortcut().toString(false)));
    else
        ui->label_2->setText(tr("Click the screenshot button to take a screenshot"));

    connect(ui->but_try_examples, &QPushButton::clicked, this, &TutorialDialog::OnTryExamples);
    connect(ui->but_next, &QPushButton::clicked, this, &TutorialDialog::OnMoveNext);
    connect(ui->but_prev, &QPushButton::clicked, this, &TutorialDialog::OnMovePrev);
    connect(ui->but_step_0, &QPushButton::clicked, this, &TutorialDialog::OnShowStep0);
    connect(ui->but_step_1, &QPushButton::clicked, this, &TutorialDialog::OnShowStep1);
    connect(ui->but_step_2, &QPushButton::clicked, this, &TutorialDialog::OnShowStep2);
    connect(ui->but_step_3, &QPushButton::clicked, this, &TutorialDialog::OnShowStep3);
    connect(ui->but_open_user_guide, &QPushButton::clicked, this, &TutorialDialog::openUserGuide);

    stepButtons = {ui->but_step_0, ui->but_step_1, ui->but_step_2, ui->but_step_3};
    showStep(0);

    // Return presses the focused button and nothing else; the dialog opens
    // with Next focused, so that the keyboard alone goes through the steps.
    ReturnKeyFilter::install(this);
    ui->but_next->setFocus();
}

TutorialDialog::~TutorialDialog() = default;

void TutorialDialog::showStep(int index)
{
    if (index < 0 || index >= stepButtons.size())
        return;
    for (QPushButton* button : stepButtons)
        button->setEnabled(true);
    stepButtons.at(index)->setEnabled(false);
    ui->but_next->setText(index == stepButtons.size() - 1 ? QStringLiteral("Close") : QStringLiteral("Next"));
    // Previous going out under the focus hands it on to Next, not to the
    // button after it in the tab order.
    if (index == 0 && ui->but_prev->hasFocus())
        ui->but_next->setFocus();
    ui->but_prev->setEnabled(index != 0);
    ui->pages->setCurrentIndex(index);
}

int TutorialDialog::currentStep() const
{
    for (int i = 0; i < stepButtons.size(); ++i) {
        if (!stepButtons.at(i)->isEnabled())
            return i;
    }
    return 0;
}

void TutorialDialog::OnTryExamples()
{
    QDesktopServices::openUrl(QUrl(utils::siteUrl() + QStringLiteral("/examples.pdf")));
}

void TutorialDialog::OnMoveNext()
{
    const int step = currentStep();
    if (step < stepButtons.size() - 1)
        showStep(step + 1);
    else
        accept();
}

void TutorialDialog::OnMovePrev()
{
    const int step = currentStep();
    if (step != 0)
        showStep(step - 1);
}

void TutorialDialog::OnShowStep0()
{
    showStep(0);
}

void TutorialDialog::OnShowStep1()
{
    showStep(1);
}

void TutorialDialog::OnShowStep2()
{
    showStep(2);
}

void TutorialDialog::OnShowStep3()
{
    showStep(3);
}

void TutorialDialog::openUserGuide()
{
    QDesktopServices::openUrl(QUrl(utils::userGuideUrl()));
}
