// The host's limits the batch server leans on: the open-file limit raised on demand, and the
// longest listen backlog.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/process.h"
#include "platform/socket.h"

namespace {

TEST(PlatformLimits, TheOpenFileLimitIsRaisedUpToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // What holds already is granted without change.
  EXPECT_TRUE(platform::raise_open_file_limit(0));
  EXPECT_TRUE(platform::raise_open_file_limit(long(before.rlim_cur == RLIM_INFINITY ? 1024 : before.rlim_cur)));
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, before.rlim_cur);
  if (before.rlim_max != RLIM_INFINITY) {
    // Up to the hard limit, never past it.
    EXPECT_TRUE(platform::raise_open_file_limit(long(before.rlim_max)));
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, before.rlim_max);
    EXPECT_FALSE(platform::raise_open_file_limit(long(before.rlim_max) + 1));
  }
  ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(PlatformLimits, AListeningSocketTakesTheLongestBacklog) {
  EXPECT_GE(platform::socket_max_backlog(), 128);
  const int s = platform::socket_open();
  ASSERT_GE(s, 0);
  ASSERT_TRUE(platform::socket_bind_any(s, 0));
  EXPECT_TRUE(platform::socket_listen(s, platform::socket_max_backlog()));
  platform::socket_close(s);
}

}  // namespace
