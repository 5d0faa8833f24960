/*
 * Quotes salvo names for messages and looks up an output's trimmed label in the Stations table.
 */
#include "views/salvos/SalvoText.h"

#include "core/System.h"
#include "core/TableCursor.h"

#include <QVariant>

QString QuotedSalvo(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

QString SalvoOutputLabel(const System& sys, int output)
{
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen()) return {};
    const QVariantList labels = rs->columnValues(QStringLiteral("Label"), output);
    // Output 3 is at index 2; a shorter list gives an empty string.
    return labels.size() >= output ? labels.at(output - 1).toString().trimmed() : QString();
}
