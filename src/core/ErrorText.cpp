/*
 * Builds the wording of numbered error messages and, in ReportError, passes it to the user
 * interface.
 */
#include "core/ErrorText.h"

#include "core/System.h"
#include "core/Ui.h"

namespace ErrorText {

QString signedNumber(long long n)
{
    if (n < 0) return QStringLiteral("-") + QString::number(-n);
    return QStringLiteral(" ") + QString::number(n);
}

QString errorLines(const QString& first, long long number, const QString& description)
{
    // The number brings its own leading blank, so 53 reads "Error #  53 - " with two blanks and -5
    // reads "Error # -5 - " with one.
    return first + CR + CR + QStringLiteral("Error # ") + signedNumber(number) + QStringLiteral(" - ") +
           description;
}

QString reportErrorText(const QString& context, long long number, const QString& description)
{
    return QStringLiteral("Error in ") + context + CR + QStringLiteral("Error # ") + signedNumber(number) +
           QStringLiteral(" - ") + description;
}

}  // namespace ErrorText

void ReportError(System& sys, const QString& context, long long number, const QString& description)
{
    // Without a user interface the error is dropped here and the caller is not told.
    if (sys.ui == nullptr) return;
    sys.ui->showMessage(QStringLiteral("Error Processing"), Ui::Icon::Exclamation,
                        ErrorText::reportErrorText(context, number, description));
}
