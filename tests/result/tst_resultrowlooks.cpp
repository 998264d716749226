// How the vuza view's rows look to a person: the row under the pointer and
// the focused row (the one just copied) must not be mistaken for each
// other. The rows are built and styled as the view builds a run of them, the
// pointer is the X server's own, and the pixels compared are those painted.
#include "resultrow.h"
#include "styles.h"
#include "testmain.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The mean colour of the row's field inside its frame.
QColor meanColor(QLineEdit* field)
{
    const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = image.rect().adjusted(2, 2, -2, -2);
    qint64 red = 0, green = 0, blue = 0, count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x, ++count) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    }
    if (!count)
        return QColor();
    return QColor(int(red / count), int(green / count), int(blue / count));
}

double distance(const QColor& a, const QColor& b)
{
    return std::sqrt(std::pow(a.red() - b.red(), 2) + std::pow(a.green() - b.green(), 2) +
                     std::pow(a.blue() - b.blue(), 2));
}

} // namespace

class TestResultRowLooks : public QObject
{
    Q_OBJECT

private slots:
    void hoveredAndCopiedRowsDiffer()
    {
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto* column = new QVBoxLayout(&window);
        column->setSpacing(0);
        QList<ResultRow> rows;
        const QStringList values{"x^{2}", "\\frac{a}{b}", "a+b=c", "\\sqrt{2}"};
        for (int i = 0; i < values.size(); ++i) {
            ResultRow row;
            row.makeCopyableLineRow(&window, 0, 0, values.at(i), false, false, false);
            row.lineEdit->setStyleSheet(styles::resultLineEditStyle(i == 0, i == values.size() - 1));
            column->addLayout(row.layout);
            rows.append(row);
        }
        window.resize(520, 200);
        QCursor::setPos(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window); // no window manager to do it
        QTRY_VERIFY(window.isActiveWindow());

        // Two rows amid the run, so that both have the same corners.
        QLineEdit* hovered = rows.at(1).lineEdit;
        QLineEdit* copied = rows.at(2).lineEdit;
        copied->setFocus();
        QTRY_VERIFY(copied->hasFocus());
        QCursor::setPos(hovered->mapToGlobal(hovered->rect().center()));
        QTRY_VERIFY(hovered->underMouse());
        QVERIFY(!copied->underMouse());
        window.grab().save(QStringLiteral("resultrowlooks.png"));

        const QColor hoveredColor = meanColor(hovered);
        const QColor copiedColor = meanColor(copied);
        const QColor restingColor = meanColor(rows.at(3).lineEdit);
        const QString what = QStringLiteral("hovered %1, copied %2, resting %3")
                                 .arg(hoveredColor.name(), copiedColor.name(), restingColor.name());
        // Apart at a glance: far more than two shades of one colour.
        QVERIFY2(distance(hoveredColor, copiedColor) > 100, qPrintable(what));
        // And the hovered row still shows that it is under the pointer.
        QVERIFY2(distance(hoveredColor, restingColor) > 10, qPrintable(what));
        QCursor::setPos(0, 0);
    }
};

VELQUOR_TEST_MAIN(TestResultRowLooks)
#include "tst_resultrowlooks.moc"
