// A target application for the text-injection tests: a line edit, a text edit and a
// password field in one window. It takes commands on stdin, one per line, and answers each
// with one line on stdout (texts in base64, offsets in UTF-16 units):
//   focus <field>               give the field the keyboard focus        -> ok
//   set <field> <base64>        replace the text, caret at the end       -> ok
//   select <field> <from> <to>  select a range                           -> ok
//   get <field>                 -> text <base64>
//   caret <field>               -> caret <offset>
//   watch <field>               from now on, every change of the field   -> ok
//                               also writes "changed <ns> <base64>" (CLOCK_MONOTONIC)
// Fields: line, edit, password.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(u"mq textfields"_s);
    auto *layout = new QVBoxLayout(&window);
    auto *line = new QLineEdit;
    auto *edit = new QTextEdit;
    auto *password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(line);
    layout->addWidget(edit);
    layout->addWidget(password);
    window.resize(500, 300);
    window.show();

    const auto reply = [](const QByteArray &text) {
        fputs(text.constData(), stdout);
        fputc('\n', stdout);
        fflush(stdout);
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            const QByteArray command = words.value(0);
            const QByteArray name = words.value(1);
            QLineEdit *lineEdit = name == "line" ? line : name == "password" ? password : nullptr;
            QWidget *field = lineEdit ? static_cast<QWidget *>(lineEdit) : edit;
            if (command == "focus") {
                window.activateWindow();
                field->setFocus(Qt::OtherFocusReason);
                reply("ok");
            } else if (command == "set") {
                const QString text = QString::fromUtf8(QByteArray::fromBase64(words.value(2)));
                if (lineEdit) {
                    lineEdit->setText(text);
                } else {
                    edit->setPlainText(text);
                    edit->moveCursor(QTextCursor::End);
                }
                reply("ok");
            } else if (command == "select") {
                const int from = words.value(2).toInt();
                const int to = words.value(3).toInt();
                if (lineEdit) {
                    lineEdit->setSelection(from, to - from);
                } else {
                    QTextCursor cursor = edit->textCursor();
                    cursor.setPosition(from);
                    cursor.setPosition(to, QTextCursor::KeepAnchor);
                    edit->setTextCursor(cursor);
                }
                reply("ok");
            } else if (command == "get") {
                const QString text = lineEdit ? lineEdit->text() : edit->toPlainText();
                reply("text " + text.toUtf8().toBase64());
            } else if (command == "watch") {
                // For timing: the moment the text changed, on the clock every process shares.
                const auto report = [&reply, edit, lineEdit] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    const QString text = lineEdit ? lineEdit->text() : edit->toPlainText();
                    reply("changed " + QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) + ' ' +
                          text.toUtf8().toBase64());
                };
                if (lineEdit)
                    QObject::connect(lineEdit, &QLineEdit::textChanged, field, report);
                else
                    QObject::connect(edit, &QTextEdit::textChanged, field, report);
                reply("ok");
            } else if (command == "caret") {
                const int caret = lineEdit ? lineEdit->cursorPosition() : edit->textCursor().position();
                reply("caret " + QByteArray::number(caret));
            } else {
                reply("error");
            }
        }
    });
    return app.exec();
}
