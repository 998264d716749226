// The keyboard state read from the X server's key map: which virtual keys a
// held combination sets, through real key presses on the test's display.
#include "keyboardstate.h"
#include "testmain.h"

#include <QProcess>

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QList<int> downKeys()
{
    KeyboardState state;
    int error = -1;
    if (!KeyboardStateSource::platformSource()->read(state, error))
        return {-1};
    QList<int> keys;
    for (int code = 0; code < 256; ++code) {
        if (state.isDown(code))
            keys << code;
    }
    return keys;
}

} // namespace

class TestKeyboardState : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        xdotool({"keyup", "ctrl", "shift", "alt", "k", "5", "z", "Control_R", "Shift_R", "Alt_R", "super",
                 "ISO_Level3_Shift"});
    }

    void heldKeys_data()
    {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("exact"); // or at least these (a display may give both sides one key code)

        QTest::newRow("nothing") << QStringList{} << QList<int>{} << true;
        QTest::newRow("ctrl+shift+k") << QStringList{"ctrl+shift+k"} << QList<int>{0x10, 0x11, 'K', 0xA0, 0xA2} << true;
        QTest::newRow("alt+5") << QStringList{"alt+5"} << QList<int>{0x12, '5'} << true;
        QTest::newRow("right-hand modifiers and a letter")
            << QStringList{"Control_R", "Shift_R", "z"} << QList<int>{0x10, 0x11, 'Z', 0xA1, 0xA3} << false;
        QTest::newRow("super takes no part") << QStringList{"super+k"} << QList<int>{'K'} << true;
        // AltGr is no modifier of a combination the hotkey filter can grab.
        QTest::newRow("AltGr takes no part") << QStringList{"ISO_Level3_Shift+k"} << QList<int>{'K'} << true;
    }

    void heldKeys()
    {
        QFETCH(QStringList, held);
        QFETCH(QList<int>, expected);
        QFETCH(bool, exact);
        if (!held.isEmpty())
            QVERIFY(xdotool(QStringList{"keydown"} + held));
        if (exact) {
            QTRY_COMPARE(downKeys(), expected);
            return;
        }
        QTRY_VERIFY2(std::all_of(expected.begin(), expected.end(), [](int key) { return downKeys().contains(key); }),
                     qPrintable(QString("down: %1").arg(QVariant::fromValue(downKeys()).toStringList().join(','))));
        for (int key : downKeys())
            QVERIFY2(key == 0x10 || key == 0x11 || key == 0xA0 || key == 0xA1 || key == 0xA2 || key == 0xA3 ||
                         expected.contains(key),
                     qPrintable(QString::number(key)));
    }
};

VELQUOR_TEST_MAIN(TestKeyboardState)
#include "tst_keyboardstate.moc"
