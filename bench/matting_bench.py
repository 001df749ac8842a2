#!/usr/bin/python3
"""Alpha matting benchmark: Quillane's hard cut and refined edge against classical matting.

Composites with a known alpha (icons with anti-aliased alpha and generated soft edges and hair,
over photographs) get a trimap at two band widths B: known foreground where the true alpha is 1
farther than B pixels from any pixel below 1, known background where it is 0 farther than B
pixels from any pixel above 0, unknown between. The trimap's known parts become Quillane's marks
(foreground 1, background 2). Every method is scored on the unknown pixels:

  SAD    sum of |alpha - true alpha| / 1000
  MSE    mean squared error x 1000
  Grad   gradient error (Rhemann et al.): squared difference of the gradient magnitudes, both
         from first derivatives of a Gaussian of sigma 1.4, summed / 1000
  Col<   mean absolute colour difference (0 .. 255) between the cut-out's colours and the true
  Col>   foreground colours, on unknown pixels with true alpha in (0, 0.5) and [0.5, 1)
  ms     wall time of one call (for Quillane: the refined select less the hard one)

Methods: the hard cut (quillane select), the refined edge (quillane select with refine_band=B),
the refined edge with the unknown band painted as the soft region (refine_region), closed-form
matting (Levin, Lischinski and Weiss 2008: the matting Laplacian of 3 x 3 windows and one sparse
solve, written here with numpy and scipy) and OpenCV's information-flow matting
(cv2.alphamat.infoFlow). Benchmark-only code.
"""

import argparse
import os
import sys
import time

import numpy as np
import scipy.ndimage as ndi
import scipy.sparse
import scipy.sparse.linalg

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SIZE = 320
ICONS = "/usr/share/icons/Adwaita/512x512"


# ---- inputs ---------------------------------------------------------------------------------


def load_rgb(path):
    bgr = cv2.imread(path, cv2.IMREAD_COLOR)
    if bgr is None:
        raise SystemExit(f"cannot read {path}")
    return cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)


