/*
 * Pins down the text helpers in utils: putting formulas between delimiters, turning service error
 * ids into messages, picking local files out of dropped or pasted data, and reading a text file.
 * Tests with a _data slot are table driven: that slot fills the rows, then the slot of the same
 * name runs once per row and fetches the columns by name, so the names in both must agree. The
 * tests share no state and can run in any order.
 */
#include "testmain.h"

#include "equations.h"
#include "textutils.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

class TestTextUtils : public QObject
{
    Q_OBJECT

private slots:
    void wrapWithDelimiters_data();
    void wrapWithDelimiters();
    void wrapDisplayMath_data();
    void wrapDisplayMath();
    void wrapNumberedMath_data();
    void wrapNumberedMath();
    void inlineDelimiters();
    void emailErrorText_data();
    void emailErrorText();
    void passwordErrorText_data();
    void passwordErrorText();
    void localFilesFromMimeData_data();
    void localFilesFromMimeData();
    void localFilesWithoutUriList();
    void readTextFile();
};

void TestTextUtils::wrapWithDelimiters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<bool>("onOwnLines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inline") << "x^{2}" << "<<" << ">>" << false << "<<x^{2}>>";
    // With onOwnLines a line feed goes after the opening and before the closing delimiter, none
    // after the closing one: "[", "x", "]" give three lines.
    QTest::newRow("own lines") << "x" << "[" << "]" << true << "[\nx\n]";
    // Blanks around the text survive, so the helper must not trim.
    QTest::newRow("empty delimiters") << " x " << "" << "" << false << " x ";
    // The text a\b$ comes back as $a\b$$: a delimiter inside the text is neither escaped nor
    // refused.
    QTest::newRow("no escaping") << "a\\b$" << "$" << "$" << false << "$a\\b$$";
}

void TestTextUtils::wrapWithDelimiters()
{
    QFETCH(QString, text);
    QFETCH(QString, opening);
    QFETCH(QString, closing);
    QFETCH(bool, onOwnLines);
    QFETCH(QString, expected);
    QCOMPARE(utils::wrapWithDelimiters(text, opening, closing, onOwnLines), expected);
}

void TestTextUtils::wrapDisplayMath_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("onOwnLines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << false << "$$x$$";
    QTest::newRow("1") << 1 << false << "\\[x\\]";
    QTest::newRow("1 own lines") << 1 << true << "\\[\nx\n\\]";
    QTest::newRow("2") << 2 << false << "\\begin{equation*}x\\end{equation*}";
    QTest::newRow("3") << 3 << false << "\\begin{align*}x\\end{align*}";
    // A style outside 0 to 3 falls back to the dollar form of style 0, so a stray stored number
    // still gives usable output.
    QTest::newRow("5") << 5 << false << "$$x$$";
    // Negative styles take the same fallback, and onOwnLines still applies to it.
    QTest::newRow("-1") << -1 << true << "$$\nx\n$$";
}

void TestTextUtils::wrapDisplayMath()
{
    QFETCH(int, style);
    QFETCH(bool, onOwnLines);
    QFETCH(QString, expected);
    QCOMPARE(utils::wrapDisplayMath("x", style, onOwnLines), expected);
}

void TestTextUtils::wrapNumberedMath_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("onOwnLines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0 << false << "\\begin{equation}x\\end{equation}";
    QTest::newRow("1") << 1 << false << "\\begin{align}x\\end{align}";
    QTest::newRow("1 own lines") << 1 << true << "\\begin{align}\nx\n\\end{align}";
    // Numbered math has two styles, so 7 falls back to the equation environment of style 0.
    QTest::newRow("7") << 7 << false << "\\begin{equation}x\\end{equation}";
}

void TestTextUtils::wrapNumberedMath()
{
    QFETCH(int, style);
    QFETCH(bool, onOwnLines);
    QFETCH(QString, expected);
    QCOMPARE(utils::wrapNumberedMath("x", style, onOwnLines), expected);
}

void TestTextUtils::inlineDelimiters()
{
    QCOMPARE(utils::wrapWithDelimiters("x^{2}", utils::kInlineParenOpen, utils::kInlineParenClose, false),
             QString("\\(x^{2}\\)"));
    QCOMPARE(utils::wrapWithDelimiters("x^{2}", utils::kInlineDollar, utils::kInlineDollar, false), QString("$x^{2}$"));
}

