/*
 * Renders a message box's title and text as one line for standard error when an environment
 * variable asks for it; otherwise the function handed out is empty and must be tested before a
 * call.
 */
#include "app/MessageLog.h"

#include <QByteArray>

#include <cstdio>

QString MessageLogLine(const QString& title, const QString& text)
{
    QString t = text;
    // The pair goes first: replaced singly, CR LF would give two separators for one line break.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    t.replace(QChar(13), QStringLiteral(" | "));
    t.replace(QChar(10), QStringLiteral(" | "));
    return QStringLiteral("message: ") + title + QStringLiteral(": ") + t;
}

MessageLog MessageLogFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("ORVTOLK_MESSAGE_LOG")) return {};
    return [](const QString& title, Ui::Icon, const QString& text) {
        const QByteArray line = MessageLogLine(title, text).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
    };
}
