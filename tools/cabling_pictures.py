"""Draws the cabling pictures that the set-up window shows, as 8-bit BMP files, with the standard
library only: a few boxes for the instruments, the cables between their ports and captions in a
small built-in bitmap font."""
import struct

# 5 x 7 glyphs, one string of five characters per row, "#" for a set pixel.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "/": [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    "(": ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ")": [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ",": [".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    ">": [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    "<": ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
}

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
NAVY = (0, 0, 128)
GREY = (210, 210, 210)
CABLE = (200, 120, 0)
PORT = (0, 128, 0)


class Canvas:
    def __init__(self, width, height, background=WHITE):
        self.width = width
        self.height = height
        self.pixels = [list(background) * width for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            row = self.pixels[y]
            row[3 * x:3 * x + 3] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour, thickness=2):
        self.rect(x0, y0, x1, y0 + thickness - 1, colour)
        self.rect(x0, y1 - thickness + 1, x1, y1, colour)
        self.rect(x0, y0, x0 + thickness - 1, y1, colour)
        self.rect(x1 - thickness + 1, y0, x1, y1, colour)

    def text_width(self, text, scale):
        return len(text) * 6 * scale - scale

    def text(self, x, y, text, colour, scale=2):
        for i, ch in enumerate(text.upper()):
            glyph = GLYPHS[ch]
            for gy, row in enumerate(glyph):
                for gx, cell in enumerate(row):
                    if cell == "#":
                        self.rect(x + (i * 6 + gx) * scale, y + gy * scale,
                                  x + (i * 6 + gx) * scale + scale - 1, y + gy * scale + scale - 1, colour)

    def centred_text(self, cx, y, text, colour, scale=2):
        self.text(cx - self.text_width(text, scale) // 2, y, text, colour, scale)

    def bmp(self):
        """The picture as a bottom-up 8-bit BMP file with a palette of the colours it uses."""
        palette = []
        index = {}
        rows = []
        for y in range(self.height - 1, -1, -1):
            row = self.pixels[y]
            line = bytearray()
            for x in range(self.width):
                colour = tuple(row[3 * x:3 * x + 3])
                if colour not in index:
                    index[colour] = len(palette)
                    palette.append(colour)
                line.append(index[colour])
            line += b"\0" * ((-len(line)) % 4)
            rows.append(bytes(line))
        assert len(palette) <= 256
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
        body = b"".join(rows)
        offset = 54 + len(table)
        header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 8, 0, len(body), 3780, 3780,
                           len(palette), len(palette))
        return header + info + table + body


W, H = 480, 270


def instrument(c, x0, y0, x1, y1, title, ports):
    """A box for one instrument with its name and its ports (name, x, y) marked as small squares."""
    c.rect(x0, y0, x1, y1, GREY)
    c.frame(x0, y0, x1, y1, BLACK)
    words = title.split()
    for i, word in enumerate(words):
        c.centred_text((x0 + x1) // 2, y0 + 8 + 18 * i, word, BLACK, 2)
    for name, px, py in ports:
        c.rect(px - 5, py - 5, px + 5, py + 5, PORT)
        c.centred_text(px, py + 9 if py < y1 - 20 else py - 18, name, BLACK, 1)


def cable(c, points):
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        c.rect(min(xa, xb) - 1, min(ya, yb) - 1, max(xa, xb) + 1, max(ya, yb) + 1, CABLE)


def caption(c, title, note):
    c.rect(0, 0, W - 1, 26, NAVY)
    c.centred_text(W // 2, 6, title, WHITE, 2)
    c.centred_text(W // 2, H - 20, note, BLACK, 1)
    c.frame(0, 0, W - 1, H - 1, NAVY, 1)


def generator_box(c, x0, y0):
    instrument(c, x0, y0, x0 + 140, y0 + 80, "SIGNAL GENERATOR", [("RF OUT", x0 + 110, y0 + 55)])
    return (x0 + 110, y0 + 55)


def analyzer_box(c, x0, y0):
    instrument(c, x0, y0, x0 + 140, y0 + 80, "SPECTRUM ANALYZER", [("RF IN", x0 + 30, y0 + 55)])
    return (x0 + 30, y0 + 55)


def test_set_box(c, x0, y0, ports=(("RF IN/OUT", 40), ("RF OUT", 140))):
    marks = [(name, x0 + dx, y0 + 20) for name, dx in ports]
    instrument(c, x0, y0, x0 + 180, y0 + 70, "", marks)
    c.centred_text(x0 + 90, y0 + 44, "TEST SET", BLACK, 2)
    return {name: (x0 + dx, y0 + 20) for name, dx in ports}


def cable_cal():
    c = Canvas(W, H)
    caption(c, "CABLE CALIBRATION", "CONNECT THE CABLE UNDER TEST FROM THE GENERATOR TO THE ANALYZER")
    g = generator_box(c, 20, 80)
    a = analyzer_box(c, 320, 80)
    cable(c, [g, (g[0], 210), (a[0], 210), a])
    c.centred_text(240, 218, "CABLE", CABLE, 2)
    return c


def analyzer_test():
    c = Canvas(W, H)
    caption(c, "ANALYZER VERIFICATION", "GENERATOR RF OUT TO TEST SET RF IN/OUT, USE THE CALIBRATED CABLE")
    g = generator_box(c, 20, 50)
    t = test_set_box(c, 270, 160)
    cable(c, [g, (g[0], 140), (t["RF IN/OUT"][0], 140), t["RF IN/OUT"]])
    return c


def generator_test():
    c = Canvas(W, H)
    caption(c, "GENERATOR VERIFICATION", "TEST SET RF OUT TO SPECTRUM ANALYZER RF IN, USE THE CALIBRATED CABLE")
    t = test_set_box(c, 20, 160)
    a = analyzer_box(c, 320, 50)
    cable(c, [t["RF OUT"], (t["RF OUT"][0], 140), (a[0], 140), a])
    return c


def system_test():
    c = Canvas(W, H)
    caption(c, "SYSTEM TEST", "CONNECT ALL THREE INSTRUMENTS AS SHOWN")
    g = generator_box(c, 10, 40)
    a = analyzer_box(c, 330, 40)
    t = test_set_box(c, 150, 165)
    cable(c, [g, (g[0], 145), (t["RF IN/OUT"][0], 145), t["RF IN/OUT"]])
    cable(c, [t["RF OUT"], (t["RF OUT"][0], 150), (a[0], 150), a])
    return c


def loopback_test():
    c = Canvas(W, H)
    caption(c, "INTERNAL LOOPBACK", "REMOVE EVERY RF CABLE FROM THE TEST SET")
    test_set_box(c, 150, 100)
    c.centred_text(240, 200, "NO CABLES", CABLE, 2)
    return c


PICTURES = {
    "CableCal": cable_cal,
    "AnlTest": analyzer_test,
    "GenTest": generator_test,
    "SysTest": system_test,
    "Loopback": loopback_test,
}
