/*
 * Dropped files and files picked after a click both end in filesAdded. The drag handlers let the
 * extension list decide whether a drag is taken and switch the frame between two style sheets,
 * while browsing uses the name filter instead. Only browsing reads and updates the remembered
 * folder.
 */
#include "qdropzone.h"

#include "dialogfunctions.h"
#include "settingskeys.h"
#include "startfolder.h"
#include "textutils.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

const QString kNormalStyle = QStringLiteral("QDropZone { border: 1px dashed gray; }"
                                            "QDropZone:hover { border-color: blue; }");
const QString kDragOverStyle = QStringLiteral("QDropZone { border: 1px dashed gray; }"
                                              "QDropZone:hover { border-color: blue; background: aliceblue; }");

} // namespace

QDropZone::QDropZone(QWidget* parent) : QFrame(parent)
{
    // Equal stretches above and below keep the icon and the two texts centred vertically.
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("dropZoneIcon"));
    icon->setPixmap(QPixmap(QStringLiteral(":/images/upload.svg")));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* text = new QLabel(tr("Drag and drop images or browse"), this);
    text->setObjectName(QStringLiteral("dropZoneText"));
    layout->addWidget(text, 0, Qt::AlignHCenter);

    auto* hint = new QLabel(tr("Accepts .jpg and .png. File size maximum 50MB."), this);
    hint->setObjectName(QStringLiteral("dropZoneHint"));
    hint->setStyleSheet(QStringLiteral("color: #676d8e"));
    layout->addWidget(hint, 0, Qt::AlignHCenter);

    layout->addStretch(1);

    setAcceptDrops(true);
    setStyleSheet(kNormalStyle);
}

void QDropZone::setFilters(const QString& nameFilter, const QStringList& extensions)
{
    m_nameFilter = nameFilter;
    m_extensions = extensions;
}

void QDropZone::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    browseFiles();
    event->accept();
}

void QDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag with no accepted file is left unaccepted, so Qt sends no drop for it and the frame
    // keeps its normal look.
    if (utils::localFilesFromMimeData(event->mimeData(), m_extensions).isEmpty())
        return;
    event->acceptProposedAction();
    setStyleSheet(kDragOverStyle);
}

void QDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    setStyleSheet(kNormalStyle);
}

void QDropZone::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight has to be removed here, before the
    // early return.
    setStyleSheet(kNormalStyle);
    const QStringList files = utils::localFilesFromMimeData(event->mimeData(), m_extensions);
    if (files.isEmpty())
        return;
    // Receivers run before the drop is accepted, so slow work in them holds up the drag's source.
    emit filesAdded(files);
    event->acceptProposedAction();
}

void QDropZone::browseFiles()
{
    const QStringList files = dialogs::getOpenFileNames(this, tr("Select files"),
                                                        utils::openStartFolder(settings::kLastOpenedFolder.value()),
                                                        m_nameFilter);
    if (files.isEmpty())
        return;
    // The first file stands for the selection: /home/a/pics/x.png stores /home/a/pics. Cancelling
    // returns earlier and keeps the old folder.
    settings::kLastOpenedFolder.setValue(QFileInfo(files.first()).absolutePath());
    emit filesAdded(files);
}
