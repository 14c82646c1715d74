#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ (committed; run again after changing an input layout).

Each seed is a small, valid case of its target's input layout, described at the top of the target's
source; the fuzzer mutates from there."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = 65536


def u8(v): return struct.pack('<B', v & 0xFF)
def u16(v): return struct.pack('<H', v & 0xFFFF)
def i16(v): return struct.pack('<h', v)
def i8(v): return struct.pack('<b', v)
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def f64(v): return struct.pack('<d', v)


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# ---- render ---------------------------------------------------------------------------------------
# Parameter indices as registered (the byte written is index - 1).
FIGURE_PATH, STANDARD_FIGURE, CENTER, H_SIZE, STAR_NODES = 3, 4, 5, 6, 9
ROTATION, BASE_LAYER, STYLE, ROUND, BLUR = 13, 14, 17, 18, 19
SOLID_FILL, SOLID_COLOR, SOLID_TEXTURE, OUTLINE_FILL, OUTLINE_TEXTURE, OUTLINE_WIDTH = 22, 23, 28, 32, 38, 40
INNER_GAP, INNER_LINE, CUT_SOLID = 41, 42, 43
EXTRUDE_DISTANCE, EXTRUDE_PRESS, EXTRUDE_FILL, EXTRUDE_DIRECTION, EXTRUDE_TEXTURE = 46, 47, 48, 53, 55
SHADOW_DISTANCE, SHADOW_BLUR, GLOW_TRANSPARENCY, GLOW_RADIUS = 59, 63, 67, 68


def render_seed(w, h, deep=False, output=None, twice=False, clear=False, quality=1, ds=((1, 1), (1, 1)),
                time=(0, 1, 30), textures=(), masks=(), faults=0, refuse=0, values=()):
    options = (1 if deep else 0) | (2 if output else 0) | (4 if twice else 0) | (8 if clear else 0)
    b = u8(w) + u8(h) + u8(options)
    if output:
        b += u8(output[0]) + u8(output[1])
    b += i32(quality) + i32(ds[0][0]) + u32(ds[0][1]) + i32(ds[1][0]) + u32(ds[1][1])
    b += i32(time[0]) + i32(time[1]) + u32(time[2])
    b += u8(len(textures))
    for tw, th, tdeep in textures:
        b += u8(tw) + u8(th) + u8(1 if tdeep else 0)
    b += u8(len(masks))
    for vertices in masks:
        b += u8(len(vertices))
        for x, y, tix, tiy, tox, toy in vertices:
            b += i16(x) + i16(y) + i8(tix) + i8(tiy) + i8(tox) + i8(toy)
    b += u8(faults) + u16(refuse) + u8(len(values))
    for index, raw in values:
        b += u8(index - 1)
        if isinstance(raw, tuple) and len(raw) == 2:
            b += i32(raw[0]) + i32(raw[1])
        elif isinstance(raw, tuple):
            b += bytes(raw)
        elif isinstance(raw, bytes):
            b += raw
        else:
            b += i32(raw)
    return b


