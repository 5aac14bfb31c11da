// The memory a macro expansion holds while it is read: a replacement of
// hundreds of thousands of tokens, made by nesting invocations, holds about
// what its tokens need, not every size its list grew through on the way.
#include "tests/common/allocated-bytes.h"
#include "tests/libsprenk/preprocessor-fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(MacroMemoryTest, LargeReplacementHoldsNoEarlierSizes)
{
  pp_fixture f;
  // 16^4 tokens "1", with the padding around each argument some 210,000.
  f.push("#define T(x) x x x x x x x x x x x x x x x x\n"
         "T(T(T(T(1))))\n");
  size_t before = allocated_bytes();
  location_t location;
  const preproc_token *token = cpp_next_token_with_location(f.reader, &location);
  while (token->kind == TK_PADDING)
    token = cpp_next_token_with_location(f.reader, &location);
  // The whole replacement is built before its first token is read.
  size_t held = allocated_bytes() - before;
  uint64_t count = _cpp_remaining_tokens_num_in_context(f.reader->context) + 1;
  ASSERT_GT(count, 200000u);
  // In the list each token takes its own bytes, its two locations and its
  // body index, in room for at most twice the tokens; its map slot takes two
  // more locations. The list's earlier blocks, kept, would hold as much again.
  uint64_t entry = sizeof(preproc_token) + 3 * sizeof(location_t);
  EXPECT_LT(held, count * (2 * entry + 2 * sizeof(location_t)));
  // Every token survives the growth, spelled where it was written.
  uint32_t ones = 0;
  for (; token->kind != TK_EOF; token = cpp_next_token_with_location(f.reader, &location)) {
    if (token->kind == TK_PADDING)
      continue;
    location = linemap_resolve_location(f.lines.get(), location, RESOLVE_TO_SPELLING, nullptr);
    ones += f.spell(token) == "1" && f.where(location) == "2:9";
  }
  EXPECT_EQ(ones, 65536u);
}

} // namespace
