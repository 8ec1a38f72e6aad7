#!/usr/bin/python3
"""Draws the main window's pictures and the application icons of Zandrel.

Run with Debian's python3 and python3-pil:

    /usr/bin/python3 app/shell/pictures/make_pictures.py [--out DIR] [--sheet [PATH]]

Writes <number>.png, README.md and pictures.gresource.xml next to this
script, or into DIR. With --sheet it also writes a contact sheet (default
build-pictures/sheet.png at the top of the work tree). The output depends
only on this file, Pillow and the WenQuanYi Micro Hei font. Everything it
writes is committed; nothing else lives in its folder.
"""

import argparse
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
FONT_PATH = '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc'
PREFIX = '/org/zandrel/pictures/'

# Shapes are drawn this many times larger and box-filtered down, which
# gives exact coverage antialiasing; text is drawn afterwards at 1x so
# FreeType's hinting keeps it sharp.
S = 16

# Window colours fixed by the window layout.
SIDEBAR = '#1C2340'
WHITE = '#FFFFFF'
FIELD = '#EAEAEA'
VERSION_TEXT = '#363E68'

# The set's own palette.
ACCENT = '#4C7DFF'
ACCENT_DARK = '#3A68E8'
ACCENT_SOFT = '#EEF2FF'     # accent tint on white
ACCENT_ON_DARK = '#7B9DFF'  # accent that still reads on the sidebar
INK = '#2B3150'             # text on white
TAB_ICON = '#7C86AE'
TAB_TEXT = '#9AA3C6'
TAB_HOVER_BG = '#252E55'
TAB_HOVER_FG = '#E2E6F6'
TAB_SELECTED_BG = '#2C3665'
WINDOW_ICON = '#596078'
WINDOW_HOVER_BG = '#ECEEF4'
CLOSE_RED = '#E5484D'
SEARCH_ICON = '#767C92'
RECOVERY = '#1FA97A'


def rgba(colour, alpha=255):
    if isinstance(colour, tuple):
        return colour if len(colour) == 4 else colour + (alpha,)
    c = colour.lstrip('#')
    return (int(c[0:2], 16), int(c[2:4], 16), int(c[4:6], 16), alpha)


_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT_PATH, size)
    return _fonts[size]


class Canvas:
    """A w x h picture drawn at S times its size; coordinates are in
    output pixels, where integer values are pixel edges."""

    def __init__(self, w, h, bg=None):
        self.w, self.h = w, h
        self.im = Image.new('RGBA', (w * S, h * S), rgba(bg) if bg else (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.im)

    @staticmethod
    def _box(x0, y0, x1, y1):
        return (round(x0 * S), round(y0 * S), round(x1 * S) - 1, round(y1 * S) - 1)

    @staticmethod
    def _pt(x, y):
        # Pillow centres wide lines half a pixel off; this puts them exact.
        return (x * S - 0.5, y * S - 0.5)

    def rect(self, x0, y0, x1, y1, colour, r=0):
        if r:
            self.d.rounded_rectangle(self._box(x0, y0, x1, y1), radius=round(r * S), fill=rgba(colour))
        else:
            self.d.rectangle(self._box(x0, y0, x1, y1), fill=rgba(colour))

    def rect_line(self, x0, y0, x1, y1, colour, w, r=0):
        """Outline whose stroke is centred on the rectangle's edges."""
        h = w / 2
        self.d.rounded_rectangle(self._box(x0 - h, y0 - h, x1 + h, y1 + h),
                                 radius=round((r + h) * S), outline=rgba(colour), width=round(w * S))

    def circle(self, cx, cy, r, colour):
        self.d.ellipse(self._box(cx - r, cy - r, cx + r, cy + r), fill=rgba(colour))

    def ring(self, cx, cy, r, colour, w):
        h = w / 2
        self.d.ellipse(self._box(cx - r - h, cy - r - h, cx + r + h, cy + r + h),
                       outline=rgba(colour), width=round(w * S))

    def polygon(self, pts, colour):
        self.d.polygon([(x * S, y * S) for x, y in pts], fill=rgba(colour))

    def path(self, pts, colour, w, closed=False, caps=True):
        """Stroked polyline with round joins and round caps."""
        pts = list(pts)
        if closed:
            pts = pts + pts[:2]
        self.d.line([self._pt(x, y) for x, y in pts], fill=rgba(colour), width=round(w * S), joint='curve')
        if caps or closed:
            for x, y in ([pts[0], pts[-1]] if not closed else pts):
                self.circle(x, y, w / 2, colour)

    def finish(self, opaque):
        # Premultiplied box filter, so transparent edges do not darken.
        out = self.im.convert('RGBa').reduce(S).convert('RGBA')
        return out.convert('RGB') if opaque else out


def arc_points(cx, cy, r, a0, a1, step=6):
    """Points along an arc, angles in degrees, 0 = +x, clockwise on screen."""
    n = max(2, int(abs(a1 - a0) / step) + 1)
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * i / (n - 1))),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * i / (n - 1)))) for i in range(n)]


