// The fan-out writer against real kernel sockets (pairs of connected Unix
// stream sockets): every socket gets every buffer whole and in the order of
// the writes, spread over the workers or not; a socket whose peer does not
// read takes what its buffer holds and the rest is reported, never waited
// for; a socket whose peer is gone reports an error, and the process is not
// ended by SIGPIPE.
#include "net/FanOutWriter.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

struct Pairs {
    std::vector<int> ours, peers;
    explicit Pairs(int n)
    {
        for (int k = 0; k < n; ++k) {
            int fds[2] = {-1, -1};
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
            ours.push_back(fds[0]);
            peers.push_back(fds[1]);
            ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pairs()
    {
        for (int fd : ours) ::close(fd);
        for (int fd : peers) ::close(fd);
    }
    Pairs(const Pairs&) = delete;
    Pairs& operator=(const Pairs&) = delete;
};

// Everything the peer can read now.
std::string drain(int fd)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

struct SpreadCase {
    int sockets;
    int workers;
};

class FanOutSpread : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(FanOutSpread, EverySocketGetsEveryBufferWholeAndInOrder)
{
    const SpreadCase c = GetParam();
    Pairs pairs(c.sockets);
    ASSERT_EQ(static_cast<int>(pairs.ours.size()), c.sockets);
    FanOutWriter writer(c.workers);
    constexpr int kRounds = 40;
    std::string expected;
    std::vector<std::string> received(pairs.peers.size());
    std::vector<ssize_t> sent;
    for (int round = 0; round < kRounds; ++round) {
        // Of different lengths, so that a buffer cut or sent twice shows.
        const std::string message =
            "event " + std::to_string(round) + std::string(round * 7 % 300, 'x') + ";";
        expected += message;
        writer.write(message.data(), message.size(), pairs.ours, sent);
        ASSERT_EQ(sent.size(), pairs.ours.size());
        for (size_t k = 0; k < sent.size(); ++k)
            ASSERT_EQ(sent[k], static_cast<ssize_t>(message.size())) << "socket " << k << " round " << round;
        // The peers read now and then, as clients do.
        if (round % 8 == 7)
            for (size_t k = 0; k < pairs.peers.size(); ++k) received[k] += drain(pairs.peers[k]);
    }
    for (size_t k = 0; k < pairs.peers.size(); ++k) {
        received[k] += drain(pairs.peers[k]);
        ASSERT_EQ(received[k], expected) << "socket " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, FanOutSpread,
                         ::testing::Values(SpreadCase{1, 3}, SpreadCase{FanOutWriter::kSpreadFrom - 1, 3},
                                           SpreadCase{300, 0}, SpreadCase{300, 1}, SpreadCase{300, 3}));

TEST(FanOutWriter, AFullSocketTakesWhatItCanAndTheRestIsLeftToTheCaller)
{
    // No peer reads: a buffer larger than a socket holds.
    Pairs pairs(100);
    ASSERT_EQ(pairs.ours.size(), 100u);
    FanOutWriter writer(3);
    std::string big(4 * 1024 * 1024, '\0');
    for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>('a' + k % 23);
    std::vector<ssize_t> sent;
    writer.write(big.data(), big.size(), pairs.ours, sent);
    for (size_t k = 0; k < sent.size(); ++k) {
        ASSERT_GT(sent[k], 0) << "socket " << k;
        ASSERT_LT(sent[k], static_cast<ssize_t>(big.size())) << "socket " << k;
        // Exactly what was reported went, and it is the buffer's start.
        const std::string got = drain(pairs.peers[k]);
        ASSERT_EQ(static_cast<ssize_t>(got.size()), sent[k]) << "socket " << k;
        ASSERT_EQ(got, big.substr(0, got.size())) << "socket " << k;
    }
}

TEST(FanOutWriter, ASocketWhosePeerIsGoneReportsAnErrorAndTheOthersAreServed)
{
    Pairs pairs(64);
    ASSERT_EQ(pairs.ours.size(), 64u);
    for (size_t k = 0; k < pairs.peers.size(); k += 4) {
        ::close(pairs.peers[k]);
        pairs.peers[k] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // closed once, by the fixture
    }
    FanOutWriter writer(3);
    const std::string message = "after the peer went";
    std::vector<ssize_t> sent;
    writer.write(message.data(), message.size(), pairs.ours, sent);  // no SIGPIPE ends the test
    for (size_t k = 0; k < sent.size(); ++k) {
        if (k % 4 == 0) {
            EXPECT_EQ(sent[k], -1) << "socket " << k;
        } else {
            EXPECT_EQ(sent[k], static_cast<ssize_t>(message.size())) << "socket " << k;
            EXPECT_EQ(drain(pairs.peers[k]), message) << "socket " << k;
        }
    }
}

}  // namespace
