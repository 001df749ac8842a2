"""The module and quillane-cut on the same pixels and marks give the same pixels: the mask, the
matte, the cut-out, every effect, the composite and the region map, with and without a refined
edge, from RGB, RGBA and grey images."""

import numpy as np
import pytest

import quillane
from conftest import PHOTOS, disc_image, disc_marks, read_pgm, read_rgba, run_cut, write_netpbm


def generated_case(tmp_path):
    image = disc_image(160, 120, seed=7)
    path = tmp_path / "image.ppm"
    write_netpbm(path, image)
    return path, image, disc_marks(160, 120, foreground_half=10)


def photo_case(tmp_path):
    """The astronaut photo, with the helmet marked as the object."""
    from PIL import Image

    path = PHOTOS / "skimage_astronaut.png"
    if not path.exists():
        pytest.skip(f"{path} is not there")
    with Image.open(path) as photo:
        image = np.asarray(photo.convert("RGB"))
    marks = np.zeros(image.shape[:2], np.uint8)
    marks[60:130, 180:260] = 1
    marks[:8, :] = 2
    marks[:, :8] = 2
    marks[:, -8:] = 2
    return path, image, marks


@pytest.fixture(params=[generated_case, photo_case], ids=["generated", "photo"])
def case(request, tmp_path):
    path, image, marks = request.param(tmp_path)
    marks_path = tmp_path / "marks.pgm"
    write_netpbm(marks_path, marks)
    return path, marks_path, image, marks


# (the tool's refine options, the module's select keywords)
REFINES = [
    ([], {}),
    (["--refine"], {"refine": True}),
    (["--refine-band", "6"], {"refine_band": 6}),
    (["--refine", "--refine-band=3"], {"refine": True, "refine_band": 3}),
]
REFINE_IDS = [" ".join(options) or "unrefined" for options, _ in REFINES]


@pytest.mark.parametrize("refine_options, refine", REFINES, ids=REFINE_IDS)
def test_mask_and_matte(case, tmp_path, refine_options, refine):
    path, marks_path, image, marks = case
    run_cut([path, marks_path, "--mask", "mask.pgm", "--matte", "matte.pgm", *refine_options],
            tmp_path)
    cutout = quillane.Cutout(image)
    mask = cutout.select(marks, **refine)
    expected_mask = read_pgm(tmp_path / "mask.pgm")
    expected_matte = read_pgm(tmp_path / "matte.pgm")
    assert np.array_equal(mask, expected_mask)
    assert np.array_equal(cutout.matte(), expected_matte)
    soft = np.count_nonzero((expected_matte > 0) & (expected_matte < 255))
    assert (soft > 0) == bool(refine), "a refined matte is soft along the border, else it is not"


def two_discs_case(tmp_path):
    """Two orange discs on blue, only the left one marked, and a foreground dot among the
    background marks of the blue ground (one region holding both kinds of marks)."""
    disc = np.hypot(*np.mgrid[-50:50, -50:50]) < 100 / 3.5
    image = np.empty((100, 200, 3), np.uint8)
    image[:] = (30, 60, 160)
    image[:, :100][disc] = (230, 140, 40)
    image[:, 100:][disc] = (230, 140, 40)
    marks = np.zeros((100, 200), np.uint8)
    marks[45:55, 45:55] = 1
    marks[:3, :] = 2
    marks[95:, 20:80] = 2
    marks[96, 90] = 1
    path = tmp_path / "image.ppm"
    write_netpbm(path, image)
    marks_path = tmp_path / "marks.pgm"
    write_netpbm(marks_path, marks)
    return path, marks_path, image, marks


# (the tool's options, the module's select keywords)
RULES = [
    ([], {}),
    (["--foreground-parts-only"], {"foreground_parts_only": True}),
    (["--whole-mixed-regions"], {"whole_mixed_regions": True}),
    (["--foreground-parts-only", "--whole-mixed-regions", "--refine"],
     {"foreground_parts_only": True, "whole_mixed_regions": True, "refine": True}),
]


@pytest.mark.parametrize("options, keywords", RULES,
                         ids=[" ".join(options) or "default" for options, _ in RULES])
def test_selection_rules(tmp_path, options, keywords):
    path, marks_path, image, marks = two_discs_case(tmp_path)
    run_cut([path, marks_path, "--mask", "mask.pgm", "--cutout", "cut.png", *options], tmp_path)
    cutout = quillane.Cutout(image)
    mask = cutout.select(marks, **keywords)
    assert np.array_equal(mask, read_pgm(tmp_path / "mask.pgm"))
    assert np.array_equal(cutout.cutout(), read_rgba(tmp_path / "cut.png"))
    assert mask[50, 50] == 255 and mask[96, 90] == 255
    if len(keywords) <= 1:
        # The unmarked disc goes with foreground_parts_only; the blue ground, one region with
        # the dot and background marks in it, stays out unless whole_mixed_regions takes it.
        assert (mask[50, 150] == 0) == bool(keywords.get("foreground_parts_only"))
        assert (mask[10, 100] == 255) == bool(keywords.get("whole_mixed_regions"))


