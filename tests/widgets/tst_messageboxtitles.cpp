// Message boxes, as the program shows them (the modal static functions),
// are wide enough for their whole title beside the window manager's
// buttons, however short their text; a long text still sizes the box.
#include "messageboxtitles.h"
#include "testmain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

class TestMessageBoxTitles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MessageBoxTitles::install(qApp); }

    void wholeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("the application's name, a short text") << "Velquor Quarvint Tool" << "Nothing to export";
        QTest::newRow("a short title") << "Warning" << "Can't access the file";
        QTest::newRow("a long text") << "Velquor Quarvint Tool"
                                     << "Could not access server. Please check your network connection and try again.";
    }
    void wholeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        int width = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            width = box->width();
            box->accept();
        });
        answer.start(20);
        QMessageBox::warning(nullptr, title, text, QMessageBox::Ok);
        QVERIFY2(width >= MessageBoxTitles::neededWidth(title),
                 qPrintable(QString("%1 < %2").arg(width).arg(MessageBoxTitles::neededWidth(title))));
        // A long text still widens the box for itself.
        QVERIFY(width >= qMin(QFontMetrics(QApplication::font()).horizontalAdvance(text), 400));
    }
};

VELQUOR_TEST_MAIN(TestMessageBoxTitles)
#include "tst_messageboxtitles.moc"
