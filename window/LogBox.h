#pragma once
#include <QPlainTextEdit>
#include <QStringList>

// The multi-line box that holds the activity log. It counts the lines that
// were appended, not the lines it shows: a long line wraps and a message
// with line breaks in it shows on several, yet each is one line of the log.
class LogBox : public QPlainTextEdit {
public:
    explicit LogBox(QWidget* parent);

    void appendLine(const QString& line);
    void clearLines();
    qsizetype lineCount() const { return lines_.size(); }
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};