def text_centred(draw, cx, top, text, size, colour):
    """Draws text with its ink box centred on cx, ink top at `top`, on whole pixels."""
    f = font(size)
    x0, y0, x1, _ = f.getbbox(text)
    x = round(cx - (x1 - x0) / 2) - x0
    draw.text((x, top - y0), text, font=f, fill=colour)


# ---------------------------------------------------------------- line icons
# Each icon lives on a 22 x 22 grid placed at (ox, oy), stroked about as
# heavy as the 12 px label text beside it.

def icon_user(c, ox, oy, col, w):
    c.ring(ox + 11, oy + 6.5, 4, col, w)
    body = ([(ox + 3, oy + 20)] + arc_points(ox + 8, oy + 18, 5, 180, 270)
            + arc_points(ox + 14, oy + 18, 5, 270, 360) + [(ox + 19, oy + 20)])
    c.path(body, col, w)


def icon_grid(c, ox, oy, col, w):
    for x, y in ((2, 2), (13, 2), (2, 13), (13, 13)):
        c.rect_line(ox + x, oy + y, ox + x + 7, oy + y + 7, col, w, r=1.5)


def icon_zhong(c, ox, oy, col, w):
    # The character 中 drawn as a box and a stem.
    c.rect_line(ox + 3, oy + 6, ox + 19, oy + 15, col, w, r=2)
    c.path([(ox + 11, oy + 1.5), (ox + 11, oy + 20.5)], col, w)


def icon_latin_a(c, ox, oy, col, w):
    c.path([(ox + 3.5, oy + 20), (ox + 11, oy + 2), (ox + 18.5, oy + 20)], col, w)
    c.path([(ox + 6.5, oy + 14), (ox + 15.5, oy + 14)], col, w)


def icon_shapes(c, ox, oy, col, w):
    c.path([(ox + 11, oy + 1.5), (ox + 16, oy + 9), (ox + 6, oy + 9)], col, w, closed=True)
    c.ring(ox + 5.5, oy + 16.5, 4, col, w)
    c.rect_line(ox + 13, oy + 13, ox + 20, oy + 20, col, w, r=1)


def icon_star(c, ox, oy, col, w):
    pts = []
    for i in range(10):
        r = 10 if i % 2 == 0 else 4.6
        a = math.radians(-90 + 36 * i)
        pts.append((ox + 11 + r * math.cos(a), oy + 12 + r * math.sin(a)))
    c.path(pts, col, w, closed=True)


def icon_layers(c, ox, oy, col, w):
    c.path([(ox + 11, oy + 2), (ox + 20, oy + 7), (ox + 11, oy + 12), (ox + 2, oy + 7)], col, w, closed=True)
    c.path([(ox + 2, oy + 11.5), (ox + 11, oy + 16.5), (ox + 20, oy + 11.5)], col, w)
    c.path([(ox + 2, oy + 16), (ox + 11, oy + 21), (ox + 20, oy + 16)], col, w)


def icon_gear(c, ox, oy, col, w):
    cx, cy = ox + 11, oy + 11
    outer, root, teeth = 9.8, 7.2, 8
    pts = []
    for k in range(teeth):
        a = 360 / teeth * k - 90
        pts += arc_points(cx, cy, root, a - 22.5 + 6, a - 13, step=3)
        pts += arc_points(cx, cy, outer, a - 9, a + 9, step=3)
        pts += arc_points(cx, cy, root, a + 13, a + 22.5 - 6 + 0.001, step=3)
    c.path(pts, col, w, closed=True)
    c.ring(cx, cy, 3, col, w)


def sparkle(c, cx, cy, r, col, pinch=0.22):
    """A four-pointed star with concave sides."""
    pts = []
    for q in range(4):
        a0 = math.radians(-90 + 90 * q)
        a1 = math.radians(-90 + 90 * (q + 1))
        p0 = (cx + r * math.cos(a0), cy + r * math.sin(a0))
        p1 = (cx + r * math.cos(a1), cy + r * math.sin(a1))
        am = (a0 + a1) / 2
        k = (cx + r * pinch * math.cos(am), cy + r * pinch * math.sin(am))
        for i in range(16):
            t = i / 16
            pts.append(((1 - t) ** 2 * p0[0] + 2 * t * (1 - t) * k[0] + t * t * p1[0],
                        (1 - t) ** 2 * p0[1] + 2 * t * (1 - t) * k[1] + t * t * p1[1]))
    c.polygon(pts, col)


def icon_sparkles(c, ox, oy, col, w):
    sparkle(c, ox + 9.5, oy + 12, 8.5, col)
    sparkle(c, ox + 17.5, oy + 4.5, 3.5, col)


# ---------------------------------------------------------------- tabs

