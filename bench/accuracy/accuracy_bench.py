#!/usr/bin/python3
"""Accuracy of the cut-out on composites with exact masks, with a robot user.

Composites: objects with real alpha (Tux Paint's photographic stamps) over photos (MATE's nature
backgrounds and ../shared/photos), at four sizes from 0.3 to 13.4 megapixels. The true mask is
the object's alpha at 0.5 or more.

The robot user places first strokes by a rule (standard: a cross inside the object and a
rectangle around it; sparse: one short stroke of each kind), then corrective strokes, each in
the largest connected error, marked with the true label there. After every round it records
IoU and boundary F of the selection. Three sets of rules of the Python module quillane are run:

  whole   the engine's region cut as it is (whole_mixed_regions=True)
  split   regions holding both kinds of marks split by their pixels (the default)
  parts   split, and only the parts touching a foreground mark (foreground_parts_only=True)

OpenCV's GrabCut runs on the same first strokes as a peer (round 0).

    /usr/bin/python3 bench/accuracy/accuracy_bench.py            # the whole table
    /usr/bin/python3 bench/accuracy/accuracy_bench.py --quick    # a subset, about a minute

Needs the module built in the tree (build/python, or --module-dir), and the Debian packages
tuxpaint-stamps-default, mate-backgrounds, python3-opencv, python3-pil and python3-numpy (see
bench/README.md).
"""

import argparse
import json
import math
import os
import pathlib
import sys
import time

import cv2
import numpy as np
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[2]
STAMPS = pathlib.Path("/usr/share/tuxpaint/stamps")
MATE = pathlib.Path("/usr/share/backgrounds/mate/nature")
SHARED_PHOTOS = ROOT.parent / "shared" / "photos"

# (stamp, background): every object over its own photo.
PAIRS = [
    ("plants/flowers/anemone_red.png", "mate:Wood.jpg"),
    ("vehicles/emergency/firetruck.png", "shared:Dragonfly_by_Bolly.jpg"),
    ("household/tools/cementmixer.png", "mate:Storm.jpg"),
    ("vehicles/wheel_tractor.png", "mate:GreenMeadow.jpg"),
    ("animals/birds/albino_peahen.png", "mate:Aqua.jpg"),
    ("animals/birds/helmeted_guineafowl.png", "shared:mate_Garden.jpg"),
    ("plants/flowers/daffodil.png", "mate:TwoWings.jpg"),
    ("town/monuments/inukshuk-photo.png", "mate:Dune.jpg"),
    ("animals/mammals/bovines/indian_blackbuck.png", "mate:FreshFlower.jpg"),
    ("animals/mammals/bears/european-bear.png", "mate:RainDrops.jpg"),
    ("vehicles/flight/balloon360.png", "mate:LadyBird.jpg"),
    ("animals/insects/mantis.png", "mate:YellowFlower.jpg"),
]

# name, width, height
SIZES = [("S", 640, 480), ("M", 1280, 960), ("L", 2560, 1920), ("XL", 4224, 3168)]

RULES = {
    "whole": {"whole_mixed_regions": True},
    "split": {},
    "parts": {"foreground_parts_only": True},
}
ROUNDS = 5  # corrective strokes after the first strokes


# ---- Composites ----

def background_path(name):
    where, file = name.split(":")
    return (MATE if where == "mate" else SHARED_PHOTOS) / file


def load_background(name, width, height):
    """The photo covering width x height: scaled (up or down) to cover, then cropped to the
    middle."""
    with Image.open(background_path(name)) as photo:
        photo = photo.convert("RGB")
        scale = max(width / photo.width, height / photo.height)
        size = (max(width, round(photo.width * scale)), max(height, round(photo.height * scale)))
        if size != photo.size:
            photo = photo.resize(size, Image.LANCZOS)
        left, top = (photo.width - width) // 2, (photo.height - height) // 2
        return np.asarray(photo.crop((left, top, left + width, top + height)), np.float32)


