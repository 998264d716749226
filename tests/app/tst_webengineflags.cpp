/*
 * Checks the text that startup::withOwnPageFlags returns for a given set of switches, byte for
 * byte, so their order counts as well as their content. Given switches come first and the
 * program's missing ones follow. The table supplies input and result, and the test slot passes
 * each input as an argument, not through the environment.
 */
#include "testmain.h"

#include "webengineflags.h"

// The program's web engine switches join those of the environment, whose
// own values stand.
class TestWebEngineFlags : public QObject
{
    Q_OBJECT

private slots:
    void withOwnPageFlags_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray own = "--renderer-process-limit=1 --disable-features=CompressParkableStrings "
                               "--js-flags=\"--expose-gc --no-memory-reducer --no-wasm-tier-up\"";
        QTest::newRow("none given") << QByteArray() << own;
        QTest::newRow("blank") << QByteArray("  ") << own;
        QTest::newRow("software rendering") << QByteArray("--disable-gpu") << QByteArray("--disable-gpu " + own);
        QTest::newRow("own renderer limit") << QByteArray("--renderer-process-limit=3")
                                            << QByteArray("--renderer-process-limit=3 --disable-features="
                                                          "CompressParkableStrings --js-flags=\"--expose-gc --no-memory-reducer --no-wasm-tier-up\"");
        // A given limit or given script flags replace the program's, but disabled features are
        // joined in a single switch, the program's name first.
        QTest::newRow("features disabled") << QByteArray("--disable-features=Foo,Bar")
                                           << QByteArray("--disable-features=CompressParkableStrings,Foo,Bar "
                                                         "--renderer-process-limit=1 --js-flags=\"--expose-gc "
                                                         "--no-memory-reducer --no-wasm-tier-up\"");
        QTest::newRow("own script flags") << QByteArray("--js-flags=--max-old-space-size=64")
                                          << QByteArray("--js-flags=--max-old-space-size=64 "
                                                        "--renderer-process-limit=1 "
                                                        "--disable-features=CompressParkableStrings");
        // Feeding in the full set must change nothing, so the feature name may not be listed
        // twice.
        QTest::newRow("all given") << own << own;
    }

    void withOwnPageFlags()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, expected);
        QCOMPARE(startup::withOwnPageFlags(given), expected);
    }
};

VELQUOR_TEST_MAIN(TestWebEngineFlags)
#include "tst_webengineflags.moc"