TABS = [  # first picture number, label, icon
    (503, '英文字体', icon_latin_a),
    (506, '中文字体', icon_zhong),
    (509, '全部字体', icon_grid),
    (512, '个人中心', icon_user),
    (515, '图形字体', icon_shapes),
    (518, '我的收藏', icon_star),
    (521, '字体管理', icon_layers),
    (524, '软件设置', icon_gear),
]
TAB_W, TAB_H = 65, 63
# The sidebar is 64 wide and clips the tab's last column, so the design
# is centred on the 64 visible columns.
TAB_CX = 32


def make_tab(label, icon, state):
    c = Canvas(TAB_W, TAB_H, SIDEBAR)
    if state == 'hover':
        c.rect(5, 2, 59, 61, TAB_HOVER_BG, r=8)
        icol, tcol = TAB_HOVER_FG, TAB_HOVER_FG
    elif state == 'pressed':
        c.rect(5, 2, 59, 61, TAB_SELECTED_BG, r=8)
        c.rect(-2, 19, 3, 44, ACCENT, r=2)
        icol, tcol = ACCENT_ON_DARK, '#FFFFFF'
    else:
        icol, tcol = TAB_ICON, TAB_TEXT
    icon(c, TAB_CX - 11, 10, icol, 1.75)
    im = c.finish(opaque=True)
    text_centred(ImageDraw.Draw(im), TAB_CX, 40, label, 12, tcol)
    return im


# ---------------------------------------------------------------- window buttons

def make_window_button(kind, w, hover):
    c = Canvas(w, 18, WHITE)
    col = WINDOW_ICON
    if hover:
        c.rect(0, 0, w, 18, CLOSE_RED if kind == 'close' else WINDOW_HOVER_BG, r=4)
        col = '#FFFFFF' if kind == 'close' else INK
    if kind == 'close':
        c.path([(5.5, 5), (13.5, 13)], col, 1.4)
        c.path([(13.5, 5), (5.5, 13)], col, 1.4)
    elif kind == 'max':
        c.rect_line(5.5, 4.5, 14.5, 13.5, col, 1.0, r=1.5)
    else:
        c.rect(5, 9, 15, 10, col)
    return c.finish(opaque=True)


# ---------------------------------------------------------------- search

def make_search_panel():
    c = Canvas(298, 38, WHITE)
    c.rect(0, 0, 298, 38, FIELD, r=19)
    return c.finish(opaque=True)


def magnifier(c, cx, cy, col):
    c.ring(cx - 2, cy - 2, 5.5, col, 2)
    c.path([(cx + 2.5, cy + 2.5), (cx + 6, cy + 6)], col, 2.2)


def make_search_button(hover):
    # Its right end is the field's right cap: the button sits at x 256 of
    # the 298 wide panel, so the cap's centre is at 279 - 256 = 23.
    c = Canvas(42, 38, WHITE)
    c.rect(0, 0, 23, 38, FIELD)
    c.circle(23, 19, 19, FIELD)
    if hover:
        c.circle(23, 19, 15, ACCENT)
        magnifier(c, 23, 19, '#FFFFFF')
    else:
        magnifier(c, 22, 19, SEARCH_ICON)
    return c.finish(opaque=True)


# ---------------------------------------------------------------- top bar links

def make_link_button(w, label, icon, hover):
    """Icon tile plus label, centred; hover (also the selected look) adds a
    tinted pill and fills the tile with the accent."""
    size = 16
    f = font(size)
    x0, _, x1, _ = f.getbbox(label)
    tile, gap = 32, 10
    content = tile + gap + (x1 - x0)
    left = round((w - content) / 2)
    c = Canvas(w, 58, WHITE)
    if hover:
        c.rect(left - 5, 8, left + content + 15, 50, ACCENT_SOFT, r=21)
        c.rect(left, 13, left + tile, 13 + tile, ACCENT, r=10)
        icon(c, left + 5, 18, '#FFFFFF', 1.75)
    else:
        c.rect(left, 13, left + tile, 13 + tile, ACCENT_SOFT, r=10)
        icon(c, left + 5, 18, ACCENT, 1.75)
    im = c.finish(opaque=True)
    d = ImageDraw.Draw(im)
    tx = left + tile + gap
    text_centred(d, tx + (x1 - x0) / 2, 21, label, size, ACCENT_DARK if hover else INK)
    return im


def icon_upload(c, ox, oy, col, w):
    c.path([(ox + 3, oy + 13), (ox + 3, oy + 15)] + arc_points(ox + 6, oy + 16, 3, 180, 90)
           + arc_points(ox + 16, oy + 16, 3, 90, 0) + [(ox + 19, oy + 13)], col, w)
    c.path([(ox + 11, oy + 13.5), (ox + 11, oy + 3)], col, w)
    c.path([(ox + 6.5, oy + 7.5), (ox + 11, oy + 3), (ox + 15.5, oy + 7.5)], col, w)


# ---------------------------------------------------------------- logo and icons

