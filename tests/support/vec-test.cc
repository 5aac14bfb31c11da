// Vector growth and element operations.
#include "support/vec.h"

#include <gtest/gtest.h>

#include <vector>

// The expected values show the rule: below 16 the capacity doubles, from 16 on it grows by half,
// and a larger request is given as asked.
TEST(Vec, GrowthRule)
{
  EXPECT_EQ(calculate_allocation_1(0, 1), 4u);
  EXPECT_EQ(calculate_allocation_1(4, 5), 8u);
  EXPECT_EQ(calculate_allocation_1(15, 16), 30u);
  EXPECT_EQ(calculate_allocation_1(16, 17), 24u);
  EXPECT_EQ(calculate_allocation_1(16, 100), 100u);
}

TEST(VecDeathTest, GrowthRuleNeedsRoomToGrow)
{
  // Asking for no more than the current capacity fails a check whose message names the function.
  EXPECT_DEATH(calculate_allocation_1(8, 8), "calculate_allocation_1");
}

TEST(Vec, PushSequenceOfCapacities)
{
  vec<int> *v = nullptr;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 100; i++) {
    vector_safe_push(v, i);
    if (seen.empty() || seen.back() != v->capacity())
      seen.push_back(v->capacity());
  }
  // Past 16 each capacity is 1.5 times the last, rounded down: 81 * 1.5 = 121.5 gives 121.
  EXPECT_EQ(seen, (std::vector<uint32_t>{4, 8, 16, 24, 36, 54, 81, 121}));
  for (int i = 0; i < 100; i++)
    EXPECT_EQ((*v)[i], i);
  vec_release(v);
  EXPECT_EQ(v, nullptr);
}

TEST(Vec, EmbeddedStorageMovesToTheHeap)
{
  auto_vec<long, 8> a;
  vec<long> *embedded = a.v;
  for (long i = 0; i < 8; i++)
    vector_safe_push(a.v, i);
  EXPECT_EQ(a.v, embedded);
  vector_safe_push(a.v, 8L);
  EXPECT_NE(a.v, embedded);
  // Leaving the embedded storage is expected to give exactly 9, not the growth rule's 16.
  EXPECT_EQ(a.v->capacity(), 9u);
  EXPECT_FALSE(a.v->embedded());
  EXPECT_EQ(embedded->length(), 8u);
  for (long i = 0; i < 9; i++)
    EXPECT_EQ((*a.v)[i], i);
}

TEST(Vec, Removals)
{
  vec<int> *v = nullptr;
  for (int i = 0; i < 6; i++)
    vector_safe_push(v, i);
  vec_ordered_remove(v, 1);    // 0 2 3 4 5
  vec_unordered_remove(v, 0);  // 5 2 3 4
  vec_safe_insert(v, 2, 9);    // 5 2 9 3 4
  vec_block_remove(v, 0, 2);   // 9 3 4
  EXPECT_EQ(vec_pop(v), 4);
  std::vector<int> got(v->begin(), v->end());
  EXPECT_EQ(got, (std::vector<int>{9, 3}));
  vector_reserve_exact(v, 10);
  // Capacity 12 is the length of 2 plus the 10 asked for.
  EXPECT_EQ(v->capacity(), 12u);
  vec_release(v);
}
