"""Writes the stub's docstrings as a C++ header, so that each method's runtime docstring is the text an
editor shows from the stub. Usage: stub_docs.py STUB HEADER"""
import ast
import sys

# The first release's members: callers read their docstrings as the bare text signature, so they stay so.
SIGNATURE_ONLY = {
    "strip_codes", "count_visible_chars", "named_colors", "render", "render_family",
    "Runekit.parse", "Runekit.parse_json", "Runekit.plain_text", "Runekit.to_legacy", "Runekit.to_json",
    "Runekit.spans", "Runekit.is_empty", "Runekit.concat", "Runekit.span", "Color.to_hex",
    "SpanBuilder.color", "SpanBuilder.bold", "SpanBuilder.italic", "SpanBuilder.underlined",
    "SpanBuilder.strikethrough", "SpanBuilder.obfuscated", "SpanBuilder.then", "SpanBuilder.build",
    "FontSystem.modern", "FontSystem.legacy", "FontSystem.measure", "FontSystem.measure_family",
    "FontSystem.ascent_ratio", "LayoutOptions.with_align", "LayoutOptions.with_shadow",
    "LayoutOptions.with_max_width", "LayoutOptions.with_line_spacing", "RenderResult.data", "RenderResult.to_bytes",
}


def documented(body, owner=""):
    """(dotted name, docstring) of every plain method and function, in the stub's order."""
    for node in body:
        if isinstance(node, ast.ClassDef):
            yield from documented(node.body, node.name + ".")
        elif isinstance(node, ast.If):
            yield from documented(node.body + node.orelse, owner)
        elif isinstance(node, ast.FunctionDef) and not node.name.startswith("__"):
            is_property = any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)
            doc = ast.get_docstring(node)
            if doc and not is_property:
                yield owner + node.name, doc


def literal(text):
    """A C++ string literal of the UTF-8 bytes; octal escapes never run into the next character."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def main(stub, header):
    tree = ast.parse(open(stub, encoding="utf-8").read())
    entries = [(name, doc) for name, doc in documented(tree.body) if name not in SIGNATURE_ONLY]
    lines = [
        f"// Generated from {stub.rsplit('/', 1)[-1]} by stub_docs.py.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        "namespace runekit::py::stub_docs {",
        "",
        "struct Entry {",
        "    std::string_view owner, member, doc;",
        "};",
        "",
        "inline constexpr Entry entries[] = {",
    ]
    for name, doc in entries:
        owner, _, member = name.rpartition(".")
        lines.append(f"    {{{literal(owner)}, {literal(member)}, {literal(doc)}}},")
    lines += [
        "};",
        "",
        "// The stub's docstring of OWNER.MEMBER (MEMBER alone for a module function), or empty.",
        "constexpr std::string_view find(std::string_view owner, std::string_view member) {",
        "    for (const Entry& e : entries) {",
        "        if (e.owner == owner && e.member == member) return e.doc;",
        "    }",
        "    return {};",
        "}",
        "",
        "}  // namespace runekit::py::stub_docs",
        "",
    ]
    text = "\n".join(lines)
    try:
        if open(header, encoding="utf-8").read() == text:
            return
    except FileNotFoundError:
        pass
    with open(header, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
