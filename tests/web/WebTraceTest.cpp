// The engineer's trace: the web face's lines go to "orv.web" and are
// switched by the logging rules, the activity log's records stay where they
// were.
#include "WebFixture.h"
#include "web/Log.h"

#include <QLoggingCategory>

namespace {

QStringList g_traced;  // "category: text" of every message while a case runs

void traceCapture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg) g_traced << QLatin1String(context.category) + QStringLiteral(": ") + text;
}

// Rules and what they leave of the web face's trace of a request.
struct TraceCase {
    const char* rules;
    bool webTraced;
};

}  // namespace

TEST_F(WebTest, TheWebTraceIsSwitchedByTheLoggingRules)
{
    // The environment's rules come after those set here and would decide.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) GTEST_SKIP() << "QT_LOGGING_RULES is set";
    const TraceCase cases[] = {
        {"", false},  // off by default
        {"orv.web.debug=true", true},
        {"orv.serial.debug=true", false},  // another layer's switch leaves the web's off
        {"orv.*.debug=true", true},
        {"orv.*.debug=true\norv.web.debug=false", false},
    };
    const QtMessageHandler previous = qInstallMessageHandler(traceCapture);
    int peer = 2;
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.rules);
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        g_traced.clear();
        webNotes.clear();
        // Each case from an address of its own: the refusals of one peer
        // within a few seconds are gathered into one record.
        const QString from = QStringLiteral("127.0.0.%1").arg(peer++);
        QTcpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress(from), 0));
        ASSERT_TRUE(connectTo(socket));
        socket.write("GET /api/v1/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const HttpReply r = readReply(socket);
        EXPECT_EQ(r.status, 401);
        const bool traced = std::any_of(g_traced.cbegin(), g_traced.cend(), [&from](const QString& line) {
            return line.startsWith(QStringLiteral("orv.web: connection from ") + from);
        });
        EXPECT_EQ(traced, c.webTraced) << g_traced.join(QLatin1Char('\n')).toStdString();
        // The refusal is the operator's record whatever the trace does.
        EXPECT_EQ(webNotes.size(), 1);
    }
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);
}