# The mark lives on a 40 x 40 grid: the 250 px logo is 6.25 px a unit and
# shows at 40 px in the sidebar, where each unit is then one whole pixel.
MARK_GRID = {
    'tile': 40,
    'radius': 9,
    'z': (11, 10, 29, 30),   # left, top, right, bottom of the Z
    'bar': 5,                # height of the Z's top and bottom bars
    'diag': 7,               # horizontal width of the diagonal
    'guides': ((10, 11), (29, 30)),  # cap line and baseline rows
    'guide_x': (4, 36),
}
# 32 px icons: whole pixels at one unit = 0.75 px would blur, so own numbers.
MARK_32 = {'tile': 30, 'radius': 7, 'z': (9, 8, 23, 24), 'bar': 4, 'diag': 6, 'guides': (), 'guide_x': (0, 0)}


def tint(colour, amount):
    """Mixes colour towards white by amount (0..1)."""
    r, g, b, _ = rgba(colour)
    return tuple(round(v + (255 - v) * amount) for v in (r, g, b))


def draw_mark(c, x, y, unit, tile, grid=MARK_GRID, guides=True):
    """The Zandrel mark: a geometric Z on a rounded tile, crossed by the cap
    line and baseline a type designer draws, at (x, y), `unit` px a unit."""
    def P(gx, gy):
        return (x + gx * unit, y + gy * unit)

    c.rect(*P(0, 0), *P(grid['tile'], grid['tile']), tile, r=grid['radius'] * unit)
    if guides:
        gx0, gx1 = grid['guide_x']
        for gy0, gy1 in grid['guides']:
            c.rect(*P(gx0, gy0), *P(gx1, gy1), tint(tile, 0.35))
    left, top, right, bottom = grid['z']
    bar, diag = grid['bar'], grid['diag']
    c.rect(*P(left, top), *P(right, top + bar), '#FFFFFF')
    c.rect(*P(left, bottom - bar), *P(right, bottom), '#FFFFFF')
    # Overlap the bars a little so no seam shows between the parts.
    c.polygon([P(right - diag, top + bar - 0.3), P(right, top + bar - 0.3),
               P(left + diag, bottom - bar + 0.3), P(left, bottom - bar + 0.3)], '#FFFFFF')


def make_logo():
    c = Canvas(250, 250)
    draw_mark(c, 0, 0, 250 / 40, ACCENT)
    return c.finish(opaque=False)


def recovery_badge(c, cx, cy, r, tile):
    """White disc with a circular arrow: the recovery program's sign."""
    c.circle(cx, cy, r, '#FFFFFF')
    w = r * 0.26
    rr = r * 0.5
    a0, a1 = -60, 210
    c.path(arc_points(cx, cy, rr, a0 + 25, a1, step=4), tile, w)
    # Arrowhead at the start of the arc, along its tangent.
    a = math.radians(a0 + 20)
    px, py = cx + rr * math.cos(a), cy + rr * math.sin(a)
    tx, ty = math.sin(a), -math.cos(a)   # direction of travel
    nx, ny = math.cos(a), math.sin(a)
    h = r * 0.42
    c.polygon([(px + tx * h * 0.75, py + ty * h * 0.75),
               (px - tx * h * 0.35 + nx * h * 0.75, py - ty * h * 0.35 + ny * h * 0.75),
               (px - tx * h * 0.35 - nx * h * 0.75, py - ty * h * 0.35 - ny * h * 0.75)], tile)


def make_app_icon(size, recovery=False):
    c = Canvas(size, size)
    tile = RECOVERY if recovery else ACCENT
    # 256: 6 px a unit inside an 8 px margin; 48: 1 px a unit.
    origin, unit, grid = {256: (8, 6.0, MARK_GRID), 48: (4, 1.0, MARK_GRID), 32: (1, 1.0, MARK_32)}[size]
    span = grid['tile'] * unit
    draw_mark(c, origin, origin, unit, tile, grid, guides=size >= 48)
    if recovery:
        r = span * (0.22 if size > 48 else 0.26)
        ring = span * 0.04
        cx = cy = size - r - ring
        c.circle(cx, cy, r + ring, tile)
        recovery_badge(c, cx, cy, r, tile)
    return c.finish(opaque=False)


# ---------------------------------------------------------------- uninstaller

# The uninstaller's own resources share numbers with the main window's, so
# their files carry a prefix.
UNINSTALL = 'uninstall-'
BAND = '#F5F6FA'        # bottom band behind the buttons
BAND_LINE = '#EBEDF3'
MUTED = '#8A91AB'       # secondary text on white
CANCEL_YELLOW = '#FFC53D'
CANCEL_YELLOW_DARK = '#E9A916'
CONFIRM_GREY = '#E4E6EE'
BUTTON_EDGE = '#D3D7E4'
# The window is 578 x 384 and shows the picture from its top-left corner;
# the buttons sit at x 283 and 422, y 304, 124 x 38.
UNINSTALL_W, UNINSTALL_H = 580, 384
BAND_TOP = 288

LOSSES = [  # icon, text
    (icon_layers, '通过Zandrel安装的全部字体'),
    (icon_grid, '海量免费商用字体一键安装'),
    (icon_star, '字体收藏与一键管理'),
    (None, '开机自动恢复已装字体'),
]


