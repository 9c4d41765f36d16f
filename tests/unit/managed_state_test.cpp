/*
 * Tests StateMap, which keeps at most one value per type. manage takes ownership of the first
 * value of a type and returns true, and refuses later ones with false. try_get returns the stored
 * pointer, or null when nothing of that type is held. The second test checks, through a destructor
 * that calls back into the map, that a refused value is destroyed only after the map has released
 * its lock.
 */
#include "platform/app/managed_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace vordan::platform {
namespace {

struct Counter {
  int value = 0;
};

// A value whose destructor reads the map: it would deadlock if the map destroyed it under its lock.
struct ReadsMapOnDestruction {
  // With a null map the destructor does nothing, so the instance stored in the map stays silent
  // when the map is destroyed.
  StateMap* map = nullptr;
  bool* saw_counter = nullptr;
  ~ReadsMapOnDestruction() {
    if (map) *saw_counter = map->try_get<Counter>() != nullptr;
  }
};

TEST(StateMap, StoresOneValuePerTypeWithStableAddress) {
  StateMap map;
  EXPECT_EQ(map.try_get<Counter>(), nullptr);
  ASSERT_TRUE(map.manage(std::make_unique<Counter>(Counter{7})));
  Counter* first = map.try_get<Counter>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->value, 7);

  // A refused value changes neither the stored pointer nor its contents.
  EXPECT_FALSE(map.manage(std::make_unique<Counter>(Counter{9})));
  EXPECT_EQ(map.try_get<Counter>(), first);
  EXPECT_EQ(first->value, 7);
}

TEST(StateMap, SurplusValueIsDestroyedOutsideTheLock) {
  StateMap map;
  ASSERT_TRUE(map.manage(std::make_unique<Counter>()));
  bool saw_counter = false;
  // A ReadsMapOnDestruction must already be stored so that the next manage of that type is
  // refused.
  ASSERT_TRUE(map.manage(std::make_unique<ReadsMapOnDestruction>()));
  auto surplus = std::make_unique<ReadsMapOnDestruction>();
  surplus->map = &map;
  surplus->saw_counter = &saw_counter;
  EXPECT_FALSE(map.manage(std::move(surplus)));
  // The flag proves that the refused value's destructor ran during manage and that its try_get
  // call returned, finding the Counter.
  EXPECT_TRUE(saw_counter);
}

}  // namespace
}  // namespace vordan::platform
