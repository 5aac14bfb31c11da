// Obstack chunk sizes, alignment, release and the block pool.
#include "support/obstack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Records every chunk size asked for, so the growth rule can be checked exactly.
std::vector<size_t> requested;
// Chunk addresses handed to recording_free, in order; tests compare them with the fixture's first
// chunk to see which chunk was dropped.
std::vector<void *> released;

void *recording_alloc(size_t size)
{
  // The size is logged before malloc, so a test can compare the whole list of requests exactly,
  // including the first chunk taken at setup.
  requested.push_back(size);
  return malloc(size);
}

void recording_free(void *chunk)
{
  released.push_back(chunk);
  free(chunk);
}

// Each test starts a fresh obstack with size 0 and alignment 0, which gives a 4064-byte first
// chunk and mask 15; the logs are cleared first so that chunk's request is their first entry.
struct ObstackTest : testing::Test {
  obstack h;
  void SetUp() override
  {
    requested.clear();
    released.clear();
    obstack_begin_chunks(&h, 0, 0, recording_alloc, recording_free);
  }
  // Releasing to null frees every chunk still held, so no test leaks into the shared logs of the
  // next.
  void TearDown() override { obstack_release_to(&h, nullptr); }
};

}  // namespace

TEST_F(ObstackTest, Defaults)
{
  EXPECT_EQ(h.chunk_bytes, 4064u);
  EXPECT_EQ(h.align_mask, 15u);
  EXPECT_EQ(requested, std::vector<size_t>{4064});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h.object_start) % 16, 0u);
}

TEST_F(ObstackTest, GrowingObjectMovesAndFreesItsLoneChunk)
{
  obstack_chunk *first = h.current_chunk;
  std::vector<char> bytes(4100, 'a');
  obstack_append(&h, bytes.data(), 4000);
  obstack_append(&h, bytes.data(), 100);
  // Growth rule traced: new object length 4000 + 100, plus one eighth of the old length (4000 >> 3
  // = 500), plus the mask 15, plus 100, giving 4715 bytes.
  EXPECT_EQ(requested.back(), 4000u + 100 + 15 + 500 + 100);
  // The first chunk held nothing but the growing object, so once that object is copied out the
  // chunk is freed and the new chunk has no predecessor.
  EXPECT_EQ(released, std::vector<void *>{first});
  EXPECT_EQ(h.current_chunk->previous, nullptr);
  EXPECT_EQ(obstack_object_length(&h), 4100u);
  char *object = static_cast<char *>(obstack_close_object(&h));
  EXPECT_EQ(object[0], 'a');
  EXPECT_EQ(object[4099], 'a');
}

TEST_F(ObstackTest, LargeAppendToEmptyObject)
{
  std::vector<char> bytes(5000, 'b');
  obstack_append(&h, bytes.data(), 5000);
  // With an empty object the eighth is 0, so the request is 5000 + 15 + 100 = 5115.
  EXPECT_EQ(requested.back(), 5000u + 15 + 100);
}

TEST_F(ObstackTest, EmptyObjectKeepsItsChunk)
{
  void *empty = obstack_close_object(&h);
  // Closing an empty object leaves the base at the chunk start, and that chunk then counts as
  // holding an object, so growth below keeps it and links it behind the new one.
  EXPECT_EQ(empty, obstack_base(&h));
  obstack_chunk *first = h.current_chunk;
  std::vector<char> bytes(5000, 'c');
  obstack_append(&h, bytes.data(), 5000);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(h.current_chunk->previous, first);
}

TEST_F(ObstackTest, CloseAlignsAndClampsAtChunkEnd)
{
  obstack_append(&h, "abc", 3);
  obstack_close_object(&h);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(obstack_base(&h)) % 16, 0u);
  // Filling every byte left means the alignment step after close would pass the chunk end; it
  // stops at the end instead.
  obstack_reserve(&h, obstack_room(&h));
  obstack_close_object(&h);
  EXPECT_EQ(h.next_byte, h.chunk_end);
}

TEST_F(ObstackTest, ReleaseToFirstObjectKeepsFirstChunk)
{
  obstack_chunk *first = h.current_chunk;
  char *a = obstack_strdup(&h, "first");
  for (int i = 0; i < 100; i++)
    obstack_new_object(&h, 1000);
  EXPECT_NE(h.current_chunk, first);
  obstack_release_to(&h, a);
  EXPECT_EQ(h.current_chunk, first);
  EXPECT_EQ(obstack_base(&h), a);
  EXPECT_EQ(obstack_bytes_used(&h), 4064u);
}

// Releasing every chunk leaves nothing to write into: the next object takes a
// chunk of its own, partly built or not.
TEST_F(ObstackTest, GrowthAfterReleasingEveryChunkTakesANewOne)
{
  obstack_strdup(&h, "first");
  obstack_append_text(&h, "partly");
  obstack_release_to(&h, nullptr);
  EXPECT_EQ(h.current_chunk, nullptr);
  EXPECT_EQ(obstack_object_length(&h), 0u);
  EXPECT_EQ(obstack_room(&h), 0u);
  EXPECT_STREQ(obstack_strdup(&h, "again"), "again");
  // The six partly built bytes are discarded, so "again" needs only a fresh default-size chunk.
  EXPECT_EQ(requested, (std::vector<size_t>{4064, 4064}));
  EXPECT_EQ(h.current_chunk->previous, nullptr);
}

TEST(ObstackDeathTest, ReleaseToForeignAddressAborts)
{
  obstack h;
  obstack_init_malloc(&h);
  static char elsewhere[16];
  EXPECT_DEATH(obstack_release_to(&h, elsewhere + 1), "in obstack_release_to");
  // The death check ran in a child, so this process still holds its chunk and must free it.
  obstack_release_to(&h, nullptr);
}

