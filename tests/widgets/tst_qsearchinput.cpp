// The gallery's search field: one search after typing pauses, never the
// same typed text twice in a row, Return at once, and the magnifier that
// follows the focus.
#include "qsearchinput.h"
#include "testmain.h"
#include "timerwait.h"

#include <QAction>
#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

const int kDelay = 60;

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Runs the event loop until every typing pause started so far has run out.
bool pausesRunOut(int delay)
{
    return timerOfLengthFired(delay * 2);
}

} // namespace

class TestQSearchInput : public QObject
{
    Q_OBJECT

private slots:
    // Steps: "type:<text>" clicks the keys, "back" is Backspace, "clear"
    // selects all and deletes, "return" the main Return key, "enter" the
    // keypad's, "wait:<n>" lets the typing pause run out and expects n
    // searches so far.
    void searchesAfterTyping_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("searches");
        QTest::newRow("abc once") << QStringList{"type:abc", "wait:1"} << QStringList{"abc"};
        QTest::newRow("abc then abd") << QStringList{"type:abc", "wait:1", "back", "type:d", "wait:2", "wait:2"}
                                      << QStringList{"abc", "abd"};
        QTest::newRow("same text again") << QStringList{"type:abc", "wait:1", "back", "type:c", "wait:1"}
                                         << QStringList{"abc"};
        QTest::newRow("cleared text is forgotten")
            << QStringList{"type:abc", "wait:1", "clear", "wait:1", "type:abc", "wait:2"} << QStringList{"abc", "abc"};
        QTest::newRow("return at once, then recorded")
            << QStringList{"type:ab", "return", "wait:2"} << QStringList{"ab", "ab"};
        QTest::newRow("return repeats a searched text")
            << QStringList{"type:ab", "wait:1", "return", "wait:2"} << QStringList{"ab", "ab"};
        QTest::newRow("return on an empty field") << QStringList{"return", "wait:1"} << QStringList{""};
        QTest::newRow("keypad enter is typing") << QStringList{"type:ab", "enter", "wait:1"} << QStringList{"ab"};
        QTest::newRow("a modifier release restarts the pause")
            << QStringList{"type:ab", "shift", "wait:1"} << QStringList{"ab"};
    }

    void searchesAfterTyping()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, searches);
        QSearchInput input;
        input.setTypingDelay(kDelay);
        input.show();
        QVERIFY(QTest::qWaitForWindowExposed(&input));
        QSignalSpy spy(&input, &QSearchInput::DoSearch);
        for (const QString& step : steps) {
            if (step.startsWith("type:")) {
                QTest::keyClicks(&input, step.mid(5));
            } else if (step == "back") {
                QTest::keyClick(&input, Qt::Key_Backspace);
            } else if (step == "clear") {
                QTest::keyClick(&input, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(&input, Qt::Key_Delete);
                QVERIFY(input.text().isEmpty());
                QVERIFY(input.lastSearchedText().isEmpty());
            } else if (step == "return") {
                const int before = spy.count();
                QTest::keyPress(&input, Qt::Key_Return);
                QCOMPARE(spy.count(), before + 1); // before the key is released
                QTest::keyRelease(&input, Qt::Key_Return);
            } else if (step == "enter") {
                const int before = spy.count();
                QTest::keyClick(&input, Qt::Key_Enter, Qt::KeypadModifier);
                QCOMPARE(spy.count(), before);
            } else if (step == "shift") {
                QTest::keyClick(&input, Qt::Key_Shift);
            } else if (step.startsWith("wait:")) {
                QVERIFY(pausesRunOut(kDelay));
                QCOMPARE(spy.count(), step.mid(5).toInt());
            }
        }
        QStringList texts;
        for (const QList<QVariant>& call : qAsConst(spy)) {
            texts.append(call.at(0).toString());
            QCOMPARE(call.at(1).toBool(), false);
        }
        QCOMPARE(texts, searches);
    }

    void onlyTheLatestPauseSearches()
    {
        QSearchInput input;
        input.setTypingDelay(kDelay);
        QSignalSpy spy(&input, &QSearchInput::DoSearch);
        QElapsedTimer sinceLastKey;
        QTest::keyClicks(&input, "x");
        // A third of the pause goes by before the next key; no event runs
        // meanwhile, so the first pause cannot end before that key however
        // long the machine stalls.
        QTest::qSleep(kDelay / 3);
        sinceLastKey.start();
        QTest::keyClicks(&input, "y");
        QVERIFY(spy.wait(10000));
        // The pause counts from the last key: the first key's has no say.
        QVERIFY2(sinceLastKey.elapsed() >= kDelay, qPrintable(QString::number(sinceLastKey.elapsed())));
        QVERIFY(pausesRunOut(kDelay));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("xy"));
        QCOMPARE(input.lastSearchedText(), QStringLiteral("xy"));
    }

    void noSearchAfterTheFieldIsGone()
    {
        auto* input = new QSearchInput;
        input->setTypingDelay(kDelay);
        int searches = 0;
        connect(input, &QSearchInput::DoSearch, this, [&searches] { ++searches; });
        QTest::keyClicks(input, "abc");
        delete input;
        QVERIFY(pausesRunOut(kDelay));
        QCOMPARE(searches, 0);
    }

    void magnifierFollowsTheFocus()
    {
        QSearchInput input;
        const QImage off = iconImage(QIcon(":/images/new_design/search_off.svg"));
        const QImage on = iconImage(QIcon(":/images/new_design/search_on.svg"));
        QVERIFY(!off.isNull());
        QVERIFY(off != on);
        QCOMPARE(input.searchAction()->text(), QStringLiteral("Search"));
        QVERIFY(input.actions().contains(input.searchAction()));
        QCOMPARE(iconImage(input.searchAction()->icon()), off);
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&input, &in);
        QCOMPARE(iconImage(input.searchAction()->icon()), on);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&input, &out);
        QCOMPARE(iconImage(input.searchAction()->icon()), off);
    }
};

VELQUOR_TEST_MAIN(TestQSearchInput)
#include "tst_qsearchinput.moc"
