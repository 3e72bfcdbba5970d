/*
 * Checks the decoder pool. Creating it fills every index from 0 to 50, and each lease hands out a
 * valid decoder with zeroed sizes. Indices outside that range give an empty lease. A failing
 * factory call ends creation and leaves the pool empty. A lease on one handle keeps other holders
 * of that handle out, but not holders of a different handle.
 */
#include "media/decoder_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quenmar {
namespace {

TEST(DecoderPoolTest, CreatesFiftyOneDecoders) {
    DecoderPool pool;
    ASSERT_TRUE(pool.Create());
    EXPECT_EQ(pool.size(), kDecoderCount);
    for (int i : {0, 49, 50}) {
        DecoderPool::Lease lease = pool.Acquire(i);
        ASSERT_TRUE(lease);
        EXPECT_TRUE(lease.decoder().valid());
        EXPECT_EQ(lease.storedWidth(), 0u);
        EXPECT_EQ(lease.streamWidth(), 0);
    }
    EXPECT_FALSE(pool.Acquire(51));
    EXPECT_FALSE(pool.Acquire(-1));
    pool.Destroy();
    EXPECT_EQ(pool.size(), 0);
}

TEST(DecoderPoolTest, AFailedCreationIsReportedAndNothingIsKept) {
    int made = 0;
    // The factory fails on its twentieth call (made reaches 20, and 20 < 20 is false), so made ==
    // 20 afterwards shows creation stopped at the first failure and tried no further decoders.
    DecoderPool pool([&](XvidDecoder& d) { return ++made < 20 && XvidInitialize() && d.Create(); });
    EXPECT_FALSE(pool.Create());
    EXPECT_EQ(pool.size(), 0);
    EXPECT_EQ(made, 20);
    EXPECT_STREQ(kDecodeInitFailedText, "Decode initialization failed. Please check graphic card.");
    EXPECT_EQ(kDecodeInitFailedExitCode, -1);
}

TEST(DecoderPoolTest, OneHandleIsNeverUsedTwiceAtOnceWhileOthersAreFree) {
    DecoderPool pool([](XvidDecoder&) { return true; });
    ASSERT_TRUE(pool.Create(3));
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    auto user = [&] {
        for (int i = 0; i < 2000; ++i) {
            DecoderPool::Lease lease = pool.Acquire(1);
            // A non-zero value of inside on entry means the other thread holds handle 1 at the
            // same moment; each such case is counted in overlap.
            if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
            lease.StoreSize(static_cast<std::uint32_t>(i), 2);
            inside.fetch_sub(1);
        }
    };
    std::thread a(user), b(user);
    // Meanwhile another handle is free to take.
    {
        DecoderPool::Lease other = pool.Acquire(2);
        EXPECT_TRUE(other);
    }
    a.join();
    b.join();
    EXPECT_EQ(overlap.load(), 0);
}

}  // namespace
}  // namespace quenmar
