"""Peak memory in proportion to the input and the result: each case runs in a child process of its own,
which builds its input, resets its peak resident size, makes the call and reports the peak beyond the
resident size it started from."""
import subprocess
import sys
import textwrap

import pytest

MB = 1 << 20

CHILD = textwrap.dedent("""
    import resource, sys
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
    import runekit
    from runekit import FontSystem, LayoutOptions, Runekit, render

    def status(field):
        with open("/proc/self/status") as f:
            return next(int(line.split()[1]) * 1024 for line in f if line.startswith(field))

    text = {make}
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident size starts again from now
    before = status("VmRSS:")
    result = {call}
    peak = status("VmHWM:") - before
    kept = status("VmRSS:") - before
    size = len(text.encode("utf-8", "surrogatepass")) if isinstance(text, str) else 0
    print(size, peak, kept)
""")


def peak_of(make, call):
    """(UTF-8 size of the input, peak bytes beyond the start, bytes still held with the result)."""
    done = subprocess.run([sys.executable, "-c", CHILD.format(make=make, call=call)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return tuple(int(v) for v in done.stdout.split())


PARSE = ("Runekit.parse(text)", 2)  # at most twice the input beside the result
PARSE_JSON = ("Runekit.parse_json(text)", 3)  # at most three times


# A few megabytes of slack cover the allocator's own growth, not the input's.
@pytest.mark.parametrize("reader, make", [
    pytest.param(PARSE, '"§c" * 20_000_000', id="parse: 20 million codes, empty result"),
    pytest.param(PARSE, '"abcdefgh" * 2_500_000', id="parse: plain text, one span"),
    pytest.param(PARSE, '"§cab§lcd " * 2_000_000', id="parse: a span every few bytes"),
    pytest.param(PARSE, '"§" * 10_000_001', id="parse: signs, a lone one last"),
    pytest.param(PARSE_JSON, '"[" + "1," * 10_000_000 + "1]"', id="parse_json: numbers"),
    pytest.param(PARSE_JSON, '"[" + \'"",\' * 6_666_666 + \'""]\'', id="parse_json: empty strings"),
    pytest.param(PARSE_JSON, '"[" + \'{"a":1},\' * 2_500_000 + "{}]"', id="parse_json: objects without text"),
    pytest.param(PARSE_JSON, '"[" + \'[true,null,{"color":"red"}],\' * 700_000 + "[]]"',
                 id="parse_json: nested without text"),
    pytest.param(PARSE_JSON, '\'{"text":"","extra":[\' + \'{"text":"","bold":true},\' * 800_000 + "1]}"',
                 id="parse_json: empty texts"),
    pytest.param(PARSE_JSON, """'{"text":"","extra":[' + '{"text":"w1 ","color":"red"},{"text":"x§lé",'"""
                 """ '"color":"#a1b2c3","bold":true},"plain ",' * 200_000 + '"end"]}'""", id="parse_json: a span each"),
    pytest.param(PARSE_JSON, '"[" + \'["é"],\' * 3_000_000 + \'"a"]\'', id="parse_json: a span every few bytes"),
    pytest.param(PARSE_JSON, '"[" + \'[[[["a"]]]],\' * 1_500_000 + \'"a"]\'', id="parse_json: nested arrays"),
])
def test_reading_needs_memory_in_proportion_to_its_input_beside_the_result(reader, make):
    call, times = reader
    size, peak, kept = peak_of(make, call)
    assert peak <= times * size + kept + 4 * MB, f"{peak / MB:.0f} MB for {size / MB:.0f} MB in, {kept / MB:.0f} MB kept"


def test_rendering_a_20_mb_line_into_one_pixel_needs_the_image_and_64_mb():
    _, peak, _ = peak_of('Runekit.parse("W" * 20_000_000)',
                         "render(FontSystem.legacy(), text, 1, 1, LayoutOptions(9.0))")
    assert peak <= 64 * MB


@pytest.mark.parametrize("make", [
    pytest.param('Runekit.parse("§c§ka§r" * 8_000_000)', id="many spans merged into one"),
    pytest.param('Runekit.parse("§ca§lb" * 3_000_000)', id="a span for every character"),
])
def test_compact_needs_no_more_than_its_result(make):
    _, peak, kept = peak_of(make, "text.compact()")
    assert peak <= kept + 4 * MB, f"{peak / MB:.0f} MB for a result of {kept / MB:.0f} MB"