EFFECTS = [(EXTRUDE_DISTANCE, 5 * FIX), (SHADOW_DISTANCE, 4 * FIX), (SHADOW_BLUR, 2 * FIX),
           (GLOW_RADIUS, 3 * FIX), (GLOW_TRANSPARENCY, 30 * FIX), (BLUR, FIX + FIX // 2)]
SQUARE = [(8, 8, 0, 0, 0, 0), (40, 8, 0, 0, 0, 0), (40, 30, 0, 0, 0, 0), (8, 30, 0, 0, 0, 0)]
ROUND_MASK = [(24, 4, -8, 0, 8, 0), (44, 20, 0, -8, 0, 8), (24, 36, 8, 0, -8, 0), (4, 20, 0, 8, 0, -8)]

write('render', 'default', render_seed(64, 48))
write('render', 'deep-draft-twice', render_seed(37, 23, deep=True, twice=True, quality=0))
write('render', 'effects-deep', render_seed(48, 40, deep=True, values=EFFECTS + [(BASE_LAYER, 1)]))
write('render', 'effects-downsampled', render_seed(96, 64, ds=((1, 2), (3, 4)), values=EFFECTS))
write('render', 'texture-layers', render_seed(
    40, 30, textures=[(7, 5, True), (1, 1, False), (0, 3, False)],
    values=[(SOLID_FILL, 10), (SOLID_TEXTURE, 1), (OUTLINE_FILL, 10), (OUTLINE_TEXTURE, 2),
            (EXTRUDE_FILL, 10), (EXTRUDE_TEXTURE, 3), (EXTRUDE_DISTANCE, 3 * FIX), (OUTLINE_WIDTH, 3 * FIX)]))
write('render', 'mask-figure', render_seed(
    48, 40, masks=[SQUARE, ROUND_MASK], values=[(FIGURE_PATH, 2), (OUTLINE_WIDTH, 2 * FIX), (STYLE, 5)]))
write('render', 'off-the-lists', render_seed(
    32, 32, values=[(STANDARD_FIGURE, 13), (STYLE, 0), (SOLID_FILL, -1), (STAR_NODES, 100000),
                    (ROTATION, 0x7FFFFFFF), (BASE_LAYER, 7), (ROUND, -1), (CUT_SOLID, 2)]))
write('render', 'star-outline-lines', render_seed(
    64, 64, values=[(STANDARD_FIGURE, 2), (STAR_NODES, 40), (OUTLINE_WIDTH, 6 * FIX), (INNER_GAP, 3 * FIX),
                    (INNER_LINE, 1 * FIX), (STYLE, 4), (CUT_SOLID, 1), (EXTRUDE_DISTANCE, 4 * FIX),
                    (EXTRUDE_PRESS, 100 * FIX), (EXTRUDE_DIRECTION, 200 * FIX)]))
write('render', 'far-center', render_seed(32, 32, values=[(CENTER, (40 * FIX, -300 * FIX)), (H_SIZE, 20 * FIX)]))
write('render', 'smaller-output', render_seed(50, 40, output=(20, 33), values=EFFECTS + [(BASE_LAYER, 1)]))
write('render', 'empty-input', render_seed(0, 17, values=EFFECTS))
write('render', 'largest-frame', render_seed(128, 128, deep=True, values=EFFECTS))
write('render', 'fault-lock', render_seed(40, 30, faults=1, values=EFFECTS))
write('render', 'fault-allocation', render_seed(40, 30, refuse=3, values=EFFECTS + [(EXTRUDE_DISTANCE, 4 * FIX)]))
write('render', 'fault-suites', render_seed(40, 30, faults=2 | 8, masks=[SQUARE], values=[(FIGURE_PATH, 1)]))
write('render', 'fault-setup', render_seed(40, 30, faults=32 | 4, refuse=1))
write('render', 'odd-time', render_seed(24, 24, time=(-5, 0, 0), textures=[(3, 3, False)],
                                        values=[(SOLID_FILL, 10), (SOLID_TEXTURE, 1)]))

# ---- mask -----------------------------------------------------------------------------------------


def mask_seed(w, h, options, vertices, outline=2, extrusion=0, blur=0, direction=20, count=None, second=False):
    b = u8(w) + u8(h) + u8(options) + u8(outline) + u8(extrusion) + u8(blur) + u8(direction)
    b += u16(len(vertices) if count is None else count)
    for v in vertices:
        kind = v[0]
        b += u8(kind)
        if kind == 0:
            b += i16(v[1]) + i16(v[2])
        elif kind == 1:
            b += i16(v[1]) + i16(v[2]) + b''.join(i8(t) for t in v[3:7])
        elif kind == 3:
            for c in v[1:7]:
                b += u8(c) if isinstance(c, int) else u8(16) + f64(c)
    return b + u8(1 if second else 0)


STYLE_BITS = lambda style: (style - 1) << 4
write('mask', 'square', mask_seed(48, 40, 0, [(0, 8, 8), (0, 40, 8), (0, 40, 30), (0, 8, 30)]))
write('mask', 'curves-deep', mask_seed(
    64, 64, 1 | STYLE_BITS(5), [(1, 32, 4, -12, 0, 12, 0), (1, 60, 32, 0, -12, 0, 12), (1, 32, 60, 12, 0, -12, 0),
                                (1, 4, 32, 0, 12, 0, -12)], outline=3, extrusion=4, blur=1))
write('mask', 'coincident', mask_seed(32, 32, 2, [(0, 10, 10), (2,), (2,), (0, 20, 10), (2,), (0, 20, 20), (2,)]))
# Thousands of vertices: the rest of them read as zero bytes, a corner at the origin again and again.
write('mask', 'thousands', mask_seed(40, 40, 0, [(0, 5, 5), (1, 30, 10, 3, 3, -3, -3), (0, 35, 35)], count=3000))
write('mask', 'non-finite', mask_seed(
    32, 32, STYLE_BITS(2), [(0, 4, 4), (3, 2, 4, 0, 0, 3, 1), (0, 28, 28), (3, 4, 4, 4, 4, 4, 4)]))
write('mask', 'subnormal-and-halves', mask_seed(
    16, 16, 4 | 8, [(3, 10, 10, 14, 14, 15, 15), (0, 12, 3), (3, 1e-310, 14.5, 7.25, 7.75, 15, 15)], second=True))
write('mask', 'star-draft', mask_seed(
    100, 80, 2 | STYLE_BITS(3), [(0, 50, 2), (0, 62, 30), (0, 98, 30), (0, 68, 50), (0, 80, 78), (0, 50, 60),
                                 (0, 20, 78), (0, 32, 50), (0, 2, 30), (0, 38, 30)], outline=5, extrusion=8))

# ---- png ------------------------------------------------------------------------------------------


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, bit_depth, color_type, rows, interlace=0, extra=b''):
    ihdr = struct.pack('>IIBBBBB', width, height, bit_depth, color_type, 0, 0, interlace)
    raw = b''.join(b'\x00' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw)) +
            chunk(b'IEND', b''))


