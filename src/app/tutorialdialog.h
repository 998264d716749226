#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class QPushButton;

namespace Ui {
class TutorialDialog;
}

// The four-step welcome tutorial: a stack of pages, step rings between
// Previous and Next, the examples document and the user guide in the
// browser. Deletes itself when closed; stores nothing.
class TutorialDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TutorialDialog(QWidget* parent = nullptr);
    ~TutorialDialog() override;

private slots:
    void OnTryExamples();
    void OnMoveNext();
    void OnMovePrev();
    void OnShowStep0();
    void OnShowStep1();
    void OnShowStep2();
    void OnShowStep3();

private:
    void openUserGuide();
    void showStep(int index);
    // The first disabled step ring; 0 when none is.
    int currentStep() const;

    std::unique_ptr<Ui::TutorialDialog> ui;
    QList<QPushButton*> stepButtons;
};
