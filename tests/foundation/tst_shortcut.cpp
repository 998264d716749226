/*
 * Checks a keyboard shortcut held as two ints, a Qt modifier mask and a Qt key. It covers reset
 * and comparison, then the three forms derived from the pair: display text, QKeySequence and
 * native codes. Each slot builds its own Shortcut, so the tests share no state and can run in any
 * order.
 */
#include "testmain.h"

#include "shortcut.h"

using utils::shortcuts::Shortcut;

// QTest runs the private slots as tests; a slot with a _data partner runs once per row of it.
// Q_OBJECT in a .cpp file needs the moc output included after the class, at the end.
class TestShortcut : public QObject
{
    Q_OBJECT

private slots:
    void emptyShortcut()
    {
        // Starts from non-default values so that reset() has both fields to change.
        Shortcut s(Qt::ControlModifier, Qt::Key_M);
        s.reset();
        QCOMPARE(s.modifiers, 0);
        QCOMPARE(s.key, int(Qt::Key_Escape));
        QVERIFY(s == Shortcut());
        QVERIFY(Shortcut(0, Qt::Key_M) != Shortcut(int(Qt::AltModifier), Qt::Key_M));
    }

    void displayText_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("spaced");
        QTest::addColumn<QString>("compact");
        const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        QTest::newRow("ctrl alt M") << ctrlAlt << int(Qt::Key_M) << "CTRL + ALT + M"
                                    << "CTRL+ALT+M";
        // The order of the text is fixed as Ctrl, Alt, Shift, key, whatever order the bits are
        // combined in; Meta adds nothing.
        QTest::newRow("all modifiers, digit") << int(Qt::ShiftModifier | Qt::MetaModifier | ctrlAlt)
                                              << int(Qt::Key_7) << "CTRL + ALT + SHIFT + 7"
                                              << "CTRL+ALT+SHIFT+7";
        QTest::newRow("empty") << 0 << int(Qt::Key_Escape) << ""
                               << "";
        // Escape is the key of an empty shortcut, so no key and no separator follow the modifier.
        QTest::newRow("shift escape") << int(Qt::ShiftModifier) << int(Qt::Key_Escape) << "SHIFT"
                                      << "SHIFT";
        QTest::newRow("ctrl F5") << int(Qt::ControlModifier) << int(Qt::Key_F5) << "CTRL + "
                                 << "CTRL+";
        QTest::newRow("letter alone") << 0 << int(Qt::Key_Z) << "Z"
                                      << "Z";
        QTest::newRow("meta is not shown") << int(Qt::MetaModifier) << int(Qt::Key_A) << "A"
                                           << "A";
        QTest::newRow("other key alone") << 0 << int(Qt::Key_Space) << ""
                                         << "";
    }

    void displayText()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QString, spaced);
        QFETCH(QString, compact);
        const Shortcut s(modifiers, key);
        QCOMPARE(s.toString(true), spaced);
        QCOMPARE(s.toString(false), compact);
    }

    void keySequence_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("key");
        QTest::addColumn<QKeySequence>("expected");
        QTest::newRow("unknown key") << int(Qt::ControlModifier) << int(Qt::Key_unknown) << QKeySequence();
        // A modifier key pressed by itself gives just that key: the Shift bit passed here does not
        // reach the sequence.
        QTest::newRow("bare control")
            << int(Qt::ShiftModifier) << int(Qt::Key_Control) << QKeySequence(Qt::Key_Control);
        QTest::newRow("bare alt") << 0 << int(Qt::Key_Alt) << QKeySequence(Qt::Key_Alt);
        QTest::newRow("ctrl alt M") << int(Qt::ControlModifier | Qt::AltModifier) << int(Qt::Key_M)
                                    << QKeySequence(Qt::CTRL + Qt::ALT + Qt::Key_M);
        QTest::newRow("meta shift F5") << int(Qt::MetaModifier | Qt::ShiftModifier) << int(Qt::Key_F5)
                                       << QKeySequence(Qt::META + Qt::SHIFT + Qt::Key_F5);
        QTest::newRow("keypad bit dropped") << int(Qt::KeypadModifier | Qt::ControlModifier) << int(Qt::Key_1)
                                            << QKeySequence(Qt::CTRL + Qt::Key_1);
    }

    void keySequence()
    {
        QFETCH(int, modifiers);
        QFETCH(int, key);
        QFETCH(QKeySequence, expected);
        QCOMPARE(Shortcut(modifiers, key).toKeySequence(), expected);
    }

    void nativeCodes()
    {
        const Shortcut ctrlAltM(Qt::ControlModifier | Qt::AltModifier, Qt::Key_M);
        // Ctrl and Alt together give 3 and Shift gives 4, with Meta ignored below.
        QCOMPARE(ctrlAltM.nativeModifiers(), 3u);
        // Letters and digits map to their ASCII codes: M is 77, 0 is 48, Z is 90.
        QCOMPARE(ctrlAltM.nativeKey(), 77u);
        QCOMPARE(Shortcut(Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_0).nativeModifiers(), 4u);
        QCOMPARE(Shortcut(Qt::ShiftModifier, Qt::Key_0).nativeKey(), 48u);
        QCOMPARE(Shortcut(0, Qt::Key_Z).nativeKey(), 90u);
    }

    void nativeKeyOfAnotherKeyFallsBackToA()
    {
        // Must precede the call that logs; the test also fails if this exact message never
        // arrives.
        QTest::ignoreMessage(QtCriticalMsg, "Invalid key: Key_F5");
        QCOMPARE(Shortcut(Qt::ControlModifier, Qt::Key_F5).nativeKey(), 65u);
    }
};

VELQUOR_TEST_MAIN(TestShortcut)
#include "tst_shortcut.moc"