write('png', 'rgba8-2x2', png(2, 2, 8, 6, [bytes([255, 0, 0, 255, 0, 255, 0, 128]), bytes([0, 0, 255, 0, 9, 9, 9, 9])]))
write('png', 'rgb16-3x1', png(3, 1, 16, 2, [bytes(range(18))]))
write('png', 'grey1-9x2', png(9, 2, 1, 0, [bytes([0b10110011, 0b10000000]), bytes([0b01001100, 0])]))
write('png', 'palette-trns', png(3, 2, 4, 3, [bytes([0x01, 0x20]), bytes([0x12, 0x00])],
                                 extra=chunk(b'PLTE', bytes([0, 0, 0, 255, 0, 0, 0, 0, 255])) +
                                 chunk(b'tRNS', bytes([0, 128]))))
write('png', 'grey-alpha16', png(2, 1, 16, 4, [bytes([1, 2, 3, 4, 5, 6, 7, 8])]))
write('png', 'interlaced-rgb8', png(5, 5, 8, 2, [bytes((x * 40 + y * 7) & 255 for x in range(15)) for y in range(5)],
                                    interlace=1))

# ---- scene ----------------------------------------------------------------------------------------
# The example scenes as they are, and keyframed scenes of every value kind and motion.
EXAMPLES = os.path.join(HERE, '..', 'examples')
for name in sorted(os.listdir(EXAMPLES)):
    if name.endswith('.json'):
        with open(os.path.join(EXAMPLES, name), 'rb') as f:
            write('scene', 'example-' + name[:-5], f.read())

write('scene', 'keyframes-every-kind', b'''{
  "input": {"width": 48, "height": 36, "color": "#20304080"},
  "fps": "30000/1001",
  "params": {
    "Standard Figure": {"keyframes": [[0, "Star"], [1, "Heart", "hold"]]},
    "Center": {"keyframes": [[0, [0, 0]], [0.5, [24, 18], "ease"], [2, [48, 36]]]},
    "Horizontal Size": {"keyframes": [[0, 10], [1, 30, "ease"], [3, 5]]},
    "Star Node Count": {"keyframes": [[0, 3], [2, 40]]},
    "Rotation": {"keyframes": [[0, -720], [2, 720]]},
    "Solid Color": {"keyframes": [[0, "#ff0000"], [1, [0, 255, 127]]]},
    "Base layer": {"keyframes": [[0, true], [1, false]]},
    "Glow Radius": {"keyframes": [[0.25, 0], [0.75, 6, "hold"], [1.5, 2]]},
    "Solid Texture Layer": {"keyframes": [[0, null], [1, "texture.png"]]},
    "Solid Fill": "Texture Layer Fill"
  }
}''')
write('scene', 'keyframed-mask', b'''{
  "input": {"width": 40, "height": 40},
  "depth": 16,
  "quality": "draft",
  "downsample": [[1, 2], [3, 4]],
  "time": 0.5,
  "masks": [{"keyframes": [
    [0, [[5, 5, 5, 5, 5, 5], [35, 5, 30, 0, 40, 10], [20, 35, 20, 35, 20, 35]]],
    [1, [[10, 10, 10, 10, 10, 10], [30, 10, 30, 10, 30, 10], [20, 30, 25, 35, 15, 35]], "ease"],
    [2, [[0, 0, 0, 0, 0, 0], [40, 0, 40, 0, 40, 0], [20, 40, 20, 40, 20, 40]]]
  ]}],
  "params": {"Figure Path": 1, "Outline Width": {"keyframes": [[0, 0], [2, 8]]}, "Extrude Distance": 3}
}''')
write('scene', 'sequence-input', b'''{
  "input": {"sequence": "seq_%04d.png", "start": 0},
  "fps": 2,
  "params": {"Blurriness": {"keyframes": [[0, 0], [1, 2.5]]}, "Outline Texture Layer": {"sequence": "seq_%04d.png"}}
}''')

