#pragma once
// Runs independent pieces of one drawing (tiles of a shadow, rows of a mask) on a few threads
// at once: the calling thread takes part and returns when every piece is done, so the drawing
// stays synchronous for its caller. Pieces must not touch widgets or painters, only memory of
// their own. Owns a small pool of its own (up to 3 helpers, never the global pool); any thread.
#include <functional>

class ZRParallelTiles {
public:
    // Threads that may take part, the caller's included: the worker numbers are 0 .. workers() - 1.
    static int workers();
    // work(index, worker) for every index in 0 .. count - 1, in no particular order; worker 0 is
    // the caller. Pieces that no helper has started when the caller runs out are done by it.
    static void run(int count, const std::function<void(int index, int worker)>& work);
};
