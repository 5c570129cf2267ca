"""How calls are timed: every str argument arrives as a new object, made before the clock starts, so
no cache that an earlier call left on a string (a UTF-8 copy, a hash) speeds up a later one."""

import gc
import os
import statistics
import time

BATCH_SECONDS = float(os.environ.get("BENCH_BATCH_SECONDS", "0.03"))
REPEATS = int(os.environ.get("BENCH_REPEATS", "9"))
# A call slower than this is timed alone, a few times, rather than in batches.
SLOW_CALL = 0.1


def fresh(value):
    """A new object equal to value when it is a str (a line arriving once); anything else as it is."""
    if type(value) is not str or len(value) < 2:
        return value
    return value[:-1] + value[-1:]


class Work:
    """One side of a timed pair: fn applied to each of items (fresh copies of them), or called with no
    argument when items is None."""

    def __init__(self, fn, items=None):
        self.fn, self.items = fn, items

    def prepare(self, loops):
        if self.items is None:
            return loops
        return [[fresh(item) for item in self.items] for _ in range(loops)]

    def run(self, prepared):
        fn = self.fn
        gc.disable()
        try:
            if self.items is None:
                start = time.perf_counter()
                for _ in range(prepared):
                    fn()
            else:
                start = time.perf_counter()
                for batch in prepared:
                    for item in batch:
                        fn(item)
            return time.perf_counter() - start
        finally:
            gc.enable()

    def seconds(self, loops):
        """Seconds per call (per pass over the items) for a batch of loops."""
        prepared = self.prepare(loops)
        gc.collect()
        return self.run(prepared) / loops

    def loops(self):
        loops = 1
        while True:
            elapsed = self.seconds(loops) * loops
            if elapsed >= BATCH_SECONDS / 4 or loops >= 1 << 20:
                return max(1, round(loops * BATCH_SECONDS / max(elapsed, 1e-9)))
            loops *= 4


def side_by_side(a, b):
    """Seconds per pass of Work a and b: interleaved batches, order swapped every repeat, medians."""
    la, lb = a.loops(), b.loops()
    ta, tb = [], []
    for k in range(REPEATS):
        order = [(a, la, ta), (b, lb, tb)]
        if k % 2:
            order.reverse()
        for work, loops, acc in order:
            acc.append(work.seconds(loops))
    return statistics.median(ta), statistics.median(tb)


def alone(work):
    """Seconds per pass of one Work: batches when calls are quick, a few single calls when slow."""
    first = work.seconds(1)
    if first >= SLOW_CALL:
        return statistics.median([first] + [work.seconds(1) for _ in range(2)])
    loops = work.loops()
    return statistics.median(work.seconds(loops) for _ in range(max(3, REPEATS // 2)))