# ---- frei0r ---------------------------------------------------------------------------------------
# Parameters by their index in the filter's table (f0r_get_param_info): the filter's own two, then the
# controls in registration order, a point as two doubles.
F_SCENE, F_TIME_UNIT, F_FIGURE, F_CENTER_X, F_CENTER_Y, F_H_SIZE = 0, 1, 2, 3, 4, 5
F_BASE_LAYER, F_STYLE, F_BLUR, F_SOLID_FILL, F_SOLID_COLOR, F_SOLID_TEXTURE = 14, 15, 17, 18, 19, 24
F_OUTLINE_WIDTH, F_EXTRUDE_DISTANCE, F_SHADOW_DISTANCE, F_GLOW_RADIUS = 34, 38, 49, 56
F_FOLDER = '/tmp/tessel-fuzz-frei0r/'


def f0r_double(index, v): return u8(index) + f64(v)
def f0r_color(index, r, g, b): return u8(index) + struct.pack('<fff', r, g, b)
def f0r_string(index, text): return u8(index) + u8(len(text)) + text


def frei0r_seed(w, h, values, times):
    return u8(w) + u8(h) + u8(len(values)) + b''.join(values) + u8(len(times)) + b''.join(f64(t) for t in times)


write('frei0r', 'defaults', frei0r_seed(64, 48, [], [0.0]))
write('frei0r', 'effects', frei0r_seed(48, 40, [
    f0r_string(F_FIGURE, b'Heart'), f0r_double(F_OUTLINE_WIDTH, 0.2), f0r_double(F_EXTRUDE_DISTANCE, 0.05),
    f0r_double(F_SHADOW_DISTANCE, 0.1), f0r_double(F_GLOW_RADIUS, 0.1), f0r_double(F_BLUR, 0.02),
    f0r_double(F_BASE_LAYER, 1.0), f0r_color(F_SOLID_COLOR, 0.25, 1.0, 0.5)], [0.0, 40.0]))
write('frei0r', 'scene-texture', frei0r_seed(33, 17, [
    f0r_string(F_SCENE, F_FOLDER.encode() + b'scene.json'), f0r_string(F_TIME_UNIT, b'ms')], [0.0, 1000.0, 33.37]))
write('frei0r', 'scene-keyframes', frei0r_seed(40, 30, [
    f0r_string(F_SCENE, F_FOLDER.encode() + b'keyframes.json'), f0r_double(F_CENTER_X, 0.75)], [0.0, 0.5, 1.75]))
write('frei0r', 'out-of-range', frei0r_seed(16, 16, [
    f0r_double(F_H_SIZE, 1e300), f0r_double(F_CENTER_Y, float('-inf')), f0r_double(F_BLUR, float('nan')),
    f0r_color(F_SOLID_COLOR, -1.0, 2.0, float('nan')), f0r_string(F_STYLE, b'---'),
    f0r_string(F_SOLID_FILL, b'Texture Layer Fill'), f0r_string(F_SOLID_TEXTURE, b'../../etc/passwd')], [-1.0]))
write('frei0r', 'one-pixel', frei0r_seed(1, 1, [f0r_double(F_GLOW_RADIUS, 1.0)], [0.0, 0.04]))
