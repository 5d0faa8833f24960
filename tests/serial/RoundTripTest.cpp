// Every table a sender writes, fed back to the handler of its type, stores
// exactly what was read: both directions of every layout at once.
#include "SerialFixture.h"

#include "db/Schema.h"
#include "serial/Decoder.h"
#include "serial/Senders.h"

namespace {

class RoundTrip : public SerialTest {
protected:
    // A flag text of `length` characters with a pattern of its own per seed.
    static QString pattern(int seed, int length = 64)
    {
        QString s(length, QLatin1Char('0'));
        for (int k = 0; k < length; ++k)
            if ((k * 7 + seed * 13) % 5 == 0 || k == seed % length) s[k] = QLatin1Char('1');
        return s;
    }

    // Feeds everything written so far to the decoder, frame by frame.
    void feedBack()
    {
        sys.m.SerialRxBuffer = port.takeWritten();
        int steps = 0;
        while (!sys.m.SerialRxBuffer.isEmpty() && steps++ < 100000) DecodeSerialFrame(sys);
        EXPECT_TRUE(sys.m.SerialRxBuffer.isEmpty());
    }

    // Sets `name` of every row 1..last through one cursor pass.
    void setEvery(int last, const std::function<void(int)>& set)
    {
        for (int n = 1; n <= last; ++n) {
            ASSERT_TRUE(rs().seek(n));
            ASSERT_TRUE(rs().edit());
            set(n);
            ASSERT_TRUE(rs().update());
        }
    }