def crop(image, left, top, size=SIZE, scale=1.0):
    if scale != 1.0:
        image = cv2.resize(image, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
    return image[top : top + size, left : left + size].astype(np.float64) / 255.0


def load_icon(name, size=SIZE):
    rgba = cv2.imread(os.path.join(ICONS, name), cv2.IMREAD_UNCHANGED)
    if rgba is None or rgba.shape[2] != 4:
        raise SystemExit(f"cannot read the icon {name} with alpha")
    rgba = cv2.cvtColor(rgba, cv2.COLOR_BGRA2RGBA).astype(np.float64) / 255.0
    # Premultiplied resampling keeps colours of nearly transparent pixels meaningful.
    premultiplied = rgba[..., :3] * rgba[..., 3:]
    scaled_p = cv2.resize(premultiplied, (size, size), interpolation=cv2.INTER_AREA)
    alpha = cv2.resize(rgba[..., 3], (size, size), interpolation=cv2.INTER_AREA)
    foreground = np.where(alpha[..., None] > 1e-6, scaled_p / np.maximum(alpha[..., None], 1e-6), 0)
    alpha = np.round(np.clip(alpha, 0, 1) * 255) / 255
    return np.clip(foreground, 0, 1), alpha


def blob_distance(size, seed_phase=0.0):
    """Signed distance (positive inside) to a wobbly blob in the middle."""
    y, x = np.mgrid[0:size, 0:size] + 0.5
    cx = cy = size / 2
    radius = 0.3 * size
    t = np.arctan2(y - cy, x - cx)
    r = radius * (1 + 0.12 * np.sin(5 * t + seed_phase) + 0.06 * np.sin(11 * t + 1))
    slope = radius * (0.6 * np.cos(5 * t + seed_phase) + 0.66 * np.cos(11 * t + 1))
    return (r - np.hypot(x - cx, y - cy)) / np.sqrt(1 + (slope / r) ** 2)


def ramp_alpha(size, width):
    d = blob_distance(size)
    return np.clip(0.5 + d / width, 0, 1)


def hair_alpha(size, core_width, strand_low, strand_high, strands, seed):
    """A blob with `strands` one-pixel hairs of alpha strand_low .. strand_high growing out of it."""
    rng = np.random.default_rng(seed)
    alpha = ramp_alpha(size, core_width)
    d = blob_distance(size)
    cx = cy = size / 2
    for _ in range(strands):
        t = rng.uniform(0, 2 * np.pi)
        value = rng.uniform(strand_low, strand_high)
        length = rng.uniform(12, 40)
        bend = rng.uniform(-0.04, 0.04)
        # Start on the outline, 2 pixels inside.
        r = 0.0
        while d[int(cy + r * np.sin(t)), int(cx + r * np.cos(t))] > 2:
            r += 0.5
        x, y = cx + r * np.cos(t), cy + r * np.sin(t)
        heading = t
        s = 0.0
        while s < length:
            xi, yi = int(x), int(y)
            if not (0 <= xi < size and 0 <= yi < size):
                break
            if alpha[yi, xi] < 1:
                alpha[yi, xi] = max(alpha[yi, xi], value)
            x += 0.5 * np.cos(heading)
            y += 0.5 * np.sin(heading)
            heading += bend * 0.5
            s += 0.5
    return alpha


def make_cases(photos):
    garden = load_rgb(os.path.join(photos, "mate_Garden.jpg"))
    dragonfly = load_rgb(os.path.join(photos, "Dragonfly_by_Bolly.jpg"))
    meadow = crop(garden, 300, 1180)  # grass and flowers at the bottom
    garden_mid = crop(garden, 1500, 600)
    wings = crop(dragonfly, 900, 600, scale=0.5)
    leaves = crop(dragonfly, 200, 200, scale=0.5)
    fur = crop(garden, 1100, 300)

    cases = []
    for name, icon, ground in [
        ("aa_camera", "devices/camera-web.png", meadow),
        ("aa_printer", "devices/printer.png", leaves),
        ("aa_floppy", "devices/media-floppy.png", garden_mid),
    ]:
        foreground, alpha = load_icon(icon)
        cases.append(("antialiased", name, foreground, ground, alpha))
    d = blob_distance(SIZE, 0.7)
    coverage = np.clip(d + 0.5, 0, 1)
    cases.append(("antialiased", "aa_blob", wings, meadow, np.round(coverage * 255) / 255))
    for width, ground in [(3, meadow), (6, leaves), (10, garden_mid)]:
        cases.append(("soft", f"soft_ramp{width}", wings, ground, ramp_alpha(SIZE, width)))
    cases.append(("soft", "hair_meadow", fur, meadow, hair_alpha(SIZE, 1.5, 0.3, 0.7, 90, 1)))
    cases.append(("soft", "hair_soft", wings, leaves, hair_alpha(SIZE, 4.0, 0.3, 0.7, 70, 2)))
    return cases


def compose(foreground, background, alpha):
    image = alpha[..., None] * foreground + (1 - alpha[..., None]) * background
    return np.clip(np.round(image * 255), 0, 255).astype(np.uint8)


def make_trimap(alpha, band):
    """0 background, 255 foreground, 128 unknown."""
    far_from_soft = ndi.distance_transform_edt(alpha >= 1) > band
    far_from_object = ndi.distance_transform_edt(alpha <= 0) > band
    trimap = np.full(alpha.shape, 128, np.uint8)
    trimap[far_from_soft] = 255
    trimap[far_from_object] = 0
    return trimap


# ---- closed-form matting (Levin, Lischinski and Weiss 2008) ---------------------------------


def closed_form_matte(image, trimap, epsilon=1e-7):
    """The alpha that minimises alpha^T L alpha with the trimap's known pixels fixed, L the
    matting Laplacian of all 3 x 3 windows holding an unknown pixel, by one sparse solve."""
    image = image.astype(np.float64) / 255.0
    height, width = trimap.shape
    unknown = trimap == 128
    known_alpha = (trimap == 255).astype(np.float64)
    # Window centres: every interior pixel with an unknown pixel in its 3 x 3 window.
    centres = ndi.binary_dilation(unknown, np.ones((3, 3), bool))
    centres[[0, -1], :] = False
    centres[:, [0, -1]] = False
    cy, cx = np.nonzero(centres)
    offsets = [(dy, dx) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
    indices = np.stack([(cy + dy) * width + (cx + dx) for dy, dx in offsets], axis=1)  # (n, 9)
    colours = image.reshape(-1, 3)[indices]  # (n, 9, 3)
    size = 9.0
    mean = colours.mean(axis=1, keepdims=True)
    centred = colours - mean
    covariance = np.einsum("nki,nkj->nij", centred, centred) / size
    inverse = np.linalg.inv(covariance + (epsilon / size) * np.eye(3))
    values = (1 + np.einsum("nki,nij,nlj->nkl", centred, inverse, centred)) / size
    values = np.eye(9)[None] - values  # (n, 9, 9)
    rows = np.repeat(indices, 9, axis=1).ravel()
    columns = np.tile(indices, (1, 9)).ravel()
    laplacian = scipy.sparse.csr_matrix(
        (values.ravel(), (rows, columns)), shape=(height * width, height * width)
    )
    u = np.flatnonzero(unknown)
    k = np.flatnonzero(~unknown)
    system = laplacian[u][:, u].tocsc()
    right = -(laplacian[u][:, k] @ known_alpha.ravel()[k])
    # The system is symmetric positive definite: SuperLU in symmetric mode (diagonal pivots, a
    # minimum degree ordering of A^T + A) factors it several times faster than its defaults.
    factors = scipy.sparse.linalg.splu(
        system,
        permc_spec="MMD_AT_PLUS_A",
        diag_pivot_thresh=0,
        options={"SymmetricMode": True},
    )
    solution = factors.solve(right)
    alpha = known_alpha.ravel().copy()
    alpha[u] = np.clip(solution, 0, 1)
    return alpha.reshape(height, width)


def check_closed_form():
    """Two flat colours blended by a smooth alpha: every window's alpha is affine in the colour,
    so closed-form matting must give the alpha back (up to epsilon)."""
    size = 48
    y, x = np.mgrid[0:size, 0:size]
    alpha = np.clip(0.5 + 0.5 * np.sin(x / 7.0) * np.cos(y / 9.0) + (x - 24) / 30.0, 0, 1)
    foreground = np.array([0.9, 0.2, 0.1])
    background = np.array([0.1, 0.35, 0.8])
    image = alpha[..., None] * foreground + (1 - alpha[..., None]) * background
    # Exact colours, no rounding: pass them as floats scaled to 0 .. 255.
    trimap = np.full((size, size), 128, np.uint8)
    trimap[:, :3] = 0
    trimap[:, -3:] = 255
    trimap[alpha <= 0] = 0
    trimap[alpha >= 1] = 255
    solved = closed_form_matte(image * 255.0, trimap, epsilon=1e-9)
    error = np.abs(solved - alpha).max()
    if error > 1e-3:
        raise SystemExit(f"closed-form check failed: largest alpha error {error:.2e}")
    return error


# ---- scores -----------------------------------------------------------------------------------


def gradient_magnitude(alpha):
    return np.hypot(
        ndi.gaussian_filter(alpha, 1.4, order=(0, 1)), ndi.gaussian_filter(alpha, 1.4, order=(1, 0))
    )


def scores(alpha, truth, unknown):
    error = alpha[unknown] - truth[unknown]
    gradient = gradient_magnitude(alpha)[unknown] - gradient_magnitude(truth)[unknown]
    return {
        "SAD": np.abs(error).sum() / 1000,
        "MSE": (error**2).mean() * 1000,
        "Grad": (gradient**2).sum() / 1000,
    }


def colour_scores(colours, alpha, truth_alpha, true_foreground, unknown):
    """Colour error on the unknown pixels that are partly the object, both truly and in the
    method's alpha (where its alpha is 0 the colour is never seen)."""
    result = {}
    partial = unknown & (alpha > 0) & (truth_alpha > 0) & (truth_alpha < 1)
    for key, where in (("Col<", partial & (truth_alpha < 0.5)), ("Col>", partial & (truth_alpha >= 0.5))):
        difference = np.abs(colours[where].astype(np.float64) - true_foreground[where] * 255)
        result[key] = difference.mean() if difference.size else float("nan")
    return result


# ---- methods ------------------------------------------------------------------------------------


def timed(function, repeats):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return result, best * 1000


def run_quillane(quillane, image, trimap, band, repeats, use_region):
    marks = np.zeros(trimap.shape, np.uint8)
    marks[trimap == 255] = quillane.FOREGROUND
    marks[trimap == 0] = quillane.BACKGROUND
    cut = quillane.Cutout(image)
    cut.select(marks)  # pre-segments
    hard, hard_ms = timed(lambda: cut.select(marks), repeats)
    hard_alpha = hard.astype(np.float64) / 255
    outputs = {"hard": (hard_alpha, None, None)}
    keywords = {"refine_band": band}
    variants = [("refined", {})]
    if use_region:
        region = np.where(trimap == 128, 255, 128).astype(np.uint8)
        variants.append(("refined+region", {"refine_region": region}))
    for name, extra in variants:
        _, ms = timed(lambda: cut.select(marks, **keywords, **extra), repeats)
        alpha = cut.matte().astype(np.float64) / 255
        colours = cut.cutout()[..., :3]
        outputs[name] = (alpha, colours, max(ms - hard_ms, 0.0))
    return outputs


def time_large_photo(quillane, photos, repeats):
    """The refine of a 13 MP photo with the default band: the garden photo, scaled up, cut to a
    wobbly blob (edge anti-aliased) over the dragonfly photo; foreground marked deeper than 80
    pixels inside the blob, background farther than 80 pixels outside. The refined select less
    the plain one."""
    ground = load_rgb(os.path.join(photos, "Dragonfly_by_Bolly.jpg")).astype(np.float64) / 255
    height, width = ground.shape[:2]
    garden = load_rgb(os.path.join(photos, "mate_Garden.jpg"))
    garden = cv2.resize(garden, (width, height), interpolation=cv2.INTER_CUBIC) / 255.0
    y, x = np.mgrid[0:height, 0:width] + 0.5
    t = np.arctan2(y - height / 2, x - width / 2)
    radius = 0.3 * min(width, height) * (1 + 0.12 * np.sin(5 * t) + 0.06 * np.sin(11 * t + 1))
    distance = radius - np.hypot(x - width / 2, y - height / 2)
    alpha = np.clip(distance + 0.5, 0, 1)
    image = compose(garden, ground, alpha)
    marks = np.zeros((height, width), np.uint8)
    marks[distance > 80] = quillane.FOREGROUND
    marks[distance < -80] = quillane.BACKGROUND
    cut = quillane.Cutout(image)
    cut.select(marks)
    _, hard_ms = timed(lambda: cut.select(marks), repeats)
    _, refined_ms = timed(lambda: cut.select(marks, refine=True), repeats)
    matte = cut.matte()
    soft = np.count_nonzero((matte > 0) & (matte < 255))
    print(
        f"{width} x {height} ({width * height / 1e6:.1f} MP): select {hard_ms:.0f} ms, "
        f"with refine {refined_ms:.0f} ms, refine {refined_ms - hard_ms:.0f} ms "
        f"(best of {repeats}); {soft} soft pixels"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--photos", default=os.path.join(ROOT, "..", "shared", "photos"))
    parser.add_argument("--module", default=os.path.join(ROOT, "build", "python"))
    parser.add_argument("--bands", default="8,20")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cases", default="", help="comma-separated case names (default all)")
    parser.add_argument("--no-peers", action="store_true", help="Quillane only")
    parser.add_argument("--save", default="", help="folder for the alpha pictures")
    parser.add_argument("--large", action="store_true", help="only time a 13 MP photo's refine")
    arguments = parser.parse_args()
    sys.path.insert(0, arguments.module)
    import quillane

    if arguments.large:
        time_large_photo(quillane, arguments.photos, arguments.repeats)
        return

    use_region = "refine_region" in quillane.Cutout.select.__doc__
    has_alphamat = hasattr(cv2, "alphamat")
    check = check_closed_form()
    print(f"closed-form check (two flat colours, smooth alpha): largest error {check:.1e}")
    if not has_alphamat:
        print("this OpenCV build has no alphamat module: information-flow matting not run")
    bands = [int(b) for b in arguments.bands.split(",")]
    wanted = set(filter(None, arguments.cases.split(",")))
    header = (
        f"{'case':<12} {'B':>3} {'method':<15} {'SAD':>7} {'MSE':>7} {'Grad':>7} "
        f"{'Col<':>6} {'Col>':>6} {'ms':>8}"
    )
    print(header)
    print("-" * len(header))
    totals = {}
    for kind, name, foreground, background, truth in make_cases(arguments.photos):
        if wanted and name not in wanted:
            continue
        image = compose(foreground, background, truth)
        for band in bands:
            trimap = make_trimap(truth, band)
            unknown = trimap == 128
            rows = []
            for method, (alpha, colours, ms) in run_quillane(
                quillane, image, trimap, band, arguments.repeats, use_region
            ).items():
                rows.append((method, alpha, colours, ms))
            if not arguments.no_peers:
                alpha, ms = timed(lambda: closed_form_matte(image, trimap), 1)
                rows.append(("closed-form", alpha, None, ms))
                if has_alphamat:
                    bgr = cv2.cvtColor(image, cv2.COLOR_RGB2BGR)
                    alpha, ms = timed(lambda: cv2.alphamat.infoFlow(bgr, trimap), 1)
                    rows.append(("info-flow", alpha.astype(np.float64) / 255, None, ms))
            for method, alpha, colours, ms in rows:
                s = scores(alpha, truth, unknown)
                c = (
                    colour_scores(colours, alpha, truth, foreground, unknown)
                    if colours is not None
                    else {"Col<": float("nan"), "Col>": float("nan")}
                )
                ms_text = f"{ms:8.1f}" if ms is not None else f"{'':>8}"
                print(
                    f"{name:<12} {band:>3} {method:<15} {s['SAD']:7.3f} {s['MSE']:7.3f} "
                    f"{s['Grad']:7.3f} {c['Col<']:6.2f} {c['Col>']:6.2f} {ms_text}",
                    flush=True,
                )
                key = (kind, band, method)
                totals.setdefault(key, []).append(s["SAD"])
                if arguments.save:
                    os.makedirs(arguments.save, exist_ok=True)
                    cv2.imwrite(
                        os.path.join(arguments.save, f"{name}_B{band}_{method}.png"),
                        np.round(alpha * 255).astype(np.uint8),
                    )
            if arguments.save:
                cv2.imwrite(
                    os.path.join(arguments.save, f"{name}_image.png"),
                    cv2.cvtColor(image, cv2.COLOR_RGB2BGR),
                )
                cv2.imwrite(
                    os.path.join(arguments.save, f"{name}_truth.png"),
                    np.round(truth * 255).astype(np.uint8),
                )
    print()
    print("mean SAD per kind of edge")
    for (kind, band, method), values in sorted(totals.items()):
        print(f"{kind:<12} {band:>3} {method:<15} {np.mean(values):7.3f}")


if __name__ == "__main__":
    main()
