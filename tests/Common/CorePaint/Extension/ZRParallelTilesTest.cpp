// Every piece runs exactly once, on a worker number in range, and all are done on return.
#include "Common/CorePaint/Extension/ZRParallelTiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

TEST(ZRParallelTilesTest, EveryPieceOnceAndDoneOnReturn)
{
    ASSERT_GE(ZRParallelTiles::workers(), 1);
    for (const int count : {0, 1, 3, 7, 100, 5000}) {
        for (int round = 0; round < 20; ++round) {
            std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[size_t(count) + 1]);
            for (int i = 0; i < count; ++i)
                runs[size_t(i)] = 0;
            std::atomic<int> badWorker{0};
            ZRParallelTiles::run(count, [&](int index, int worker) {
                if (worker < 0 || worker >= ZRParallelTiles::workers())
                    ++badWorker;
                ++runs[size_t(index)];
            });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(runs[size_t(i)].load(), 1) << count << " pieces, piece " << i;
            EXPECT_EQ(badWorker.load(), 0);
        }
    }
}