def icon_restore(c, ox, oy, col, w):
    """A circular arrow on the 22 x 22 icon grid."""
    r = 8.5
    c.path(arc_points(ox + 11, oy + 11, r, -30, 235, step=4), col, w)
    # Arrowhead at the open end, pointing along the turn.
    a = math.radians(-38)
    px, py = ox + 11 + r * math.cos(a), oy + 11 + r * math.sin(a)
    tx, ty = math.sin(a), -math.cos(a)
    nx, ny = math.cos(a), math.sin(a)
    h = 3.4
    c.polygon([(px - tx * h, py - ty * h), (px + tx * h * 0.5 + nx * h, py + ty * h * 0.5 + ny * h),
               (px + tx * h * 0.5 - nx * h, py + ty * h * 0.5 - ny * h)], col)


def make_uninstall_background():
    c = Canvas(UNINSTALL_W, UNINSTALL_H, WHITE)
    draw_mark(c, 32, 26, 1.0, ACCENT, guides=False)
    c.rect(0, BAND_TOP, UNINSTALL_W, UNINSTALL_H, BAND)
    c.rect(0, BAND_TOP, UNINSTALL_W, BAND_TOP + 1, BAND_LINE)
    tiles = []
    for i, (icon, _) in enumerate(LOSSES):
        x, y = 32 + (i % 2) * 262, 168 + (i // 2) * 56
        c.rect(x, y, x + 36, y + 36, ACCENT_SOFT, r=10)
        (icon or icon_restore)(c, x + 7, y + 7, ACCENT, 1.75)
        tiles.append((x, y))
    im = c.finish(opaque=True)
    d = ImageDraw.Draw(im)
    d.text((84, 34), 'Zandrel', font=font(18), fill=INK)
    d.text((32, 88), '确定要卸载Zandrel吗？', font=font(24), fill=INK)
    d.text((32, 128), '卸载后，安装目录下的文件将被清空，您将失去：', font=font(14), fill=MUTED)
    for (x, y), (_, text) in zip(tiles, LOSSES):
        d.text((x + 48, y + 9), text, font=font(14), fill=INK)
    d.text((32, 314), '感谢您一直以来对Zandrel的支持', font=font(13), fill=MUTED)
    return im


def make_uninstall_button(label, fill, edge, text):
    c = Canvas(124, 38, BAND)
    if edge:
        c.rect(0, 0, 124, 38, edge, r=7)
        c.rect(1, 1, 123, 37, fill, r=6)
    else:
        c.rect(0, 0, 124, 38, fill, r=7)
    im = c.finish(opaque=True)
    text_centred(ImageDraw.Draw(im), 62, 12, label, 14, text)
    return im


def make_uninstall_icon():
    """The application icon with a red minus badge."""
    c = Canvas(256, 256)
    draw_mark(c, 8, 8, 6.0, ACCENT)
    r, ring = 240 * 0.22, 240 * 0.04
    cx = cy = 256 - r - ring
    c.circle(cx, cy, r + ring, '#FFFFFF')
    c.circle(cx, cy, r, CLOSE_RED)
    c.rect(cx - r * 0.5, cy - r * 0.13, cx + r * 0.5, cy + r * 0.13, '#FFFFFF', r=r * 0.13)
    return c.finish(opaque=False)


def uninstall_pictures():
    return [
        (UNINSTALL + '501.png', make_uninstall_icon(), 'uninstaller window icon'),
        (UNINSTALL + '502.png', make_uninstall_background(),
         'uninstaller background: the question and what the user loses'),
        (UNINSTALL + '503.png', make_uninstall_button('确定卸载', WHITE, BUTTON_EDGE, INK),
         'uninstaller confirm button "确定卸载", normal'),
        (UNINSTALL + '504.png', make_uninstall_button('确定卸载', CONFIRM_GREY, BUTTON_EDGE, INK),
         'uninstaller confirm button, hover/pressed/disabled'),
        (UNINSTALL + '505.png', make_uninstall_button('取消卸载', CANCEL_YELLOW, None, INK),
         'uninstaller cancel button "取消卸载", normal'),
        (UNINSTALL + '506.png', make_uninstall_button('取消卸载', CANCEL_YELLOW_DARK, None, INK),
         'uninstaller cancel button, hover/pressed/disabled'),
    ]


# ---------------------------------------------------------------- the set

def build():
    """Returns [(file name, image, role)] in a fixed order."""
    out = [('502.png', make_logo(), 'logo in the sidebar, drawn scaled to 40 x 40')]
    for n, label, icon in TABS:
        for i, state in enumerate(('normal', 'hover', 'pressed')):
            role = {'normal': 'normal', 'hover': 'hover',
                    'pressed': 'pressed; also disabled, i.e. the selected tab'}[state]
            out.append(('%d.png' % (n + i), make_tab(label, icon, state), 'tab "%s", %s' % (label, role)))
    out += [
        ('527.png', make_window_button('close', 19, False), 'close button, normal'),
        ('528.png', make_window_button('close', 19, True), 'close button, hover/pressed/disabled'),
        ('529.png', make_window_button('max', 20, False), 'maximise button, normal'),
        ('530.png', make_window_button('max', 20, True), 'maximise button, hover/pressed/disabled'),
        ('531.png', make_window_button('min', 20, False), 'minimise button, normal'),
        ('532.png', make_window_button('min', 20, True), 'minimise button, hover/pressed/disabled'),
        ('533.png', make_search_panel(), 'search panel background; the edit box covers x 14..262, y 3..35'),
        ('534.png', make_search_button(False), 'search button, normal'),
        ('535.png', make_search_button(True), 'search button, hover/pressed/disabled'),
        ('536.png', make_link_button(214, '字体投稿', icon_upload, False), 'submission button "字体投稿", normal'),
        ('537.png', make_link_button(214, '字体投稿', icon_upload, True),
         'submission button, hover/pressed/disabled (disabled = selected)'),
        ('538.png', make_link_button(184, 'Kestrix推荐资源', icon_sparkles, False), 'resources button "Kestrix推荐资源", normal'),
        ('539.png', make_link_button(184, 'Kestrix推荐资源', icon_sparkles, True),
         'resources button, hover/pressed/disabled (disabled = selected)'),
    ]
    for n, role, recovery in ((100, 'application icon (fallback for 500)', False),
                              (500, 'window and tray icon', False),
                              (501, 'recovery program tray icon', True)):
        out.append(('%d.png' % n, make_app_icon(256, recovery), role))
        for s in (48, 32):
            out.append(('%d-%d.png' % (n, s), make_app_icon(s, recovery), '%s, %d px' % (role, s)))
    return out + uninstall_pictures()


EXPECTED = {502: (250, 250), 527: (19, 18), 528: (19, 18), 529: (20, 18), 530: (20, 18),
            531: (20, 18), 532: (20, 18), 533: (298, 38), 534: (42, 38), 535: (42, 38),
            536: (214, 58), 537: (214, 58), 538: (184, 58), 539: (184, 58),
            100: (256, 256), 500: (256, 256), 501: (256, 256)}
EXPECTED.update({n: (65, 63) for n in range(503, 527)})
UNINSTALL_EXPECTED = {UNINSTALL + '501.png': (256, 256),
                      UNINSTALL + '502.png': (UNINSTALL_W, UNINSTALL_H)}
UNINSTALL_EXPECTED.update({UNINSTALL + '%d.png' % n: (124, 38) for n in range(503, 507)})


def check(pictures):
    names = {name for name, _, _ in pictures}
    for n, size in EXPECTED.items():
        assert '%d.png' % n in names, 'missing %d.png' % n
    for name in UNINSTALL_EXPECTED:
        assert name in names, 'missing %s' % name
    for name, im, _ in pictures:
        stem = name[:-4]
        if name in UNINSTALL_EXPECTED:
            want = UNINSTALL_EXPECTED[name]
        else:
            want = EXPECTED.get(int(stem)) if stem.isdigit() else (int(stem.split('-')[1]),) * 2
        assert im.size == want, '%s is %s, wants %s' % (name, im.size, want)


def write_readme(pictures, folder):
    lines = [
        '# Main window pictures',
        '',
        'The pictures of the main window and the application icons, drawn by',
        '`make_pictures.py` with Pillow shapes and the WenQuanYi Micro Hei font.',
        'The build does not run the script; the PNG files are committed and',
        'compiled into the program from `pictures.gresource.xml` under the',
        'prefix `%s`.' % PREFIX,
        '',
        'Regenerate (needs `python3-pil` and `fonts-wqy-microhei`):',
        '',
        '    /usr/bin/python3 app/shell/pictures/make_pictures.py --sheet',
        '',
        '`--sheet` also writes a contact sheet with a mock-up of the window to',
        '`build-pictures/sheet.png` (not committed). The script checks every',
        'size before writing, and its output is the same on every run.',
        '',
        'Everything in this folder but `make_pictures.py` is its output: change',
        'the script, never what it wrote, and run it again. The test',
        '`pictures_generator_test` regenerates into a temporary folder and',
        'compares every file with the committed one, byte for byte. The',
        "catalogue view's page scripts are written by hand and live apart, in",
        '`../page_scripts/` with a resource file of their own.',
        '',
        'Tabs use three pictures n, n+1, n+2 (normal, hover, pressed); the',
        'pressed one is also the disabled state, which marks the selected tab.',
        'The other buttons use a / b: a normal, b for hover, pressed and',
        'disabled. Tabs are 65 wide but the sidebar shows 64 columns, so their',
        'design is centred on the first 64.',
        '',
        'The uninstaller has resources of its own with the same numbers; their',
        'files carry the prefix `%s`. Its buttons use a / b as above.' % UNINSTALL,
        '',
        '| File | Size | Role |',
        '|---|---|---|',
    ]
    for name, im, role in pictures:
        lines.append('| `%s` | %d × %d | %s |' % (name, im.size[0], im.size[1], role))
    lines += ['', 'Palette: sidebar %s, top bar %s, search field %s, version text %s, accent %s.'
              % (SIDEBAR, WHITE, FIELD, VERSION_TEXT, ACCENT), '']
    with open(os.path.join(folder, 'README.md'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))


def write_gresource(pictures, folder):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<gresources>',
             '  <gresource prefix="%s">' % PREFIX.rstrip('/')]
    def order(p):
        if p[0].startswith(UNINSTALL):
            return (1, int(p[0][len(UNINSTALL):-4]), 0)
        stem = p[0][:-4].split('-')
        return (0, int(stem[0]), -int(stem[1]) if len(stem) > 1 else -1000)
    for name, _, _ in sorted(pictures, key=order):
        lines.append('    <file>%s</file>' % name)
    lines += ['  </gresource>', '</gresources>', '']
    with open(os.path.join(folder, 'pictures.gresource.xml'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))


