"""The fixed, seeded corpus: chat, server lists' messages of the day, item lore, chat components,
and the large cases. The same seed gives the same strings on every machine."""

import json
import random

from peers import NAMES

SEED = 20240611
S = "\u00a7"

PLAYERS = ["Steve", "Alex", "xX_Creeper_Xx", "Notch_fan", "Jörg", "Zoë_07", "Łukasz", "Ærøskøbing",
           "Сергей", "たかし", "小明", "MrBeastly", "Ñandú", "Çağla", "DiamondMiner42", "ender__pearl"]
RANKS = [("a", "Member"), ("6", "VIP"), ("b", "MVP+"), ("c", "Admin"), ("5", "Mod"), ("e", "Builder")]
WORDS = ("anyone selling diamonds for emeralds at spawn the nether portal is broken again lol gg "
         "who wants to raid the end city tonight my base got griefed can someone tp me need iron "
         "pls trade villagers elytra beacon wither farm redstone is hard ok brb dinner").split()
WORDS_INTL = ["привет", "всем", "спасибо", "こんにちは", "ありがとう", "你好", "朋友", "über",
              "déjà", "vu", "niño", "façade", "zażółć", "gęślą", "ça", "va", "❤", "⚔", "✦", "😀", "🔥", "→"]
TAGLINES = ["Now supporting 1.8 - 1.20!", "§lNEW§r §eSkyBlock season", "Grand opening — join today!",
            "Événement d'été en cours", "Лучший сервер выживания", "ようこそ！", "Double XP weekend ✦"]
GAMEMODES = ["Survival", "SkyBlock", "Factions", "Prison", "BedWars", "Creative", "Parkour"]
ITEMS = ["Sword of the Fallen King", "Pickaxe of Haste", "Ancient Bow", "Trident «Tempest»",
         "Heart of the Sea", "Épée du Dragon", "Меч героя", "炎の剣"]
ENCHANTS = ["Sharpness V", "Unbreaking III", "Mending", "Looting III", "Fire Aspect II", "Efficiency V"]
FLAVOUR = ["Forged in the depths of the Nether.", "It hums with a strange energy…",
           "Once wielded by a forgotten king.", "Ne jamais prêter à un creeper.", "Холодный, как лёд."]

LINE_40 = "Welcome back, Steve! Your island awaits."
PARAGRAPH = ("The village lies beyond the birch forest, past the river and the old mineshaft. "
             "Bring torches, a stack of bread and a good pickaxe; the caves below are deep and the "
             "nights are long.")
PARAGRAPH_WIDTH = 300.0
# The same line with every decoration and an obfuscated word, for the cost of drawing them.
DECORATED = f"{S}nWelcome{S}r back, {S}mSteve{S}r! Your {S}k{S}lisland{S}r awaits."

# An item tooltip: each line's text, its colour code and that colour's RGB.
TOOLTIP = [("Sword of the Fallen King", "b", (85, 255, 255)), ("Sharpness V", "7", (170, 170, 170)),
           ("Unbreaking III", "7", (170, 170, 170)), ("Forged in the depths of the Nether.", "5", (170, 0, 170)),
           ("Once wielded by a forgotten king.", "5", (170, 0, 170)), ("+7 Attack Damage", "9", (85, 85, 255))]


def _message(rng):
    n = rng.randint(3, 14)
    words = [rng.choice(WORDS_INTL) if rng.random() < 0.15 else rng.choice(WORDS) for _ in range(n)]
    if rng.random() < 0.25:
        k = rng.randrange(n)
        words[k] = S + rng.choice("lonmc6") + words[k] + S + "r"
    return " ".join(words)


def chat_line(rng):
    name = rng.choice(PLAYERS)
    code, rank = rng.choice(RANKS)
    msg = _message(rng)
    form = rng.randrange(7)
    if form == 0:
        return f"{S}7[{S}{code}{rank}{S}7] {S}f{name}{S}7: {S}f{msg}"
    if form == 1:
        return f"{S}8[{S}{code}{S}l{rank}{S}8] {S}{code}{name} {S}8» {S}7{msg}"
    if form == 2:
        return f"<{name}> {msg}"
    if form == 3:
        return f"{S}d{name} whispers to you: {S}7{S}o{msg}"
    if form == 4:
        return f"{S}e{name} joined the game"
    if form == 5:
        return f"{S}6[Server] {S}eRestarting in {S}c{rng.randint(1, 15)} {S}eminutes!"
    return f"{S}c{S}l[!] {S}r{S}7{name} found {S}b{rng.randint(1, 64)}x Diamond{S}7!"


def _hex_legacy(rng):
    # The RGB form servers send: x followed by six section-sign digit pairs (read as separate codes).
    return S + "x" + "".join(S + rng.choice("0123456789abcdef") for _ in range(6))


