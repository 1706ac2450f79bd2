/*
 * Makes the title from the path's text alone, without opening the file; the second function passes
 * the running program's own path to the first.
 */
#include "window/ApplicationTitle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

std::string applicationTitleOf(const std::string& executablePath)
{
    QString name = QFileInfo(QString::fromStdString(executablePath)).fileName();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name.truncate(dot);
    // A name that starts with a full stop is cut to nothing and gives an empty title.
    if (name.isEmpty())
        return {};
    // A character outside the basic plane is two UTF-16 units; keep both.
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return (name.left(first) + name.mid(first).toLower()).toStdString();
}

std::string applicationTitle() { return applicationTitleOf(QCoreApplication::applicationFilePath().toStdString()); }