# ---------------------------------------------------------------- contact sheet

TAB_ROWS = [(512, 68), (509, 132), (506, 196), (503, 260), (515, 324), (518, 388), (521, 452), (524, 521)]


def mockup(pics):
    """The 1150 x 680 window in the catalogue layout after its first size
    change, "全部字体" selected and the mouse over "中文字体"."""
    W, H = 1150, 680
    im = Image.new('RGB', (W, H), WHITE)
    d = ImageDraw.Draw(im)
    # Catalogue view stand-in: a light page with font cards.
    d.rectangle((62, 0, W - 1, H - 1), fill='#F4F5F9')
    samples = ['永', 'Ag', '字', '和', 'Rg', '风']
    for i in range(10):
        col, row = i % 5, i // 5
        x, y = 92 + col * 206, 96 + row * 250
        d.rounded_rectangle((x, y, x + 186, y + 226), radius=10, fill='#FFFFFF', outline='#E4E6EE')
        d.text((x + 93, y + 90), samples[i % len(samples)], font=font(64), fill='#2B3150', anchor='mm')
        d.rounded_rectangle((x + 16, y + 172, x + 120, y + 182), radius=5, fill='#DADDE8')
        d.rounded_rectangle((x + 16, y + 194, x + 80, y + 202), radius=4, fill='#E8EAF1')
    # Sidebar.
    d.rectangle((0, 0, 63, H - 1), fill=SIDEBAR)
    logo = pics['502.png'].resize((40, 40), Image.LANCZOS)
    im.paste(logo, (12, 11), logo)
    for n, y in TAB_ROWS:
        state = 2 if n == 509 else 1 if n == 506 else 0
        im.paste(pics['%d.png' % (n + state)].crop((0, 0, 64, 63)), (0, y))
    d.text((7, 661), 'v1.3', font=font(12), fill=VERSION_TEXT)
    # Top bar at x 235, 915 wide; window buttons at 915 - 59 - 8 = 848.
    tx = 235
    d.rectangle((tx, 0, W - 1, 63), fill=WHITE)
    d.rectangle((tx, 62, W - 1, 63), fill='#EBEDF3')  # empty progress bar
    im.paste(pics['536.png'], (tx + 5, 2))
    im.paste(pics['538.png'], (tx + 223, 2))
    im.paste(pics['533.png'], (tx + 446, 13))
    d.rectangle((tx + 446 + 14, 13 + 3, tx + 446 + 261, 13 + 34), fill=FIELD)
    f = font(18)
    d.text((tx + 446 + 16, 13 + 19), '输入关键词搜索', font=f, fill='#808080', anchor='lm')
    im.paste(pics['534.png'], (tx + 446 + 256, 13))
    bx = tx + 848
    im.paste(pics['531.png'], (bx, 8))
    im.paste(pics['529.png'], (bx + 20, 8))
    im.paste(pics['527.png'], (bx + 40, 8))
    # Top, right and bottom lines, and the grip.
    d.rectangle((tx, 0, W - 1, 0), fill='#EDEDED')
    d.rectangle((W - 1, 0, W - 1, H - 1), fill='#EDEDED')
    d.rectangle((tx, H - 1, W - 1, H - 1), fill='#EDEDED')
    d.rectangle((W - 5, H - 5, W - 1, H - 1), fill='#E4E4E4')
    return im


