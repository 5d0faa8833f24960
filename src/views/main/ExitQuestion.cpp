/*
 * Lets a close go ahead when nothing is at risk or it was agreed to, and otherwise holds it until
 * a Yes starts the close again.
 */
#include "views/main/ExitQuestion.h"

#include "app/ExitRisks.h"
#include "views/common/AskFirst.h"

#include <QMessageBox>

ExitQuestion::ExitQuestion(QWidget* window, Runtime& rt) : QObject(window), m_window(window), m_rt(rt) {}

bool ExitQuestion::askFirst(const std::function<void()>& closeAgain)
{
    if (m_agreed) return false;
    if (m_box) {
        m_box->raise();
        return true;
    }
    const QStringList risks = ExitRisks(m_rt);
    if (risks.isEmpty()) return false;
    m_box = AskYesNo(m_window, QStringLiteral("Exit"), ExitQuestionText(risks), [this, closeAgain] {
        // Set before closeAgain, which comes back through askFirst and would otherwise ask the
        // same question again.
        m_agreed = true;
        closeAgain();
    });
    m_box->setObjectName(QStringLiteral("askExit"));
    // Answered, the question is over even before the box is deleted.
    connect(m_box, &QDialog::finished, this, [this] { m_box = nullptr; });
    return true;
}

void ExitQuestion::agree()
{
    m_agreed = true;
    if (QMessageBox* box = m_box) {
        // Cleared first, so box() is already null while reject() runs.
        m_box = nullptr;
        box->reject();
        delete box;
    }
}
