// The network watch: which reachability changes count as the network coming back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QSignalSpy>

#include "session/network_watch.h"

namespace {

// Numbered as QNetworkInformation::Reachability.
enum : int { UNKNOWN = 0, DISCONNECTED = 1, LOCAL = 2, SITE = 3, ONLINE = 4 };

struct Changes {
  // Becomes the test's name suffix, so it must be unique in the list and hold only letters, digits
  // or underscores, as GoogleTest requires.
  const char* name;
  // Fed in this order to one fresh watch, so what an earlier value leaves behind affects the later
  // ones.
  std::vector<int> reported;
  int backs;
};

class NetworkWatchChanges : public ::testing::TestWithParam<Changes> {};

// No event loop runs before the count is read, so the signal has to be emitted inside
// reachability_changed itself.
TEST_P(NetworkWatchChanges, BackOnlyFromDisconnectedToOnline) {
  NetworkWatch watch;
  QSignalSpy back(&watch, &NetworkWatch::network_back);
  for (int r : GetParam().reported) watch.reachability_changed(r);
  EXPECT_EQ(back.count(), GetParam().backs);
}

// A disconnection is remembered through LOCAL and SITE and used up by the first ONLINE: 1, 4, 4
// gives one signal, 1, 4, 1, 4 gives two.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkWatchChanges,
    ::testing::Values(Changes{"OnlineFromTheStart", {ONLINE}, 0},
                      Changes{"UnknownThenOnline", {UNKNOWN, ONLINE}, 0},
                      Changes{"DisconnectedThenOnline", {DISCONNECTED, ONLINE}, 1},
                      Changes{"ThroughLocalAndSite", {DISCONNECTED, LOCAL, SITE, ONLINE}, 1},
                      Changes{"LocalOnlyIsNotBack", {DISCONNECTED, LOCAL}, 0},
                      Changes{"OnlineTwiceIsOnce", {DISCONNECTED, ONLINE, ONLINE}, 1},
                      Changes{"EachReturnCounts", {DISCONNECTED, ONLINE, DISCONNECTED, ONLINE}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
