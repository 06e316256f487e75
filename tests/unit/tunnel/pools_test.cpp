#include "tunnel/pools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::tunnel {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kT0 = system_clock::from_time_t(1'800'000'000);

CascadeConnection sra(std::string name, int at) {
  return {std::move(name), kT0 + seconds(at), false};
}
CascadeConnection pdn(std::string name, int at) {
  return {std::move(name), kT0 + seconds(at), true};
}

std::vector<std::string> names(const State& state) {
  std::vector<std::string> out;
  for (const auto& c : state.cascade_connections.value_or(std::vector<CascadeConnection>{})) {
    out.push_back(c.name);
  }
  return out;
}

TEST(TunnelPools, RegistrationKeepsEachKindNewestFirstAndEqualAgesInArrivalOrder) {
  struct Case {
    const char* what;
    std::vector<CascadeConnection> added;
    std::vector<std::string> state;  // SRA newest first, then PDN newest first
  };
  const std::vector<Case> cases = {
      {"in time order", {sra("a", 1), sra("b", 2), sra("c", 3)}, {"c", "b", "a"}},
      {"an older one arrives late", {sra("a", 1), sra("c", 3), sra("b", 2)}, {"c", "b", "a"}},
      {"same time keeps registration order",
       {sra("a", 5), sra("b", 5), sra("c", 5)},
       {"a", "b", "c"}},
      {"kinds apart, SRA first", {pdn("p1", 1), sra("s1", 2), pdn("p2", 3)}, {"s1", "p2", "p1"}},
  };
  for (const auto& c : cases) {
    Pools pools;
    for (const auto& entry : c.added) pools.add(entry);
    EXPECT_EQ(names(pools.state()), c.state) << c.what;
  }
}

TEST(TunnelPools, StaleEntriesAreTheOldestBeyondTwoPerKindSraFirst) {
  Pools pools;
  for (const auto& entry : {sra("s1", 1), pdn("p1", 2), sra("s2", 3), sra("s3", 4), pdn("p2", 5),
                            sra("s4", 6), pdn("p3", 7)}) {
    pools.add(entry);
  }
  EXPECT_EQ(pools.stale(), (std::vector<std::string>{"s2", "s1", "p1"}));
  // Nothing is dropped until the caller has deleted the links.
  EXPECT_EQ(names(pools.state()).size(), 7U);
  pools.drop_stale();
  EXPECT_TRUE(pools.stale().empty());
  EXPECT_EQ(names(pools.state()), (std::vector<std::string>{"s4", "s3", "p3", "p2"}));
}

TEST(TunnelPools, ThirdSraEvictsOnlyTheOldestSra) {
  Pools pools;
  pools.add(pdn("p1", 0));
  pools.add(sra("s1", 1));
  pools.add(sra("s2", 2));
  pools.add(sra("s3", 3));
  EXPECT_EQ(pools.stale(), std::vector<std::string>{"s1"});
  pools.drop_stale();
  EXPECT_EQ(names(pools.state()), (std::vector<std::string>{"s3", "s2", "p1"}));
}

TEST(TunnelPools, RemoveTakesTheSraEntryBeforeAPdnOfTheSameName) {
  Pools pools;
  pools.add(pdn("x", 1));
  pools.add(sra("x", 2));
  const auto first = pools.remove("x");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->is_pdn);
  const auto second = pools.remove("x");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->is_pdn);
  EXPECT_FALSE(pools.remove("x"));
  EXPECT_TRUE(pools.empty());
}

TEST(TunnelPools, NoTunnelsIsNullAfterAResetAndAnEmptyListAfterTheLastClose) {
  Pools pools;
  EXPECT_FALSE(pools.state().cascade_connections) << "at start";
  pools.add(sra("a", 1));
  pools.add(pdn("b", 2));
  EXPECT_EQ(pools.names(), (std::vector<std::string>{"a", "b"}));
  pools.remove("a");
  pools.remove("b");
  ASSERT_TRUE(pools.state().cascade_connections) << "after the last close";
  EXPECT_TRUE(pools.state().cascade_connections->empty());
  pools.add(sra("c", 3));
  pools.clear();
  EXPECT_TRUE(pools.empty());
  EXPECT_FALSE(pools.state().cascade_connections) << "after closing all";
}

}  // namespace
}  // namespace vx::tunnel
