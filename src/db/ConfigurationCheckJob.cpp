#include "db/ConfigurationCheckJob.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {

// How long past its limit a check may take to notice it: SQLite looks at
// the limits every thousand instructions, but one instruction (the check
// of the whole file's structure) can take a moment on a large file.
constexpr int kGraceMs = 1000;

}  // namespace

struct ConfigurationCheckJob::Shared {
    ConfigurationCheck::Control control;
    QMutex mutex;
    ConfigurationCheck::Outcome outcome;
};

ConfigurationCheckJob::ConfigurationCheckJob(QString path, QString copy, ConfigurationCheck::Limits limits,
                                             QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_copy(std::move(copy)),
      m_limits(limits),
      m_shared(std::make_shared<Shared>())
{
}

ConfigurationCheckJob::~ConfigurationCheckJob()
{
    if (m_thread == nullptr) return;
    m_shared->control.cancel.store(true);
    disconnect(m_thread, nullptr, this, nullptr);
    // A cancelled check ends at SQLite's next look at the limits, at once
    // but for the one instruction that checks the file's structure. Given
    // that moment, it does not outlive the program (which may be closing);
    // past it, it ends on its own and the thread deletes itself.
    if (m_thread->isRunning()) m_thread->wait(QDeadlineTimer(kGraceMs));
}

void ConfigurationCheckJob::start()
{
    if (m_thread != nullptr || m_done) return;
    std::shared_ptr<Shared> shared = m_shared;
    QThread* thread = QThread::create([shared, path = m_path, copy = m_copy, limits = m_limits] {
        ConfigurationCheck::Outcome out =
            copy.isEmpty() ? ConfigurationCheck::run(path, limits, &shared->control)
                           : ConfigurationCheck::copyAndRun(path, copy, limits, &shared->control);
        const QMutexLocker lock(&shared->mutex);
        shared->outcome = std::move(out);
    });
    thread->setObjectName(QStringLiteral("configuration check"));
    m_thread = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this] {
        if (m_done) return;
        takeOutcome();
        emit finished();
    });
    thread->start();
}

void ConfigurationCheckJob::cancel() { m_shared->control.cancel.store(true); }

bool ConfigurationCheckJob::isRunning() const { return m_thread != nullptr && !m_done; }

int ConfigurationCheckJob::percent() const { return m_shared->control.percent.load(); }

void ConfigurationCheckJob::takeOutcome()
{
    const QMutexLocker lock(&m_shared->mutex);
    m_outcome = m_shared->outcome;
    m_done = true;
}

const ConfigurationCheck::Outcome& ConfigurationCheckJob::wait()
{
    if (m_done) return m_outcome;
    start();
    const auto limit = static_cast<qint64>(m_limits.time.count()) + kGraceMs;
    if (m_thread != nullptr && m_thread->wait(QDeadlineTimer(limit))) {
        takeOutcome();
        return m_outcome;
    }
    cancel();
    m_done = true;
    m_outcome = {};
    m_outcome.verdict = ConfigurationCheck::Verdict::TooSlow;
    m_outcome.problem = ConfigurationCheck::tooSlowProblem(m_limits);
    return m_outcome;
}