    std::vector<QVariantList> snapshot(const QStringList& fields, int last)
    {
        std::vector<QVariantList> rows;
        for (int n = 1; n <= last; ++n) {
            rs().seek(n);
            QVariantList row;
            for (const QString& f : fields) row << rs().value(f);
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(RoundTrip, InhibitsAndRelaysOfEveryOutput)
{
    setEvery(64, [&](int n) {
        rs().setValue(QStringLiteral("Inhibits"), pattern(n));
        rs().setValue(QStringLiteral("Relays"), pattern(n + 100));
    });
    const QStringList fields = {QStringLiteral("Inhibits"), QStringLiteral("Relays")};
    const auto sent = snapshot(fields, 64);
    DownloadInhibitTable(sys, 9999);
    DownloadRelayTable(sys, 9999);
    EXPECT_EQ(port.written.size(), 2 * 64 * 21);
    setEvery(64, [&](int) {
        rs().setValue(QStringLiteral("Inhibits"), QString(64, QLatin1Char('0')));
        rs().setValue(QStringLiteral("Relays"), QString(64, QLatin1Char('0')));
    });
    feedBack();
    EXPECT_EQ(snapshot(fields, 64), sent);
}

TEST_F(RoundTrip, ButtonProgrammingOfEveryStation)
{
    const int types[] = {0, 1, 2, 3, 254, 255};
    setEvery(64, [&](int n) {
        for (int b = 1; b <= 32; ++b) {
            rs().setValue(Schema::buttonType(b), types[(n + b) % 6]);
            rs().setValue(Schema::buttonFirst(b), (n * b) % 64 + 1);
            rs().setValue(Schema::buttonProg(b), pattern(n * 32 + b));
        }
    });
    QStringList fields;
    for (int b = 1; b <= 32; ++b)
        fields << Schema::buttonType(b) << Schema::buttonFirst(b) << Schema::buttonProg(b);
    const auto sent = snapshot(fields, 64);
    DownloadButtonTable(sys, 9999);
    EXPECT_EQ(port.written.size(), 64 * 645);
    setEvery(64, [&](int) {
        for (int b = 1; b <= 32; ++b) {
            rs().setValue(Schema::buttonType(b), 0);
            rs().setValue(Schema::buttonFirst(b), 1);
            rs().setValue(Schema::buttonProg(b), Schema::flagString(64, 1));
        }
    });
    feedBack();
    EXPECT_EQ(snapshot(fields, 64), sent);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(RoundTrip, OptoProgramming)
{
    setEvery(64, [&](int n) {
        rs().setValue(QStringLiteral("OptoType"), n % 2 ? 255 : n % 4);
        rs().setValue(QStringLiteral("OptoChannel"), 65 - n);
        rs().setValue(QStringLiteral("OptoFirst"), (n * 5) % 64 + 1);
        rs().setValue(QStringLiteral("OptoStations"), pattern(n + 7));
    });
    const QStringList fields = {QStringLiteral("OptoType"), QStringLiteral("OptoChannel"),
                                QStringLiteral("OptoFirst"), QStringLiteral("OptoStations")};
    const auto sent = snapshot(fields, 64);
    DownloadOptoData(sys);
    EXPECT_EQ(port.written.size(), 1411);
    setEvery(64, [&](int) {
        rs().setValue(QStringLiteral("OptoType"), 254);
        rs().setValue(QStringLiteral("OptoChannel"), 1);
        rs().setValue(QStringLiteral("OptoFirst"), 1);
        rs().setValue(QStringLiteral("OptoStations"), QString(64, QLatin1Char('0')));
    });
    feedBack();
    EXPECT_EQ(snapshot(fields, 64), sent);
}

TEST_F(RoundTrip, LabelsAlreadyInAlphabeticalOrder)
{
    // With labels that sort in station order, the outbound label table has
    // the inbound layout row for row. Labels come back as their 8 bytes.
    setEvery(128, [&](int n) {
        rs().setValue(QStringLiteral("Label"), QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0')) +
                                                   (n % 3 ? QStringLiteral("\u00e9\u20ac") : QString()));
        rs().setValue(QStringLiteral("InLabel"), QStringLiteral("In %1 x").arg(n, 3, 10, QLatin1Char('0')));
        rs().setValue(QStringLiteral("Hidden"), 0);
    });
    QStringList expectedOut, expectedIn;
    for (int n = 1; n <= 128; ++n) {
        expectedOut << (QStringLiteral("L%1").arg(n, 3, 10, QLatin1Char('0')) +
                        (n % 3 ? QStringLiteral("\u00e9\u20ac") : QString()))
                           .leftJustified(8);
        expectedIn << QStringLiteral("In %1 x").arg(n, 3, 10, QLatin1Char('0'));
    }
    DownloadAlphaTable(sys, LabelTable::Outputs);
    DownloadAlphaTable(sys, LabelTable::Inputs);
    setEvery(128, [&](int) {
        rs().setValue(QStringLiteral("Label"), QString());
        rs().setValue(QStringLiteral("InLabel"), QString());
    });
    feedBack();  // the sort tables are not a type the program receives: dropped
    QStringList gotOut, gotIn;
    for (const QVariantList& row : snapshot({QStringLiteral("Label"), QStringLiteral("InLabel")}, 128)) {
        gotOut << row[0].toString();
        gotIn << row[1].toString();
    }
    EXPECT_EQ(gotOut, expectedOut);
    EXPECT_EQ(gotIn, expectedIn);
}

// A hidden label travels with "{" in place of its first character. Coming
// back, it keeps its first letter where the row's label still matches the
// other seven characters, and sets Hidden either way; where it does not
// match, the blank in place of the unknown letter is noted in the log.
TEST_F(RoundTrip, HiddenLabelsKeepTheirFirstLetter)
{
    const auto label = [](int n) { return QStringLiteral("L%1 x").arg(n, 3, 10, QLatin1Char('0')); };
    setEvery(128, [&](int n) {
        rs().setValue(QStringLiteral("Label"), label(n));
        rs().setValue(QStringLiteral("InLabel"), QString());
        rs().setValue(QStringLiteral("Hidden"), n == 5 || n == 7 ? 1 : 0);
    });
    DownloadAlphaTable(sys, LabelTable::Outputs);
    const QByteArray wire = port.written;
    EXPECT_TRUE(wire.contains("{005 x  "));
    EXPECT_TRUE(wire.contains("{007 x  "));
    // Meanwhile row 7 got another label, and no row is hidden any more.
    setEvery(128, [&](int n) {
        if (n == 7) rs().setValue(QStringLiteral("Label"), QStringLiteral("Truck A"));
        rs().setValue(QStringLiteral("Hidden"), 0);
    });
    QStringList notes;
    QObject::connect(&sys.live, &LiveState::noted, [&](const QString& category, const QString& text) {
        notes << category + QStringLiteral(": ") + text;
    });
    feedBack();
    const std::vector<QVariantList> rows = snapshot({QStringLiteral("Label"), QStringLiteral("Hidden")}, 8);
    EXPECT_EQ(rows[4], (QVariantList{label(5), 1}));
    EXPECT_EQ(rows[6], (QVariantList{QStringLiteral(" 007 x  "), 1}));
    EXPECT_EQ(rows[5], (QVariantList{label(6).leftJustified(8), 0}));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("hidden label of station 7 was not known")))
        << notes[0].toStdString();

    // Sent again, the row with the unknown letter travels as it came.
    port.takeWritten();
    DownloadAlphaTable(sys, LabelTable::Outputs);
    EXPECT_TRUE(port.written.contains("{007 x  "));
}

}  // namespace
