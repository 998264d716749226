#pragma once

// What the vuza view's tests share: a host window that answers the view's
// size requests as the main window does, the clipboard read back by another
// process while the event loop runs, and modal boxes answered by the test.

#include "vuzaviewframe.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// Holds the view like the main window: clears the size flag of UpdateSize
// and records the window size changes asked for.
class ViewTestHost : public QWidget
{
public:
    ViewTestHost(VuzaControllerSwitch* switcher, const QUrl& page)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new VuzaViewFrame(switcher, this, page);
        layout->addWidget(view);
        QObject::connect(view, &VuzaViewFrame::UpdateSize, this, [this](QSize, QSize newSize, bool* pending) {
            sizes.append(newSize);
            if (pending)
                *pending = false;
        });
        QObject::connect(view, &VuzaViewFrame::ChangeWindowSize, this,
                         [this](int dw, int dh) { windowChanges.append(QSize(dw, dh)); });
        resize(900, 760);
    }

    VuzaViewFrame* view = nullptr;
    QList<QSize> sizes;
    QList<QSize> windowChanges;
};

// The first row of that kind, and of that value type unless none is given
// (the MOL, InChI and InChI key rows share one kind).
inline const ResultRow* rowOfKind(const QList<ResultRow>& rows, int kind,
                                  const QString& valueType = QString())
{
    for (const ResultRow& row : rows)
        if (row.kind == kind && (valueType.isNull() || row.valueType == valueType))
            return &row;
    return nullptr;
}

// The clipboard's content for `target` as another X client reads it. The
// read runs while this process's event loop answers the X requests.
inline QByteArray readClipboard(const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", target});
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        qWarning() << "xclip did not end";
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

inline QStringList clipboardTargets()
{
    QStringList targets;
    for (const QByteArray& line : readClipboard(QStringLiteral("TARGETS")).split('\n'))
        if (!line.trimmed().isEmpty())
            targets.append(QString::fromLatin1(line.trimmed()));
    return targets;
}

// Answers the next message box that becomes modal: records its title and
// text and presses `button` (or the first button when the box has none of
// that kind), or, with `key` set, types that key into the box as a user
// of the keyboard would.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok) : button(button)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            if (seen)
                seen();
            buttonTexts.clear();
            for (QAbstractButton* b : box->buttons())
                buttonTexts.append(b->text());
            ++boxes;
            if (key != Qt::Key_unknown) {
                QTest::keyClick(box, key);
                return;
            }
            QAbstractButton* target = box->button(this->button);
            if (!target && !box->buttons().isEmpty())
                target = box->buttons().first();
            if (target)
                target->click();
            else
                box->close();
        });
        timer.start();
    }

    QMessageBox::StandardButton button;
    Qt::Key key = Qt::Key_unknown;
    QTimer timer;
    QString title;
    QString text;
    QStringList buttonTexts;
    int boxes = 0;
    std::function<void()> seen; // called while each box is up
};