def test_mask_and_regions(case, tmp_path):
    path, marks_path, image, marks = case
    run_cut([path, marks_path, "--mask", "mask.pgm", "--region-map", "regions.bin"], tmp_path)
    cutout = quillane.Cutout(image)
    mask = cutout.select(marks)
    expected = read_pgm(tmp_path / "mask.pgm")
    assert 0 < np.count_nonzero(expected) < expected.size, "a real selection, neither all nor none"
    assert np.array_equal(mask, expected)
    written = np.fromfile(tmp_path / "regions.bin", "<i4").reshape(image.shape[:2])
    assert np.array_equal(cutout.regions(), written)


# (the tool's options, the module's call)
PICTURES = [
    (["--cutout", "out.png"], lambda c: c.cutout()),
    (["--cutout", "out.png", "--feather", "0"], lambda c: c.remove(feather=0)),
    (["--fill", "20,200,90", "out.png", "--opacity", "128", "--feather", "3.5"],
     lambda c: c.fill(colour=(20, 200, 90), opacity=128, feather=3.5)),
    (["--fill", "#ffffff", "out.png"], lambda c: c.fill()),
    (["--blur", "2.5", "out.png"], lambda c: c.blur(2.5)),
    (["--background", "background.ppm", "out.png", "--at", "-10,6", "--scale", "0.5",
      "--object-opacity", "200"],
     lambda c: c.composite(BACKGROUND, at=(-10, 6), scale=0.5, object_opacity=200)),
    (["--background", "background.ppm", "out.png"], lambda c: c.composite(BACKGROUND)),
]
BACKGROUND = disc_image(150, 110, seed=3, colours=((90, 200, 70), (250, 250, 240)))


@pytest.mark.parametrize("refine_options, refine", REFINES[:2], ids=REFINE_IDS[:2])
@pytest.mark.parametrize("options, call", PICTURES, ids=[" ".join(o) for o, _ in PICTURES])
def test_pictures(case, tmp_path, options, call, refine_options, refine):
    path, marks_path, image, marks = case
    write_netpbm(tmp_path / "background.ppm", BACKGROUND)
    run_cut([path, marks_path, *options, *refine_options], tmp_path)
    cutout = quillane.Cutout(image)
    cutout.select(marks, **refine)
    picture = call(cutout)
    expected = read_rgba(tmp_path / "out.png")
    assert picture.shape == expected.shape
    assert np.array_equal(picture, expected)


def rgba_file(path, image):
    """The image with an alpha that varies, as a PNG, and the RGBA array it holds."""
    from PIL import Image

    alpha = (np.arange(image.shape[0] * image.shape[1]) % 256).astype(np.uint8)
    rgba = np.dstack([image, alpha.reshape(image.shape[:2])])
    Image.fromarray(rgba, "RGBA").save(path)
    return rgba


def grey_file(path, image):
    grey = image[..., 1].copy()
    write_netpbm(path, grey)
    return grey


def pil_file(path, image):
    """An RGB PNG, and the PIL image itself: the module reads it through the array interface."""
    from PIL import Image

    picture = Image.fromarray(image, "RGB")
    picture.save(path)
    return picture


# (what the image is, its file for the tool and its object for the module)
IMAGE_KINDS = [
    ("rgba", "image.png", rgba_file),
    ("grey", "image.pgm", grey_file),
    ("pil", "image.png", pil_file),
]


@pytest.mark.parametrize("refine_options, refine", REFINES[:2], ids=REFINE_IDS[:2])
@pytest.mark.parametrize("file_name, make", [k[1:] for k in IMAGE_KINDS],
                         ids=[k[0] for k in IMAGE_KINDS])
def test_images_of_every_kind(tmp_path, file_name, make, refine_options, refine):
    image = disc_image(160, 120, seed=11)
    given = make(tmp_path / file_name, image)
    marks = disc_marks(160, 120, foreground_half=10)
    write_netpbm(tmp_path / "marks.pgm", marks)
    write_netpbm(tmp_path / "background.ppm", BACKGROUND)
    run_cut([file_name, "marks.pgm", "--mask", "mask.pgm", "--cutout", "cut.png",
             "--fill", "#102030", "fill.png", "--background", "background.ppm", "on.png",
             *refine_options], tmp_path)
    cutout = quillane.Cutout(given)
    assert np.array_equal(cutout.select(marks, **refine), read_pgm(tmp_path / "mask.pgm"))
    assert np.array_equal(cutout.cutout(), read_rgba(tmp_path / "cut.png"))
    assert np.array_equal(cutout.fill(colour=(16, 32, 48)), read_rgba(tmp_path / "fill.png"))
    assert np.array_equal(cutout.composite(BACKGROUND), read_rgba(tmp_path / "on.png"))