TEST(ObstackDeathTest, SizeOverflowIsExhaustion)
{
  obstack h;
  obstack_init_malloc(&h);
  obstack_append(&h, "x", 1);
  // Asking for every byte on top of an existing object cannot be sized without overflow; it ends
  // the process like a failed allocation.
  EXPECT_EXIT(obstack_grow_chunk(&h, ~uint64_t{0}), testing::ExitedWithCode(1),
              "^memory exhausted\n$");
  obstack_release_to(&h, nullptr);
}

TEST(BlockPool, Released64KiBChunkIsReused)
{
  obstack h;
  obstack_init_pool(&h, 65536);
  void *chunk = h.current_chunk;
  obstack_release_to(&h, nullptr);
  obstack h2;
  obstack_init_pool(&h2, 65536);
  EXPECT_EQ(static_cast<void *>(h2.current_chunk), chunk);
  obstack_release_to(&h2, nullptr);
  // The pool is shared by the whole process, so it is trimmed once both obstacks have handed their
  // chunks back.
  block_pool_trim_global(0);
}

namespace {

// Chunk functions that log, in the record handed to them first, what they did.
struct chunk_log {
  std::vector<size_t> sizes;
  int frees = 0;
};

void *logged_alloc(void *log, size_t size)
{
  static_cast<chunk_log *>(log)->sizes.push_back(size);
  return malloc(size);
}

void logged_free(void *log, void *chunk)
{
  static_cast<chunk_log *>(log)->frees++;
  free(chunk);
}

}  // namespace

TEST(ObstackWithArg, ChunkFunctionsTakeTheArgumentUntilBegunWithout)
{
  chunk_log log;
  obstack h = {};
  obstack_begin_with_arg(&h, 0, 0, logged_alloc, logged_free, &log);
  EXPECT_TRUE(h.fn_takes_arg);
  std::vector<char> bytes(5000, 'a');
  obstack_append(&h, bytes.data(), bytes.size());
  obstack_release_to(&h, nullptr);
  // Same growth rule as above: 4064 for the first chunk, then 5000 + 15 + 100 for the large
  // object.
  EXPECT_EQ(log.sizes, (std::vector<size_t>{4064, 5000 + 15 + 100}));
  EXPECT_EQ(log.frees, 2);

  // The recording functions and their logs are shared with the fixture tests, so they are cleared
  // before reuse here.
  requested.clear();
  released.clear();
  obstack_begin_chunks(&h, 0, 0, recording_alloc, recording_free);
  EXPECT_FALSE(h.fn_takes_arg);
  obstack_release_to(&h, nullptr);
  EXPECT_EQ(requested, std::vector<size_t>{4064});
  EXPECT_EQ(released.size(), 1u);
  // The count stays at 2: once begun again without an argument, the obstack no longer calls the
  // logged functions.
  EXPECT_EQ(log.frees, 2);
}

TEST(ObstackOnUse, NoChunkUntilTheFirstGrowth)
{
  obstack h = {};
  obstack_init_malloc_on_use(&h);
  EXPECT_TRUE(obstack_initialised(&h));
  EXPECT_EQ(h.current_chunk, nullptr);
  EXPECT_EQ(obstack_bytes_used(&h), 0u);
  EXPECT_EQ(obstack_object_length(&h), 0u);
  char *text = obstack_strdup(&h, "abc");
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(obstack_bytes_used(&h), 4064u);
  EXPECT_EQ(h.current_chunk->previous, nullptr);
  // The first chunk is made on demand, and the object in it is still aligned to the default 16
  // bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(text) % 16, 0u);
  EXPECT_STREQ(obstack_strdup(&h, "de"), "de");
  EXPECT_EQ(obstack_bytes_used(&h), 4064u);
  obstack_release_to(&h, nullptr);
}

TEST(ObstackOnUse, AFirstObjectLargerThanAChunkGetsItsOwn)
{
  obstack h = {};
  obstack_init_malloc_on_use(&h);
  std::vector<char> bytes(5000, 'x');
  obstack_append(&h, bytes.data(), bytes.size());
  EXPECT_EQ(obstack_bytes_used(&h), 5000u + 15 + 100);
  EXPECT_EQ(obstack_object_length(&h), 5000u);
  obstack_release_to(&h, nullptr);
}

TEST(ObstackOnUse, ReleasingAnUnusedObstackFreesNothing)
{
  obstack h = {};
  obstack_init_pool_on_use(&h, 65536);
  obstack_free_to(&h, nullptr);
  EXPECT_EQ(h.current_chunk, nullptr);
  // The pool block comes with the first growth, of the obstack's chunk size.
  obstack_append_byte(&h, 'a');
  EXPECT_EQ(obstack_bytes_used(&h), 65536u);
  // The chunk header lies inside the 65536-byte pool block, so the block's span from header to end
  // is the full size.
  EXPECT_EQ(h.current_chunk->end - reinterpret_cast<char *>(h.current_chunk), 65536);
  obstack_release_to(&h, nullptr);
  block_pool_trim_global(0);
}

TEST(ObstackOnUse, NotInitialisedUntilInitialised)
{
  obstack h = {};
  // A zeroed obstack reads as not initialised, while an on-use one does though it holds no chunk
  // yet.
  EXPECT_FALSE(obstack_initialised(&h));
  obstack_init_pool_on_use(&h);
  EXPECT_TRUE(obstack_initialised(&h));
}
