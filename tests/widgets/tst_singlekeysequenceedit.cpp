// The shortcut field keeps the one combination pressed last.
#include "singlekeysequenceedit.h"
#include "testmain.h"

#include <QSignalSpy>

using Presses = QList<QPair<int, int>>; // key, modifiers

// Presses combinations one after another and checks that the field holds a single one, the latest,
// instead of a growing sequence.
class TestSingleKeySequenceEdit : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheLastCombination_data()
    {
        QTest::addColumn<Presses>("presses");
        QTest::addColumn<QString>("expected");
        // The least number of change signals expected, one for each press in the row.
        QTest::addColumn<int>("emissions");

        QTest::newRow("one") << Presses{{Qt::Key_M, int(Qt::ControlModifier | Qt::AltModifier)}}
                             << "Ctrl+Alt+M" << 1;
        QTest::newRow("second replaces first")
            << Presses{{Qt::Key_M, int(Qt::ControlModifier | Qt::AltModifier)},
                                      {Qt::Key_N, int(Qt::ControlModifier | Qt::AltModifier)}}
            << "Ctrl+Alt+N" << 2;
        // A QKeySequence holds at most four combinations, so a fifth press also shows that the
        // field does not stop once such a sequence would be full.
        QTest::newRow("five presses")
            << Presses{{Qt::Key_A, int(Qt::ShiftModifier)},
                                      {Qt::Key_B, int(Qt::ControlModifier)},
                                      {Qt::Key_C, int(Qt::AltModifier)},
                                      {Qt::Key_D, int(Qt::ControlModifier | Qt::ShiftModifier)},
                                      {Qt::Key_7, int(Qt::ControlModifier)}}
            << "Ctrl+7" << 5;
    }

    void keepsTheLastCombination()
    {
        QFETCH(Presses, presses);
        QFETCH(QString, expected);
        QFETCH(int, emissions);

        SingleKeySequenceEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        QSignalSpy changed(&edit, &QKeySequenceEdit::keySequenceChanged);
        for (const auto& press : presses)
            QTest::keyClick(&edit, Qt::Key(press.first), Qt::KeyboardModifiers(press.second));

        // count() gives the number of combinations, not of keys: Ctrl+Alt+M counts as one.
        QCOMPARE(edit.keySequence().count(), 1);
        // The portable form does not depend on the platform or the language, so the expected texts
        // can be fixed.
        QCOMPARE(edit.keySequence().toString(QKeySequence::PortableText), expected);
        // Ours: one per press; the base class may add its own.
        QVERIFY(changed.count() >= emissions);
        // However many signals came, the last has to carry the final combination, since a listener
        // would keep that one.
        QCOMPARE(changed.last().at(0).value<QKeySequence>().toString(QKeySequence::PortableText), expected);
    }

    void programmaticSequenceAndClear()
    {
        SingleKeySequenceEdit edit;
        // Set from code without a key press, the combination has to be kept as given, and clear()
        // has to leave an empty sequence.
        edit.setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+O")));
        QCOMPARE(edit.keySequence().toString(QKeySequence::PortableText), QString("Ctrl+Alt+O"));
        edit.clear();
        QVERIFY(edit.keySequence().isEmpty());
    }
};

VELQUOR_TEST_MAIN(TestSingleKeySequenceEdit)
#include "tst_singlekeysequenceedit.moc"