def load_object(stamp, longer_side):
    """The stamp's colours and alpha (0..1), cropped to its alpha's box and scaled so that the
    box's longer side is longer_side (premultiplied, so that no colour leaks from transparent
    pixels)."""
    with Image.open(STAMPS / stamp) as picture:
        rgba = np.asarray(picture.convert("RGBA"), np.float32)
    alpha = rgba[..., 3] / 255.0
    ys, xs = np.nonzero(alpha > 0)
    rgba = rgba[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    alpha = rgba[..., 3:] / 255.0
    premultiplied = np.concatenate([rgba[..., :3] * alpha, alpha], axis=2)
    height, width = premultiplied.shape[:2]
    scale = longer_side / max(width, height)
    size = (max(1, round(width * scale)), max(1, round(height * scale)))
    channels = [np.asarray(Image.fromarray(premultiplied[..., c]).resize(size, Image.LANCZOS))
                for c in range(4)]
    premultiplied = np.clip(np.stack(channels, axis=2), 0.0, None)
    alpha = np.clip(premultiplied[..., 3], 0.0, 1.0)
    colour = premultiplied[..., :3] / np.maximum(alpha, 1e-6)[..., None]
    return np.clip(colour, 0, 255), alpha


def make_composite(stamp, background, size, seed):
    """The composite (RGB uint8) and the true mask (bool)."""
    _, width, height = size
    ground = load_background(background, width, height)
    colour, alpha = load_object(stamp, round(0.45 * min(width, height)))
    rng = np.random.default_rng(seed)
    oh, ow = alpha.shape
    # Somewhere in the middle two thirds, so that a margin of background surrounds it.
    x = int(rng.integers(width // 6, max(width // 6 + 1, width - ow - width // 6)))
    y = int(rng.integers(height // 6, max(height // 6 + 1, height - oh - height // 6)))
    image = ground.copy()
    region = image[y:y + oh, x:x + ow]
    a = alpha[..., None]
    image[y:y + oh, x:x + ow] = a * colour + (1.0 - a) * region
    truth = np.zeros((height, width), bool)
    truth[y:y + oh, x:x + ow] = alpha >= 0.5
    return np.clip(np.rint(image), 0, 255).astype(np.uint8), truth


def cached_composite(cache, stamp, background, size, seed):
    name = f"{pathlib.Path(stamp).stem}_{size[0]}"
    image_path, truth_path = cache / f"{name}.png", cache / f"{name}-truth.png"
    if image_path.exists() and truth_path.exists():
        image = np.asarray(Image.open(image_path).convert("RGB"))
        truth = np.asarray(Image.open(truth_path)) > 0
        return name, image, truth
    image, truth = make_composite(stamp, background, size, seed)
    cache.mkdir(parents=True, exist_ok=True)
    Image.fromarray(image).save(image_path)
    Image.fromarray(truth.astype(np.uint8) * 255).save(truth_path)
    return name, image, truth


# ---- The robot user ----

def brush_radius(shape):
    return max(2, round(min(shape) / 300))


def draw_line(marks, p0, p1, radius, value):
    cv2.line(marks, (int(p0[0]), int(p0[1])), (int(p1[0]), int(p1[1])), int(value),
             thickness=2 * radius + 1)


def deepest_point(mask):
    """The pixel of mask farthest from its outside, and that distance."""
    distance = cv2.distanceTransform(np.pad(mask, 1).astype(np.uint8), cv2.DIST_L2, 5)[1:-1, 1:-1]
    index = int(np.argmax(distance))
    y, x = divmod(index, mask.shape[1])
    return (x, y), float(distance[y, x]), distance


def run_through(distance, point, direction, limit, floor):
    """How far from point along direction (dx, dy) the distance stays above floor, up to
    limit."""
    x, y = point
    height, width = distance.shape
    reach = 0
    for step in range(1, int(limit) + 1):
        nx, ny = round(x + direction[0] * step), round(y + direction[1] * step)
        if not (0 <= nx < width and 0 <= ny < height) or distance[ny, nx] <= floor:
            break
        reach = step
    return reach


def first_strokes(truth, sparse):
    height, width = truth.shape
    radius = brush_radius(truth.shape)
    marks = np.zeros(truth.shape, np.uint8)
    ys, xs = np.nonzero(truth)
    box = xs.min(), ys.min(), xs.max(), ys.max()
    centre, depth, distance = deepest_point(truth)
    floor = radius + 2
    if sparse:
        # One short foreground stroke at the object's deepest point, one short background
        # stroke at the point farthest from the object.
        limit = max(1, (box[2] - box[0]) // 8)
        left = run_through(distance, centre, (-1, 0), limit, floor)
        right = run_through(distance, centre, (1, 0), limit, floor)
        draw_line(marks, (centre[0] - left, centre[1]), (centre[0] + right, centre[1]), radius, 1)
        far, _, _ = deepest_point(~truth)
        length = min(width, height) // 10
        x0 = min(max(far[0] - length // 2, radius), width - 1 - radius)
        x1 = min(max(far[0] + length // 2, radius), width - 1 - radius)
        draw_line(marks, (x0, far[1]), (x1, far[1]), radius, 2)
        return marks
    # A cross through the deepest point, as far as it stays inside the object.
    for direction in ((1, 0), (0, 1)):
        back = run_through(distance, centre, (-direction[0], -direction[1]), 10**6, floor)
        ahead = run_through(distance, centre, direction, 10**6, floor)
        draw_line(marks, (centre[0] - direction[0] * back, centre[1] - direction[1] * back),
                  (centre[0] + direction[0] * ahead, centre[1] + direction[1] * ahead),
                  radius, 1)
    # A rectangle around the object's box, 8 % of the shorter side out, inside the picture.
    margin = round(0.08 * min(width, height))
    x0, y0 = max(radius, box[0] - margin), max(radius, box[1] - margin)
    x1, y1 = min(width - 1 - radius, box[2] + margin), min(height - 1 - radius, box[3] + margin)
    background = np.zeros_like(marks)
    cv2.rectangle(background, (int(x0), int(y0)), (int(x1), int(y1)), 2, 2 * radius + 1)
    marks[(background == 2) & ~truth] = 2
    return marks


def corrective_stroke(marks, truth, selection, spill=False):
    """Adds a stroke in the largest connected error, with the true label there. Returns False
    when there is no error. The stroke keeps inside the error, its brush made thinner where the
    error is thin; with spill, it is drawn with the full brush wherever that reaches, as a hasty
    hand draws it."""
    error = (selection != truth).astype(np.uint8)
    count, labels, stats, _ = cv2.connectedComponentsWithStats(error, connectivity=4)
    if count <= 1:
        return False
    largest = 1 + int(np.argmax(stats[1:, cv2.CC_STAT_AREA]))
    x, y, w, h = (int(v) for v in stats[largest, :4])
    component = labels[y:y + h, x:x + w] == largest
    point, depth, distance = deepest_point(component)
    radius = brush_radius(truth.shape) if spill else max(0, min(brush_radius(truth.shape),
                                                                 int(depth) - 1))
    label = 1 if truth[y + point[1], x + point[0]] else 2
    direction = (1, 0) if w >= h else (0, 1)
    limit = round(0.15 * min(truth.shape))
    back = run_through(distance, point, (-direction[0], -direction[1]), limit, radius + 0.5)
    ahead = run_through(distance, point, direction, limit, radius + 0.5)
    if spill:
        ends = [(x + point[0] - direction[0] * back, y + point[1] - direction[1] * back),
                (x + point[0] + direction[0] * ahead, y + point[1] + direction[1] * ahead)]
        draw_line(marks, ends[0], ends[1], radius, label)
        return True
    stroke = np.zeros(component.shape, np.uint8)
    draw_line(stroke, (point[0] - direction[0] * back, point[1] - direction[1] * back),
              (point[0] + direction[0] * ahead, point[1] + direction[1] * ahead), radius, 1)
    # Only where the label is right: a careful stroke stays inside the part it corrects.
    stroke = (stroke == 1) & component
    marks[y:y + h, x:x + w][stroke] = label
    return True


# ---- Measures ----

def iou(selection, truth):
    union = np.count_nonzero(selection | truth)
    return np.count_nonzero(selection & truth) / union if union else 1.0


def boundary(mask):
    mask = mask.astype(np.uint8)
    return mask & ~cv2.erode(mask, np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE)


def boundary_f(selection, truth_boundary, near_truth, tolerance):
    """F measure of the boundaries: precision of the selection's boundary pixels within
    tolerance of the true boundary, recall the other way round."""
    found = boundary(selection)
    if not found.any():
        return 0.0
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * tolerance + 1,) * 2)
    near_found = cv2.dilate(found, kernel)
    precision = np.count_nonzero(found & near_truth) / np.count_nonzero(found)
    recall = np.count_nonzero(truth_boundary & near_found) / max(1, np.count_nonzero(truth_boundary))
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


class Scorer:
    def __init__(self, truth):
        self.truth = truth
        self.tolerance = max(2, round(0.002 * math.hypot(*truth.shape)))
        self.truth_boundary = boundary(truth)
        kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * self.tolerance + 1,) * 2)
        self.near_truth = cv2.dilate(self.truth_boundary, kernel)

    def __call__(self, selection):
        return (iou(selection, self.truth),
                boundary_f(selection, self.truth_boundary, self.near_truth, self.tolerance))


# ---- The peers ----

GRABCUT_PIXELS = 320_000
GRABCUT_SIZES = []  # sizes GrabCut runs at; empty: every size


def grabcut(image, marks):
    """OpenCV's GrabCut from the same strokes: marks as sure labels; every other pixel probably
    foreground where it lies both inside the box of the foreground marks grown by their own size
    on each side and on the foreground marks' side of the background marks (connected to them
    through unmarked pixels, so inside a closed background stroke), probably background
    elsewhere; five iterations. Pictures above GRABCUT_PIXELS are cut at
    that size (every n-th pixel in both directions, the marks of that pixel) and the result
    scaled back by repeating pixels: at full size it takes minutes."""
    step = max(1, math.ceil(math.sqrt(marks.size / GRABCUT_PIXELS)))
    if step > 1:
        small = grabcut(image[::step, ::step], marks[::step, ::step])
        full = np.repeat(np.repeat(small, step, axis=0), step, axis=1)
        return full[:marks.shape[0], :marks.shape[1]]
    height, width = marks.shape
    box = np.zeros(marks.shape, bool)
    ys, xs = np.nonzero(marks == 1)
    bw, bh = xs.max() - xs.min() + 1, ys.max() - ys.min() + 1
    box[max(0, ys.min() - bh):min(height, ys.max() + bh + 1),
        max(0, xs.min() - bw):min(width, xs.max() + bw + 1)] = True
    _, parts = cv2.connectedComponents((marks != 2).astype(np.uint8), connectivity=4)
    inside = np.isin(parts, np.unique(parts[marks == 1]))
    mask = np.where(box & inside, cv2.GC_PR_FGD, cv2.GC_PR_BGD).astype(np.uint8)
    mask[marks == 1] = cv2.GC_FGD
    mask[marks == 2] = cv2.GC_BGD
    background, foreground = np.zeros((1, 65), np.float64), np.zeros((1, 65), np.float64)
    bgr = np.ascontiguousarray(image[..., ::-1])
    cv2.grabCut(bgr, mask, None, background, foreground, 5, cv2.GC_INIT_WITH_MASK)
    return (mask == cv2.GC_FGD) | (mask == cv2.GC_PR_FGD)


# ---- The run ----

def run_case(quillane, name, size, image, truth, rounds, rules, peers, record, spill):
    scorer = Scorer(truth)
    cutout = quillane.Cutout(image)
    for mode in ("standard", "sparse"):
        start = first_strokes(truth, mode == "sparse")
        for rule in rules:
            marks = start.copy()
            scores, seconds = [], []
            for round_number in range(rounds + 1):
                began = time.perf_counter()
                selection = cutout.select(marks, **RULES[rule]) == 255
                seconds.append(time.perf_counter() - began)
                scores.append(scorer(selection))
                if round_number < rounds and not corrective_stroke(marks, truth, selection,
                                                                   spill):
                    scores.extend([scores[-1]] * (rounds - round_number))
                    break
            record.append({"case": name, "size": size, "mode": mode, "method": rule,
                           "iou": [s[0] for s in scores], "bf": [s[1] for s in scores],
                           "seconds": seconds})
        if "grabcut" in peers and (size in GRABCUT_SIZES or not GRABCUT_SIZES):
            began = time.perf_counter()
            selection = grabcut(image, start)
            record.append({"case": name, "size": size, "mode": mode, "method": "grabcut",
                           "iou": [iou(selection, truth)], "bf": [scorer(selection)[1]],
                           "seconds": [time.perf_counter() - began]})


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def print_tables(record, rounds, out=sys.stdout):
    sizes = [s[0] for s in SIZES if any(r["size"] == s[0] for r in record)]
    methods = [m for m in ("whole", "split", "parts", "grabcut")
               if any(r["method"] == m for r in record)]
    for mode in ("standard", "sparse"):
        print(f"\n{mode} first strokes: mean IoU per round (boundary F at rounds 0 and "
              f"{rounds}), per size", file=out)
        header = f"{'method':8} {'size':4} {'n':>3} " + " ".join(
            f"{'IoU' + str(r):>6}" for r in range(rounds + 1)) + "   BF0    BF" + str(rounds) + \
            "  worse  s/cut"
        print(header, file=out)
        for method in methods:
            for size in sizes + ["all"]:
                rows = [r for r in record if r["mode"] == mode and r["method"] == method and
                        (size == "all" or r["size"] == size)]
                if not rows:
                    continue
                n_rounds = len(rows[0]["iou"])
                ious = [mean([r["iou"][k] for r in rows]) for k in range(n_rounds)]
                bf0 = mean([r["bf"][0] for r in rows])
                bfn = mean([r["bf"][-1] for r in rows])
                worse = sum(1 for r in rows for k in range(1, len(r["iou"]))
                            if r["iou"][k] < r["iou"][k - 1] - 0.01)
                strokes = sum(len(r["iou"]) - 1 for r in rows)
                seconds = mean([s for r in rows for s in r["seconds"]])
                cells = " ".join(f"{v:6.3f}" for v in ious) + "       " * (rounds + 1 - n_rounds)
                worse_text = f"{worse:>2}/{strokes:<3}" if strokes else "   -  "
                print(f"{method:8} {size:4} {len(rows):>3} {cells} {bf0:6.3f} {bfn:6.3f} "
                      f"{worse_text} {seconds:6.2f}", file=out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a subset: four objects at S and M, three rounds, GrabCut at S")
    parser.add_argument("--sizes", default=None, help="sizes to run, e.g. S,M,L,XL")
    parser.add_argument("--cases", type=int, default=None, help="only the first N objects")
    parser.add_argument("--rules", default=None,
                        help="rule sets, e.g. whole,split,parts; none for the peer alone")
    parser.add_argument("--no-grabcut", action="store_true", help="leave the peer out")
    parser.add_argument("--spill", action="store_true",
                        help="corrective strokes drawn with the full brush, past the error's edge")
    parser.add_argument("--module-dir", default=str(ROOT / "build" / "python"))
    parser.add_argument("--cache", default=str(ROOT / "build" / "bench-accuracy"),
                        help="where the composites are kept between runs")
    parser.add_argument("--json", default=None, help="also write every record to this file")
    arguments = parser.parse_args()

    sys.path.insert(0, arguments.module_dir)
    import quillane

    sizes = SIZES
    pairs = PAIRS
    rounds = ROUNDS
    rules = list(RULES)
    if arguments.quick:
        sizes, pairs, rounds = SIZES[:2], PAIRS[:4], 3
        GRABCUT_SIZES.append("S")
    if arguments.sizes:
        wanted = arguments.sizes.split(",")
        sizes = [s for s in SIZES if s[0] in wanted]
    if arguments.cases:
        pairs = pairs[:arguments.cases]
    if arguments.rules:
        rules = [] if arguments.rules == "none" else arguments.rules.split(",")
    peers = [] if arguments.no_grabcut else ["grabcut"]

    missing = [p for p in {STAMPS, MATE, SHARED_PHOTOS} if not p.exists()]
    if missing:
        sys.exit(f"missing: {', '.join(map(str, missing))} (see bench/README.md)")
    record = []
    began = time.perf_counter()
    for size in sizes:
        for index, (stamp, background) in enumerate(pairs):
            name, image, truth = cached_composite(pathlib.Path(arguments.cache), stamp,
                                                  background, size, seed=index)
            run_case(quillane, name, size[0], image, truth, rounds, rules, peers, record,
                     arguments.spill)
            print(f"{name}: done ({time.perf_counter() - began:.0f} s)", file=sys.stderr)
    print_tables(record, rounds)
    print(f"\n{len(record)} runs in {time.perf_counter() - began:.0f} s")
    if arguments.json:
        pathlib.Path(arguments.json).write_text(json.dumps(record))


if __name__ == "__main__":
    main()
