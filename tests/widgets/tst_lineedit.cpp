// The code-box line edit: its key signals come before the ordinary key
// handling, and its centred placeholder label follows user edits and its
// own setText only.
#include "lineedit.h"
#include "testmain.h"

#include <QLabel>
#include <QSignalSpy>

// Sends keys to the edit directly and checks both what it reports and what its text, cursor and
// placeholder label become.
class TestLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void keysAreReportedAndStillHandled_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("textAfter");
        QTest::addColumn<int>("cursorAfter");
        // The cursor starts at 3, behind "abc". Backspace leaves "ab" with the cursor at 2, Left
        // only moves it to 2, and Right has nowhere to go and stays at 3.
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << "backspacePressed" << "ab" << 2;
        QTest::newRow("left") << int(Qt::Key_Left) << "leftPressed" << "abc" << 2;
        QTest::newRow("right at the end") << int(Qt::Key_Right) << "rightPressed" << "abc" << 3;
        // An empty signal name means that none of the three signals may come.
        QTest::newRow("other key") << int(Qt::Key_X) << "" << "abcx" << 4;
    }
    void keysAreReportedAndStillHandled()
    {
        QFETCH(int, key);
        QFETCH(QString, signal);
        QFETCH(QString, textAfter);
        QFETCH(int, cursorAfter);
        LineEdit edit;
        edit.setText("abc");
        QStringList order;
        // The signal comes while the text is still as it was before the key.
        connect(&edit, &LineEdit::backspacePressed, [&] { order << "backspacePressed:" + edit.text(); });
        connect(&edit, &LineEdit::leftPressed, [&] { order << "leftPressed:" + edit.text(); });
        connect(&edit, &LineEdit::rightPressed, [&] { order << "rightPressed:" + edit.text(); });
        QTest::keyClick(&edit, Qt::Key(key), Qt::NoModifier);
        // Comparing the whole list also catches a second emission or a signal that belongs to
        // another key.
        QCOMPARE(order, signal.isEmpty() ? QStringList() : QStringList{signal + ":abc"});
        QCOMPARE(edit.text(), textAfter);
        QCOMPARE(edit.cursorPosition(), cursorAfter);
    }

    void placeholderLabelFollowsEditsAndSetText()
    {
        LineEdit edit;
        edit.resize(120, 40);
        edit.setPlaceholderText(QString()); // nothing to remove
        QVERIFY(!edit.placeholderLabel());

        edit.setPlaceholderText("XXXX-XXXX");
        QLabel* label = edit.placeholderLabel();
        QVERIFY(label);
        QCOMPARE(label->text(), QString("XXXX-XXXX"));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The base class's own placeholder has to stay empty, or it would be painted as well as
        // the label.
        QCOMPARE(QBaseQLineEditPlaceholder(edit), QString());
        // isVisible() is false for a child of a hidden window, so the checks below need the edit
        // on screen.
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QVERIFY(label->isVisible());
        QCOMPARE(label->geometry(), edit.rect());

        QTest::keyClicks(&edit, "a");
        QVERIFY(!label->isVisible());
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(label->isVisible());

        edit.setText("abc");
        QVERIFY(!label->isVisible());
        edit.clear(); // the base class's clear leaves the label alone
        QVERIFY(!label->isVisible());
        edit.setText(QString());
        QVERIFY(label->isVisible());

        edit.setPlaceholderText("other");
        // A new text reuses the same label, so a pointer to it stays valid until the placeholder
        // is emptied.
        QCOMPARE(edit.placeholderLabel(), label);
        QCOMPARE(label->text(), QString("other"));

        edit.resize(200, 50);
        QCOMPARE(label->geometry(), QRect(0, 0, 200, 50));
        QFont big = edit.font();
        big.setPointSize(30);
        edit.setFont(big);
        QCOMPARE(label->font().pointSize(), 30);

        // Turns null when the label is destroyed. QTRY_VERIFY runs the event loop while it waits,
        // so a deferred deletion passes too.
        QPointer<QLabel> guard(label);
        edit.setPlaceholderText(QString());
        QVERIFY(!edit.placeholderLabel());
        QTRY_VERIFY(guard.isNull());
    }

private:
    // Taking a QLineEdit reference makes the call reach the base class's placeholderText() even if
    // LineEdit declares one of its own.
    static QString QBaseQLineEditPlaceholder(const QLineEdit& edit) { return edit.placeholderText(); }
};

VELQUOR_TEST_MAIN(TestLineEdit)
#include "tst_lineedit.moc"