void TestTextUtils::emailErrorText_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("not found") << "email_not_found" << "Email not found";
    // Two ids share one message, so the text cannot be mapped back to an id.
    QTest::newRow("not found or verified") << "email_not_found_or_already_verified" << "Email not found";
    QTest::newRow("exists") << "email_already_exists" << "Already exists";
    QTest::newRow("not verified") << "email_not_verified" << "Email is not verified";
    QTest::newRow("invalid") << "invalid_email" << "Invalid email";
    // Ids of the password table, ids in other letter case and the empty id are unknown here and
    // give an empty text.
    QTest::newRow("password id") << "invalid_password" << "";
    QTest::newRow("capitals") << "EMAIL_NOT_FOUND" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTextUtils::emailErrorText()
{
    QFETCH(QString, id);
    QFETCH(QString, text);
    QCOMPARE(utils::emailErrorText(id), text);
}

void TestTextUtils::passwordErrorText_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid") << "invalid_password" << "Invalid password";
    QTest::newRow("incorrect") << "incorrect_password" << "Incorrect password";
    QTest::newRow("email id") << "invalid_email" << "";
}

void TestTextUtils::passwordErrorText()
{
    QFETCH(QString, id);
    QFETCH(QString, text);
    QCOMPARE(utils::passwordErrorText(id), text);
}

void TestTextUtils::localFilesFromMimeData_data()
{
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QStringList>("expected");
    // The case of the file name is ignored, so Report.PDF matches ".pdf". The list itself is taken
    // literally, and the next row shows that ".PDF" matches nothing: callers must pass lower-case
    // extensions.
    QTest::newRow("pdf only") << QStringList{".pdf"} << QStringList{"/tmp/a/Report.PDF", "/tmp/b/c.pdf"};
    QTest::newRow("upper-case list") << QStringList{".PDF"} << QStringList();
    // An empty list means no filter, so even a file without an extension passes.
    QTest::newRow("everything local") << QStringList()
                                      << QStringList{"/tmp/a/Report.PDF", "/tmp/picture.png", "/tmp/b/c.pdf", "/tmp/noext"};
    // The result follows the order of the URLs, not that of the extensions: ".png" is listed
    // first, yet Report.PDF leads.
    QTest::newRow("two kinds") << QStringList{".png", ".pdf"}
                               << QStringList{"/tmp/a/Report.PDF", "/tmp/picture.png", "/tmp/b/c.pdf"};
}

void TestTextUtils::localFilesFromMimeData()
{
    QFETCH(QStringList, extensions);
    QFETCH(QStringList, expected);
    QMimeData data;
    // The https address ends in .pdf but is not a local file, so no row expects it.
    data.setUrls({QUrl::fromLocalFile("/tmp/a/Report.PDF"), QUrl("https://velquor.example/file.pdf"),
                  QUrl::fromLocalFile("/tmp/picture.png"), QUrl::fromLocalFile("/tmp/b/c.pdf"),
                  QUrl::fromLocalFile("/tmp/noext")});
    QCOMPARE(utils::localFilesFromMimeData(&data, extensions), expected);
}

void TestTextUtils::localFilesWithoutUriList()
{
    QMimeData data;
    // Plain text that looks like a path is not a URL list and yields no files; a null pointer is
    // accepted and yields none either.
    data.setText("/tmp/a.pdf");
    QCOMPARE(utils::localFilesFromMimeData(&data, {}), QStringList());
    QCOMPARE(utils::localFilesFromMimeData(nullptr, {}), QStringList());
}

void TestTextUtils::readTextFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("text.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The accented letter takes two bytes in UTF-8, so decoding the file as Latin-1 would show up
    // as an extra character.
    file.write(QString::fromUtf8("PRETTY_NAME=\"Débian\"\nline two\n").toUtf8());
    // Closing flushes the buffered bytes before the helper opens the file by name.
    file.close();
    QCOMPARE(utils::readTextFile(file.fileName()), QString::fromUtf8("PRETTY_NAME=\"Débian\"\nline two\n"));
    // An unreadable file gives an empty string; the comparison treats null and empty strings as
    // equal.
    QCOMPARE(utils::readTextFile(dir.filePath("missing.txt")), QString());
}

VELQUOR_TEST_MAIN(TestTextUtils)
#include "tst_textutils.moc"
