#!/usr/bin/env python3
"""Draws the launch splash's pictures (assets/branding/splash/) with ImageMagick.

Each picture fills its rectangle of the logo box at twice the largest logo
(760 px high), so it keeps its rectangle's aspect ratio: the tree with its
branches reaching for the nodes, eleven leaves, seven person nodes and the
wordmark in Playfair Display Bold (OFL, from the npm package the install
script fetches). Run from the top of the checkout; it needs `convert`.
"""
import math
import os
import subprocess
import sys

H0 = 760.0        # logo box height in pixels
ASPECT = 0.8944   # logo box width / height
OUT = "assets/branding/splash"
FONT = "build-deps/npm/node_modules/@expo-google-fonts/playfair-display/700Bold/PlayfairDisplay_700Bold.ttf"
BROWN, GOLD, CLARET, OLIVE, PARCHMENT = "#7A4F2D", "#B8872A", "#9B2335", "#6B7F3A", "#F5EDD8"

LEAVES = [(0.6392, 0.0376, 0.7282, 0.1751), (0.2718, 0.0376, 0.3657, 0.1751), (0.3528, 0.2185, 0.4628, 0.3126),
          (0.5372, 0.2185, 0.6489, 0.3111), (0.8544, 0.2475, 1.0, 0.3314), (0.0, 0.2475, 0.1424, 0.3285),
          (0.4887, 0.3777, 0.5728, 0.5051), (0.7864, 0.4993, 0.9175, 0.5832), (0.0809, 0.4935, 0.2233, 0.5861),
          (0.699, 0.5137, 0.7799, 0.6193), (0.2201, 0.5137, 0.301, 0.6193)]
NODES = [(0.3819, -0.0014, 0.6198, 0.2113), (0.1197, 0.1317, 0.3155, 0.3068), (0.6877, 0.1317, 0.8835, 0.3068),
         (0.2735, 0.3111, 0.4046, 0.4283), (0.5971, 0.3111, 0.7282, 0.4283), (-0.0032, 0.3459, 0.1635, 0.495),
         (0.8398, 0.3459, 1.0065, 0.495)]
TREE = (0.1246, 0.2084, 0.8754, 1.0)
WORDMARK = (-0.0825, 1.0, 1.0858, 1.3893)
SEED = (0.4994, 0.8616)


def size(rect):
    left, top, right, bottom = rect
    return max(1, round((right - left) * ASPECT * H0)), max(1, round((bottom - top) * H0))


def convert(args, name):
    subprocess.run(["convert", *args, os.path.join(OUT, name)], check=True)


def leaf(i, rect):
    w, h = size(rect)
    # A pointed leaf along the rectangle's diagonal, with its midrib.
    ax, ay, bx, by = (0.1 * w, 0.9 * h, 0.9 * w, 0.1 * h) if i % 2 == 0 else (0.1 * w, 0.1 * h, 0.9 * w, 0.9 * h)
    mx, my = (ax + bx) / 2, (ay + by) / 2
    nx, ny = -(by - ay), bx - ax
    k = 0.32
    c1 = (mx + nx * k, my + ny * k)
    c2 = (mx - nx * k, my - ny * k)
    colour = OLIVE if i % 3 else GOLD
    path = f"M {ax:.1f},{ay:.1f} Q {c1[0]:.1f},{c1[1]:.1f} {bx:.1f},{by:.1f} Q {c2[0]:.1f},{c2[1]:.1f} {ax:.1f},{ay:.1f} Z"
    rib = f"M {ax:.1f},{ay:.1f} L {bx:.1f},{by:.1f}"
    convert(["-size", f"{w}x{h}", "xc:none", "-fill", colour, "-stroke", BROWN, "-strokewidth", "2",
             "-draw", f"path '{path}'", "-fill", "none", "-stroke", PARCHMENT, "-strokewidth", "2",
             "-draw", f"path '{rib}'"], f"leaf_{i}.png")