def make_sheet(pics, path):
    W = 1230
    sheet = Image.new('RGB', (W, 2360), '#D9DBE3')
    d = ImageDraw.Draw(sheet)

    def label(x, y, text):
        d.text((x, y), text, font=font(12), fill='#2B3150')

    def zoom(name, k):
        im = pics[name]
        return im.resize((im.size[0] * k, im.size[1] * k), Image.NEAREST)

    d.text((40, 14), 'Zandrel: main window pictures', font=font(20), fill=SIDEBAR)
    sheet.paste('#9AA0B4', (39, 49, 40 + 1150 + 1, 50 + 680 + 1))
    sheet.paste(mockup(pics), (40, 50))

    # Tabs, three states a row, then two of them at 3x.
    y0 = 760
    label(40, y0, 'Tabs 503-526: normal, hover, pressed/selected')
    for half in range(2):
        x0 = 40 + half * 250
        sheet.paste(SIDEBAR, (x0, y0 + 20, x0 + 235, y0 + 310))
        for i, (n, _, _) in enumerate(TABS[half * 4:half * 4 + 4]):
            for s in range(3):
                sheet.paste(pics['%d.png' % (n + s)], (x0 + 5 + s * 75, y0 + 25 + i * 71))
    label(560, y0, '509-511 and 524-526 at 3x')
    for j, n in enumerate((509, 524)):
        for s in range(3):
            sheet.paste(zoom('%d.png' % (n + s), 3), (560 + s * 200, y0 + 20 + j * 195))

    # Top bar pieces on white at 1x, window buttons also at 4x.
    y1 = 1170
    label(40, y1, 'Top bar: 536/537, 538/539, 533 with 534/535, 531/532, 529/530, 527/528')
    sheet.paste(WHITE, (40, y1 + 20, W - 40, y1 + 260))
    x = 50
    for n in (536, 537, 538, 539):
        sheet.paste(pics['%d.png' % n], (x, y1 + 28))
        x += pics['%d.png' % n].size[0] + 10
    for k, n in enumerate((534, 535)):
        px, py = 50 + k * 320, y1 + 130
        sheet.paste(pics['533.png'], (px, py))
        sheet.paste(pics['%d.png' % n], (px + 256, py))
    # Window buttons as they sit in their panel, normal then hover, and at 4x.
    x = 720
    for row, names in enumerate(((531, 529, 527), (532, 530, 528))):
        bx = x
        for n in names:
            sheet.paste(pics['%d.png' % n], (bx, y1 + 120 + row * 30))
            bx += pics['%d.png' % n].size[0]
        bx = x + 90
        for n in names:
            z = zoom('%d.png' % n, 4)
            sheet.paste(z, (bx, y1 + 100 + row * 76))
            bx += z.size[0]

    # Logo and icons on dark and on white.
    y2 = 1450
    label(40, y2, '502 logo at 170 and 40 px; icons 500 and 501 at 170, 48, 32, and 32 at 4x')
    for k, (bg, top) in enumerate(((SIDEBAR, y2 + 20), (WHITE, y2 + 220))):
        sheet.paste(bg, (40, top, W - 40, top + 190))
        x = 50
        for im, s, dy in ((pics['502.png'], 170, 10), (pics['502.png'], 40, 75)):
            r = im.resize((s, s), Image.LANCZOS)
            sheet.paste(r, (x, top + dy), r)
            x += s + 15
        for n in (500, 501):
            r = pics['%d.png' % n].resize((170, 170), Image.LANCZOS)
            sheet.paste(r, (x, top + 10), r)
            x += 185
            for s in (48, 32):
                im = pics['%d-%d.png' % (n, s)]
                sheet.paste(im, (x, top + 70), im)
                x += s + 15
        for n in (500, 501):
            z = zoom('%d-32.png' % n, 4)
            sheet.paste(z, (x, top + 30), z)
            x += 140

    # The uninstaller's window as it shows (578 wide), normal and hover buttons.
    y3 = 1890
    label(40, y3, 'Uninstaller: window with 503/505, buttons 503-506, icon')
    for k, (confirm, cancel) in enumerate((('503', '505'), ('504', '506'))):
        x = 40 + k * 598
        window = pics[UNINSTALL + '502.png'].crop((0, 0, 578, 384))
        window.paste(pics[UNINSTALL + confirm + '.png'], (283, 304))
        window.paste(pics[UNINSTALL + cancel + '.png'], (422, 304))
        sheet.paste('#9AA0B4', (x - 1, y3 + 19, x + 578 + 1, y3 + 20 + 384 + 1))
        sheet.paste(window, (x, y3 + 20))
    icon = pics[UNINSTALL + '501.png'].resize((48, 48), Image.LANCZOS)
    sheet.paste(icon, (40, y3 + 414), icon)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    sheet.save(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--out', default=HERE, help='the folder to write into (default: beside this script)')
    ap.add_argument('--sheet', nargs='?', const=os.path.join(ROOT, 'build-pictures', 'sheet.png'),
                    help='also write a contact sheet (default build-pictures/sheet.png)')
    args = ap.parse_args()
    if not os.path.exists(FONT_PATH):
        sys.exit('needs %s (Debian package fonts-wqy-microhei)' % FONT_PATH)
    pictures = build()
    check(pictures)
    os.makedirs(args.out, exist_ok=True)
    for name, im, _ in pictures:
        im.save(os.path.join(args.out, name), optimize=True)
    write_readme(pictures, args.out)
    write_gresource(pictures, args.out)
    if args.sheet:
        make_sheet({name: im for name, im, _ in pictures}, args.sheet)
    print('wrote %d pictures to %s' % (len(pictures), args.out))


if __name__ == '__main__':
    main()