def motd(rng):
    server = rng.choice(["Hypixel-ish", "CraftLand", "MineVerse", "BlockHaven", "Ædificium"])
    line1 = f"{S}6{S}l{server} {S}r{S}8» {S}a{rng.choice(GAMEMODES)} {S}7| {S}b{rng.choice(GAMEMODES)}"
    if rng.random() < 0.4:
        line1 = _hex_legacy(rng) + line1
    pad = " " * rng.randint(0, 12)
    return f"{line1}\n{pad}{S}e{S}o{rng.choice(TAGLINES)}"


def lore_line(rng):
    form = rng.randrange(7)
    if form == 0:
        return f"{S}7Damage: {S}c+{rng.randint(1, 300)}"
    if form == 1:
        return f"{S}9+{rng.randint(1, 40)}% Attack Speed"
    if form == 2:
        return f"{S}5{S}o{rng.choice(FLAVOUR)}"
    if form == 3:
        return f"{S}6{S}l{rng.choice(ITEMS).upper()}"
    if form == 4:
        return f"{S}7{rng.choice(ENCHANTS)}"
    if form == 5:
        return f"{S}7Требуется уровень {S}a{rng.randint(1, 100)}"
    return f"{S}8{S}k|||{S}r {S}d{S}lMYTHIC{S}r {S}8{S}k|||"


def _color(rng):
    if rng.random() < 0.3:
        return "#%06x" % rng.randrange(1 << 24) if rng.random() < 0.5 else "#%06X" % rng.randrange(1 << 24)
    return rng.choice(NAMES + ("grey", "RED", "reset"))


def component(rng):
    name = rng.choice(PLAYERS)
    code, rank = rng.choice(RANKS)
    hover = {"action": "show_text", "contents": {"text": f"Click to message {name}", "color": "gray"}}
    click = {"action": "suggest_command", "value": f"/msg {name} "}
    prefix = [{"text": "[", "color": "dark_gray"},
              {"text": rank, "color": _color(rng), "bold": True},
              {"text": "] ", "color": "dark_gray"}]
    player = {"text": name, "color": _color(rng), "clickEvent": click, "hoverEvent": hover}
    msg = _message(rng)
    body = {"text": msg, "color": "white"} if rng.random() < 0.6 else msg
    form = rng.randrange(4)
    if form == 0:
        value = {"text": "", "extra": prefix + [player, {"text": ": ", "color": "gray"}, body]}
    elif form == 1:
        value = {"translate": "chat.type.text", "with": [name, msg],
                 "extra": [{"text": " ", "italic": False}, {"text": f"{S}c{S}l!{S}r {msg}", "color": "gold"}]}
    elif form == 2:
        value = {"text": f"{S}e{name}{S}7 earned ", "color": "gray", "italic": True,
                 "extra": [{"text": "[", "extra": [{"text": rng.choice(ITEMS), "color": _color(rng),
                                                     "underlined": True, "extra": ["]"]}]},
                           {"text": " ✦", "color": "#ffd700", "italic": False}]}
    else:
        value = [{"text": "", "color": "aqua"}, prefix[1], " ", player, {"text": f" » {msg}", "strikethrough": False}]
    # Servers mostly send compact JSON; some escape everything beyond ASCII.
    separators = (",", ":") if rng.random() < 0.7 else (", ", ": ")
    return json.dumps(value, ensure_ascii=rng.random() < 0.3, separators=separators)


def lore_array(rng):
    """An item's lore as the game sends it: a list whose first element styles the rest."""
    lines = [rng.choice(ITEMS), f"+{rng.randint(1, 9)} Attack Damage", _message(rng)]
    head = {"text": "", "color": rng.choice(("dark_purple", "gray", "#a0a0ff")), "italic": True}
    return json.dumps([head] + [rng.choice([line, {"text": line, "color": _color(rng), "bold": rng.random() < 0.3}])
                                for line in lines])


def event_component(rng):
    """A chat line with a link, a command suggestion, hovers in both shapes, an insertion and a font."""
    name = rng.choice(PLAYERS)
    link = rng.choice(("https://example.com/vote", "https://store.example.net/?ref=chat"))
    value = {"text": "", "extra": [
        {"text": f"[{name}]", "color": _color(rng), "insertion": name,
         "clickEvent": {"action": "suggest_command", "value": f"/msg {name} "},
         "hoverEvent": {"action": "show_text", "contents": {"text": f"Message {name}", "color": "gray"}}},
        {"text": " " + _message(rng) + " "},
        {"text": "[vote]", "color": "aqua", "underlined": 1,
         "click_event": {"action": "open_url", "url": link},
         "hover_event": {"action": "show_text", "value": ["Opens ", {"text": link, "color": "blue"}]}},
        {"text": " ", "extra": [{"text": rng.choice(ITEMS), "font": "minecraft:uniform", "shadow_color": -16777216,
                                 "hover_event": {"action": "show_item", "id": "minecraft:diamond_sword",
                                                 "count": rng.randint(1, 3)}}]},
    ]}
    return json.dumps(value, ensure_ascii=False)