def node(i, rect):
    w, h = size(rect)
    r = min(w, h) / 2 - 3
    cx, cy = w / 2, h / 2
    fill = [GOLD, CLARET, CLARET, GOLD, GOLD, BROWN, BROWN][i]
    # A person in a ring: head and shoulders in parchment on the node's colour.
    head = r * 0.28
    convert(["-size", f"{w}x{h}", "xc:none",
             "-fill", fill, "-stroke", GOLD, "-strokewidth", str(max(2, round(r * 0.08))),
             "-draw", f"circle {cx:.1f},{cy:.1f} {cx + r:.1f},{cy:.1f}",
             "-fill", PARCHMENT, "-stroke", "none",
             "-draw", f"circle {cx:.1f},{cy - r * 0.2:.1f} {cx + head:.1f},{cy - r * 0.2:.1f}",
             "-draw", f"ellipse {cx:.1f},{cy + r * 0.52:.1f} {r * 0.5:.1f},{r * 0.32:.1f} 180,360"],
            f"node_{i}.png")


def tree():
    w, h = size(TREE)
    left, top = TREE[0], TREE[1]

    def at(x, y):
        return (x - left) * ASPECT * H0, (y - top) * H0

    sx, sy = at(*SEED)
    draws = []

    def stroke(width, points):
        p = [at(*q) for q in points]
        d = f"M {p[0][0]:.1f},{p[0][1]:.1f} " + " ".join(
            f"Q {p[k][0]:.1f},{p[k][1]:.1f} {p[k + 1][0]:.1f},{p[k + 1][1]:.1f}" for k in range(1, len(p) - 1, 2))
        draws.extend(["-strokewidth", str(width), "-draw", f"path '{d}'"])

    # Roots and the ground.
    stroke(10, [SEED, (0.42, 0.93), (0.30, 0.985)])
    stroke(10, [SEED, (0.58, 0.93), (0.70, 0.985)])
    stroke(8, [(0.24, 0.99), (0.5, 0.955), (0.76, 0.99)])
    # The trunk up from the seed, and branches out to the nodes.
    stroke(26, [(0.4994, 0.97), (0.505, 0.70), (0.5, 0.45)])
    stroke(14, [(0.5, 0.66), (0.30, 0.60), (0.14, 0.44)])
    stroke(14, [(0.5, 0.66), (0.70, 0.60), (0.86, 0.44)])
    stroke(12, [(0.5, 0.52), (0.40, 0.47), (0.345, 0.385)])
    stroke(12, [(0.5, 0.52), (0.60, 0.47), (0.655, 0.385)])
    stroke(11, [(0.5, 0.46), (0.33, 0.40), (0.23, 0.245)])
    stroke(11, [(0.5, 0.46), (0.67, 0.40), (0.77, 0.245)])
    stroke(10, [(0.5, 0.46), (0.505, 0.33), (0.5, 0.212)])
    # Twigs to the low leaves.
    stroke(6, [(0.36, 0.58), (0.26, 0.57), (0.22, 0.55)])
    stroke(6, [(0.64, 0.58), (0.74, 0.57), (0.78, 0.55)])
    convert(["-size", f"{w}x{h}", "xc:none", "-fill", "none", "-stroke", BROWN,
             "-draw", "stroke-linecap round", *draws,
             "-fill", GOLD, "-stroke", "none", "-draw", f"circle {sx:.1f},{sy:.1f} {sx + 9:.1f},{sy:.1f}"],
            "tree.png")


def wordmark():
    w, h = size(WORDMARK)
    convert(["-size", f"{w}x{h}", "xc:none", "-font", FONT, "-fill", BROWN, "-gravity", "center",
             "-pointsize", str(round(h * 0.62)), "-annotate", "+0-18", "Veldra",
             "-stroke", GOLD, "-strokewidth", "4", "-draw", f"line {w * 0.3:.0f},{h * 0.86:.0f} {w * 0.7:.0f},{h * 0.86:.0f}"],
            "wordmark.png")


def main():
    if not os.path.exists(FONT):
        sys.exit("Playfair Display is missing: run scripts/install-deps.sh first")
    os.makedirs(OUT, exist_ok=True)
    for i, rect in enumerate(LEAVES):
        leaf(i, rect)
    for i, rect in enumerate(NODES):
        node(i, rect)
    tree()
    wordmark()


if __name__ == "__main__":
    main()
