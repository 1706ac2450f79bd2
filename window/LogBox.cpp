#include "window/LogBox.h"

#include <QTextCursor>

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {}

void LogBox::appendLine(const QString& line)
{
    // appendPlainText() would put a second line into the first block while
    // the first is still empty, losing an empty line at the top.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!lines_.isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    lines_.append(line);
}

void LogBox::clearLines()
{
    clear();
    lines_.clear();
}
