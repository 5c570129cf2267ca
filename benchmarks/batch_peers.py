"""The peers of FontSystem.render_many: a loop of render in this process, and the same loop in a
ProcessPoolExecutor of as many processes. A pool cannot share a font system or send a Runekit, so each
process makes its own font system once, the lines go to it as legacy strings, and the pixels come back
as bytes."""

import atexit
import concurrent.futures
import random

import runekit

import corpus
from pillow_peers import FONT_SIZE

COUNT = 10_000
WIDTH, HEIGHT = 320, 24


def lines():
    """COUNT chat lines of about 40 visible characters, with their codes."""
    rng = random.Random(corpus.SEED)
    out = []
    while len(out) < COUNT:
        line = corpus.chat_line(rng)
        while runekit.count_visible_chars(line) > 40:
            line = line[:-1].rstrip(corpus.S)
        out.append(line)
    return out


def options():
    return runekit.LayoutOptions(FONT_SIZE).with_shadow(True)


_fonts = None


def _start():
    global _fonts
    _fonts = runekit.FontSystem.legacy()


def _render_chunk(chunk):
    settings = options()
    return [runekit.render(_fonts, runekit.Runekit.parse(s), WIDTH, HEIGHT, settings).to_bytes() for s in chunk]


class Pool:
    """`processes` processes, started and warmed before any timing, each rendering a share of the lines."""

    def __init__(self, processes):
        self.processes = processes
        self.executor = concurrent.futures.ProcessPoolExecutor(processes, initializer=_start)
        atexit.register(self.executor.shutdown)
        list(self.executor.map(_render_chunk, [lines()[:1]] * processes))

    def render(self, sources):
        # A few chunks per process, so that one slow chunk does not leave the others idle.
        step = max(1, len(sources) // (4 * self.processes))
        chunks = [sources[i:i + step] for i in range(0, len(sources), step)]
        return [image for part in self.executor.map(_render_chunk, chunks) for image in part]
