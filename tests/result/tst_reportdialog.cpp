// The report dialog: the body the stand-in service receives for the checks
// and comments, the comment limit (also for a paste at the start followed by
// undos), the don't-show switch, and how the dialog closes.
#include "apihandler.h"
#include "clientreports.h"
#include "metatypes.h"
#include "provider.h"
#include "reportdialog.h"
#include "serviceroutes.h"
#include "servicestate.h"
#include "settingsaccessors.h"
#include "settingskeys.h"
#include "standinsession.h"
#include "standinservice.h"
#include "testmain.h"

#include <QClipboard>
#include <QScreen>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTextEdit>

class TestReportDialog : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the service goes before the state it was started
    // with. Keep this order.
    standin::ServiceState state;
    standin::StandinService service;
    QNetworkAccessManager network;

    // Returns copies, and the guard lasts for one call only: a QTRY loop that polls this does not
    // keep the state locked between its polls.
    QList<QJsonObject> feedback()
    {
        auto guard = state.lock();
        QList<QJsonObject> bodies;
        for (const auto& entry : state.area<standin::ClientReports>().ocrFeedback)
            bodies.append(entry.object);
        return bodies;
    }

    void clearFeedback()
    {
        auto guard = state.lock();
        state.area<standin::ClientReports>().ocrFeedback.clear();
    }

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test skips the test functions, so none of them runs without a
        // service.
        QVERIFY(startStandin(service, state, network));
        signInNewAccount(state, QStringLiteral("reporter@velquor.example"));
    }

    // Qt Test calls this before each data row too, not just once per function. The switch is set
    // again because dontShowSwitch() ends with it false.
    void init()
    {
        clearFeedback();
        settings::kShowOCRFeedback.setValue(true);
    }

    void sentBodies_data()
    {
        QTest::addColumn<bool>("recognition");
        QTest::addColumn<bool>("formatting");
        QTest::addColumn<bool>("other");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QJsonObject>("body");
        // The rows fix which keys may be absent: without a check there is no "mistake_category",
        // and without text no "comment". A single check brings all three flags, the unchecked ones
        // as false.
        QTest::newRow("nothing") << false << false << false << "" << QJsonObject{{"vuza_id", "v-1"}, {"ocr_feedback", 0}};
        QTest::newRow("formatting only")
            << false << true << false << ""
            << QJsonObject{{"vuza_id", "v-1"},
                           {"ocr_feedback", 0},
                           {"mistake_category", QJsonObject{{"recognition", false}, {"formatting", true}, {"other", false}}}};
        QTest::newRow("comment only") << false << false << false << "The x is a y."
                                      << QJsonObject{{"vuza_id", "v-1"}, {"ocr_feedback", 0}, {"comment", "The x is a y."}};
        QTest::newRow("all and a comment")
            << true << true << true << "all wrong"
            << QJsonObject{{"vuza_id", "v-1"},
                           {"ocr_feedback", 0},
                           {"mistake_category", QJsonObject{{"recognition", true}, {"formatting", true}, {"other", true}}},
                           {"comment", "all wrong"}};
    }

    void sentBodies()
    {
        QFETCH(bool, recognition);
        QFETCH(bool, formatting);
        QFETCH(bool, other);
        QFETCH(QString, comment);
        QFETCH(QJsonObject, body);
        ReportDialog dialog(nullptr, "v-1");
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        Ui_ReportDialog* ui = dialog.form();
        // The click is aimed near the left end, where the box is drawn. The default position is
        // the widget's centre, which a check box wider than its label does not take as a hit.
        if (recognition)
            QTest::mouseClick(ui->cb_recognition, Qt::LeftButton, {}, QPoint(5, 5));
        if (formatting)
            QTest::mouseClick(ui->cb_formatting, Qt::LeftButton, {}, QPoint(5, 5));
        if (other)
            QTest::mouseClick(ui->cb_other, Qt::LeftButton, {}, QPoint(5, 5));
        ui->edit_report->setFocus();
        // An empty comment types nothing, so those rows send an untouched editor.
        QTest::keyClicks(ui->edit_report, comment);
        QTest::mouseClick(ui->but_send, Qt::LeftButton);
        // Checked without a wait: the dialog has to close within the click itself, not when the
        // service answers.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QTRY_COMPARE(feedback().size(), 1);
        // The whole object is compared, so an extra key fails the row as much as a missing one.
        QCOMPARE(feedback().first(), body);
    }

    void closingWays_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("cancel") << false;
        QTest::newRow("window close") << true;
    }

    void closingWays()
    {
        QFETCH(bool, closeButton);
        ReportDialog dialog(nullptr, "v-2");
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (closeButton)
            dialog.close();
        else
            QTest::mouseClick(dialog.form()->but_cancel, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
        // A report sent afterwards arrives alone: the closed dialog sent nothing.
        ReportDialog later(nullptr, "v-2-later");
        later.show();
        QTest::mouseClick(later.form()->but_send, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 1);
        // The count alone could be met by a body from the closed dialog; the id shows that the one
        // received is the later dialog's.
        QCOMPARE(feedback().first().value("vuza_id").toString(), QStringLiteral("v-2-later"));
    }

    void dontShowSwitch()
    {
        {
            ReportDialog dialog(nullptr, "v-3");
            dialog.show();
            QTest::mouseClick(dialog.form()->cb_dontshow, Qt::LeftButton, {}, QPoint(5, 5));
            // The setting changes with the click, before the dialog closes, and cancelling does
            // not take it back.
            QCOMPARE(settings::kShowOCRFeedback.value(), false);
            QTest::mouseClick(dialog.form()->but_cancel, Qt::LeftButton);
            QCOMPARE(settings::kShowOCRFeedback.value(), false);
        }
        // The first half left the setting false; without this the last check would hold even if
        // the clicks did nothing.
        settings::kShowOCRFeedback.setValue(true);
        ReportDialog dialog(nullptr, "v-4");
        dialog.show();
        QTest::mouseClick(dialog.form()->cb_dontshow, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(dialog.form()->cb_dontshow, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!dialog.form()->cb_dontshow->isChecked());
        // Unchecking the box again does not turn the setting back on.
        QCOMPARE(settings::kShowOCRFeedback.value(), false);
    }

    void pasteIsCutToTheLimit()
    {
        ReportDialog dialog(nullptr, "v-5");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTextEdit* edit = dialog.form()->edit_report;
        edit->setFocus();
        QApplication::clipboard()->setText(QString(1500, QChar('p')));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // 1500 characters go in and 1000 stay. The body is checked as well, so the limit holds for
        // what is sent, not just for what is shown.
        QTRY_COMPARE(edit->toPlainText().size(), 1000);
        QTest::mouseClick(dialog.form()->but_send, Qt::LeftButton);
        QTRY_COMPARE(feedback().size(), 1);
        QCOMPARE(feedback().first().value("comment").toString().size(), 1000);
    }

    void pasteAtTheStartThenUndos()
    {
        ReportDialog dialog(nullptr, "v-6");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTextEdit* edit = dialog.form()->edit_report;
        edit->setFocus();
        QApplication::clipboard()->setText(QString(900, QChar('a')));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->toPlainText().size(), 900);
        QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
        QApplication::clipboard()->setText(QString(400, QChar('b')));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // 900 and 400 make 1300, which is 300 over. The cursor stands after the 400 pasted
        // characters, so the 300 before it go and 100 remain.
        QTRY_COMPARE(edit->toPlainText().size(), 1000);
        // The excess goes from what was pasted, just before the cursor.
        QCOMPARE(edit->toPlainText(), QString(100, QChar('b')) + QString(900, QChar('a')));
        // Each undo or redo that brings the text over the limit is cut back
        // (once its edit is complete) before the next key.
        for (int i = 0; i < 5; ++i) {
            // Just the limit is checked, not the text, so the test does not depend on how the
            // pastes and cuts are grouped into undo steps.
            QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
            QTRY_VERIFY(edit->toPlainText().size() <= 1000);
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY(edit->toPlainText().size() <= 1000);
        }
    }

    void fixedAndCentred()
    {
        ReportDialog dialog(nullptr, "v-7");
        // Equal minimum and maximum sizes keep the user from resizing the dialog. It is never
        // shown here, so size and position must be set by its constructor. On a 1920 by 1080
        // screen the position is (618, 291), as the integer division drops the half.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.size(), QSize(683, 498));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(dialog.pos(), QPoint((screen.width() - 683) / 2, (screen.height() - 498) / 2));
        QVERIFY(dialog.form()->label->text().contains("[Optional]"));
        QCOMPARE(dialog.form()->edit_report->placeholderText(), QStringLiteral("Write your report here..."));
    }
};

VELQUOR_TEST_MAIN(TestReportDialog)
#include "tst_reportdialog.moc"
