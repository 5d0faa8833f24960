/*
 * Checks what a salvo may hold and returns the reason against it as text, or an empty string when
 * the value is accepted. Name and note share one check for length and control characters; the name
 * has further rules of its own. The outputs are measured against the size of the switcher. Each
 * check ends at the first fault it finds.
 */
#include "db/Salvo.h"

#include "core/SystemModel.h"

#include <algorithm>

namespace SalvoRules {

namespace {

QString textProblem(const QString& what, const QString& text, int longest)
{
    // The size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (text.size() > longest) {
        return QStringLiteral("the %1 has %2 characters; at most %3 fit")
            .arg(what)
            .arg(text.size())
            .arg(longest);
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QStringLiteral("the %1 holds a control character").arg(what);
    }
    return {};
}

}  // namespace

QString nameProblem(const QString& name)
{
    // Comes before the test for outer blanks, so a name of blanks alone is reported as empty.
    if (name.trimmed().isEmpty()) return QStringLiteral("the name is empty");
    if (name != name.trimmed()) return QStringLiteral("the name starts or ends with a blank");
    // The name is a path segment of the web API and a node of Ember+.
    if (name.contains(QLatin1Char('/'))) return QStringLiteral("the name holds a /");
    return textProblem(QStringLiteral("name"), name, kNameLength);
}

QString noteProblem(const QString& note) { return textProblem(QStringLiteral("note"), note, kNoteLength); }

QString outputsProblem(const std::map<int, SalvoOutput>& outputs, int channels)
{
    const int top = std::min(channels, kMaxChannels);
    for (const auto& [output, o] : outputs) {
        if (output < 1 || output > top)
            return QStringLiteral("output %1 is not a number from 1 to %2").arg(output).arg(top);
        if (o.mode != 0 && o.mode != 1)
            return QStringLiteral("output %1 has the mode %2; only 0 and 1 are kept").arg(output).arg(o.mode);
        for (int k = 0; k < o.inputs.size(); ++k) {
            const int input = o.inputs[k];
            if (input < 1 || input > top)
                return QStringLiteral("input %1 of output %2 is not a number from 1 to %3")
                    .arg(input)
                    .arg(output)
                    .arg(top);
            // One comparison finds both faults: in 5 2 and in 2 5 5 the last input meets a
            // predecessor that is not smaller.
            if (k > 0 && o.inputs[k - 1] >= input)
                return QStringLiteral(
                           "the inputs of output %1 are not in ascending order or one is given twice")
                    .arg(output);
        }
    }
    return {};
}

}  // namespace SalvoRules