def wide_component(children=100_000):
    extra = []
    for i in range(children):
        k = i % 3
        if k == 0:
            extra.append({"text": f"w{i} ", "color": NAMES[i % 16]})
        elif k == 1:
            extra.append({"text": "x§lé", "color": "#a1b2c3", "bold": i % 2 == 0})
        else:
            extra.append("plain ")
    return json.dumps({"text": "", "extra": extra}, ensure_ascii=False)


def deep_component(depth=120):
    """Components nested inside each other's extra, `depth` brackets deep."""
    inner = ["end"]
    for level in range(depth // 2, 0, -1):
        inner = {"text": f"L{level} ", "color": NAMES[level % 16], "bold": level % 2 == 0, "extra": inner}
        if level > 1:
            inner = [inner]
    return json.dumps(inner)


def config_line(rng):
    """A line of a plugin's config in MiniMessage: colours, gradients, events and a player placeholder."""
    name_color = rng.choice(["gold", "#ffaa00", "aqua", "light_purple", "#5BCFFB"])
    msg = _message(rng).replace(S, "")
    word = rng.choice(WORDS + WORDS_INTL)
    stops = rng.choice(["#ff5555:#5555ff", "gold:yellow:gold", "red:blue", "#00ffcc:#cc00ff:0.3"])
    form = rng.randrange(8)
    if form == 0:
        return f"<{name_color}>Welcome, <player>! <gradient:{stops}>Have fun {word}</gradient>"
    if form == 1:
        return f"<gray>[<green>+</green>] <white><player></white> joined the server. <i>{msg}</i>"
    if form == 2:
        return (f"<hover:show_text:'<yellow>Click to teleport to <player>'><click:run_command:/tp <player>>"
                f"<aqua>[Teleport]</aqua></click></hover> <dark_gray>»</dark_gray> {msg}")
    if form == 3:
        return f"<red><b>WARNING:</b></red> <gray>Server restarts in <yellow>{rng.randint(1, 30)} minutes</yellow>."
    if form == 4:
        return f"<rainbow:{rng.randint(0, 9)}>Happy birthday, <player>!</rainbow> <st>{word}</st>"
    if form == 5:
        return (f"<click:open_url:'https://example.com/store'><u>Visit our store</u></click><br>"
                f"<shadow:black:0.5><#ff8800>{msg}</#ff8800></shadow>")
    if form == 6:
        return f"<transition:#ff0000:#00ff00:0.{rng.randint(0, 9)}>{word}</transition> <insert:'{word}'><player></insert>"
    return f"<gradient:{stops}>★ VIP ★</gradient> <{name_color}><player></{name_color}>: <font:uniform>{msg}</font>"


def chat_lines(rng):
    return [chat_line(rng) for _ in range(400)]


def build():
    rng = random.Random(SEED)
    corpus = {
        "chat": chat_lines(rng),
        "motd": [motd(rng) for _ in range(120)],
        "lore": [lore_line(rng) for _ in range(400)],
        "components": [component(rng) for _ in range(400)],
    }
    # Their own generator, so the inputs above stay what they were before these were added.
    later = random.Random(SEED + 1)
    corpus["lore_arrays"] = [lore_array(later) for _ in range(400)]
    corpus["event_components"] = [event_component(later) for _ in range(400)]
    big, size = [], 0
    while size < 1_000_000:
        line = chat_line(rng)
        big.append(line)
        size += len(line.encode()) + 1
    corpus["legacy_1mb"] = "\n".join(big)
    corpus["wide_json"] = wide_component()
    corpus["deep_json"] = deep_component()
    # A generator of its own, so the strings above stay as they were.
    mm = random.Random(SEED + 23)
    corpus["minimessage"] = [config_line(mm) for _ in range(400)]
    corpus["minimessage_players"] = [mm.choice(PLAYERS) for _ in range(400)]
    return corpus


def legacy_of_size(chat, nbytes):
    """About nbytes of UTF-8: the chat lines, one a line, repeated and cut to length (the cut may leave
    a lone section sign at the end, which every reader keeps as text)."""
    template = "\n".join(chat) + "\n"
    per_char = len(template.encode()) / len(template)
    chars = max(1, round(nbytes / per_char))
    return (template * (chars // len(template) + 1))[:chars]


# The wide component is made of blocks of this many children, repeated, so any size costs little to make.
BLOCK = 10


def _children(count):
    return json.dumps(json.loads(wide_component(count))["extra"], ensure_ascii=False)[1:-1]


def component_with_blocks(blocks):
    """A component whose extra holds blocks * BLOCK children, one span each."""
    return '{"text":"","extra":[' + ",".join([_children(BLOCK)] * blocks) + "]}"


def component_of_size(nbytes):
    return component_with_blocks(max(1, round(nbytes / (len(_children(BLOCK)) + 1))))
