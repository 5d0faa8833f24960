// The one reading of an allowed-hosts setting: what the three faces'
// readers accepted together still works, a bad entry is named, and a list
// of bad entries alone lets nobody in.
#include "net/AllowedHosts.h"

#include <gtest/gtest.h>

namespace {

struct HostsCase {
    const char* text;
    bool open;        // every peer let in
    bool noneUsable;  // entries, none an address
    const char* bad;  // the bad entries, joined with '|'
    const char* peer;
    bool allowed;
};

class AllowedHostsRule : public ::testing::TestWithParam<HostsCase> {};

TEST_P(AllowedHostsRule, ReadsAndMatchesAsEveryFaceDoes)
{
    const HostsCase& c = GetParam();
    const AllowedHosts hosts{QString::fromLatin1(c.text)};
    EXPECT_EQ(hosts.open(), c.open);
    EXPECT_EQ(hosts.noneUsable(), c.noneUsable);
    EXPECT_EQ(hosts.bad().join(QLatin1Char('|')), QString::fromLatin1(c.bad));
    EXPECT_EQ(hosts.allows(QHostAddress(QString::fromLatin1(c.peer))), c.allowed);
    EXPECT_EQ(AllowedHosts::problem(QString::fromLatin1(c.text)).isEmpty(),
              QString::fromLatin1(c.bad).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowedHostsRule,
    ::testing::Values(HostsCase{"", true, false, "", "192.0.2.1", true},
                      HostsCase{" , ,", true, false, "", "192.0.2.1", true},
                      HostsCase{"127.0.0.1", false, false, "", "127.0.0.1", true},
                      HostsCase{" 10.0.0.5 ,127.0.0.1 ", false, false, "", "10.0.0.5", true},
                      HostsCase{"10.0.0.5", false, false, "", "10.0.0.6", false},
                      // A peer on an IPv6 socket comes v4-mapped; loopback as ::1.
                      HostsCase{"127.0.0.1", false, false, "", "::ffff:127.0.0.1", true},
                      HostsCase{"127.0.0.1", false, false, "", "::1", true},
                      HostsCase{"::ffff:10.0.0.5", false, false, "", "10.0.0.5", true},
                      HostsCase{"fe80::1", false, false, "", "fe80::1", true},
                      HostsCase{"desk, 127.0.0.1", false, false, "desk", "127.0.0.1", true},
                      HostsCase{"desk, 127.0.0.1", false, false, "desk", "10.0.0.1", false},
                      HostsCase{"desk, gallery", false, true, "desk|gallery", "127.0.0.1", false},
                      HostsCase{"10.0.0.0/8", false, true, "10.0.0.0/8", "10.0.0.1", false}));

TEST(AllowedHostsText, IsStoredTrimmedAndNamesTheFirstBadEntry)
{
    EXPECT_EQ(AllowedHosts::normalized(QStringLiteral(" 127.0.0.1 , ,10.0.0.9 ")),
              QStringLiteral("127.0.0.1,10.0.0.9"));
    EXPECT_EQ(AllowedHosts::problem(QStringLiteral("127.0.0.1, desk, hall")),
              QStringLiteral("\"desk\" is not an IP address."));
    EXPECT_EQ(AllowedHosts(QStringLiteral("10.0.0.5, desk, 127.0.0.1")).goodText(),
              QStringLiteral("10.0.0.5, 127.0.0.1"));
}

}  // namespace
