/*
 * Attaches one QSignalSpy to each of four change signals and turns what they caught into short
 * strings that a test can compare. take() renders the spies one after another and then empties
 * them, so a call reports just the emissions since the previous one.
 */
#pragma once

#include "core/ConfigChanges.h"

#include <QSignalSpy>
#include <QStringList>

// Every signal of ConfigChanges, in the order emitted, as "name(args)".
class ChangeLog {
public:
    explicit ChangeLog(ConfigChanges& changes)
        : m_stations(&changes, &ConfigChanges::stationsChanged),
          m_labels(&changes, &ConfigChanges::labelsChanged),
          m_buttons(&changes, &ConfigChanges::buttonsChanged),
          m_inhibits(&changes, &ConfigChanges::inhibitsChanged)
    {
    }

    QStringList take()
    {
        QStringList out;
        // The spies are read in turn, so a labels signal emitted before a stations signal still
        // comes out after it; emission order holds within one kind.
        for (const QList<QVariant>& a : m_stations)
            out << QStringLiteral("stations(%1,%2)").arg(a[0].toInt()).arg(a[1].toInt());
        for (const QList<QVariant>& a : m_labels) {
            const bool outputs = a[0].value<LabelTable>() == LabelTable::Outputs;
            out << QStringLiteral("labels(%1,%2,%3)")
                       .arg(outputs ? QStringLiteral("Outputs") : QStringLiteral("Inputs"))
                       .arg(a[1].toInt())
                       .arg(a[2].toInt());
        }
        for (const QList<QVariant>& a : m_buttons) out << QStringLiteral("buttons(%1)").arg(a[0].toInt());
        for (const QList<QVariant>& a : m_inhibits) out << QStringLiteral("inhibits(%1)").arg(a[0].toInt());
        m_stations.clear();
        m_labels.clear();
        m_buttons.clear();
        m_inhibits.clear();
        return out;
    }

private:
    QSignalSpy m_stations;
    QSignalSpy m_labels;
    QSignalSpy m_buttons;
    QSignalSpy m_inhibits;
};
