/*
 * Checks that SignalCatcher passes each raised signal to its callback later, from the event loop
 * and in the order raised, and that destroying the catcher puts back the handler that was
 * installed before it.
 */
#include "app/SignalCatcher.h"
#include "tests/app/QtTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace brightowl {
namespace {

using test::SpinUntil;

TEST(SignalCatcherTest, EachSignalBecomesOneCallOnTheEventLoop)
{
    std::vector<int> caught;
    SignalCatcher catcher([&caught](int signalNumber) { caught.push_back(signalNumber); });
    ASSERT_TRUE(catcher.IsActive());
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        const std::size_t before = caught.size();
        ASSERT_EQ(std::raise(signalNumber), 0);
        // Not from inside the handler: only once the event loop reads the socket.
        EXPECT_EQ(caught.size(), before);
        // Waiting for this signal at the back keeps an earlier signal from satisfying a later
        // pass.
        ASSERT_TRUE(SpinUntil([&] { return !caught.empty() && caught.back() == signalNumber; }, 2000));
    }
    EXPECT_EQ(caught, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

TEST(SignalCatcherTest, TheHandlersThatWereThereComeBackAfterwards)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    // SIG_IGN goes in first so the catcher's handler can be told apart from the one it must
    // restore.
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        SignalCatcher catcher([](int) {});
        struct sigaction during = {};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

} // namespace
} // namespace brightowl
