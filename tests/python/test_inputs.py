"""What the module takes and gives: array shapes and types, and a clear exception for every
wrong input."""

import ast
import math
import pathlib

import numpy as np
import pytest

import quillane
from conftest import disc_image, disc_marks

W, H = 120, 90


def selected_cutout():
    cutout = quillane.Cutout(disc_image(W, H))
    cutout.select(disc_marks(W, H))
    return cutout


def fresh_cutout():
    return quillane.Cutout(disc_image(W, H))


def marks_with(value):
    marks = np.zeros((H, W), np.uint8)
    marks[40:50, 50:70] = value
    return marks


# (what is wrong, the call, the exception, a part of its message)
BAD_INPUTS = [
    ("image not an array", lambda: quillane.Cutout([[[0, 0, 0]]]), TypeError, "numpy array"),
    ("image of floats", lambda: quillane.Cutout(np.zeros((4, 5, 3))), TypeError,
     "dtype uint8, not float64"),
    ("image of int8", lambda: quillane.Cutout(np.zeros((4, 5, 3), np.int8)), TypeError,
     "dtype uint8, not int8"),
    ("image of bools", lambda: quillane.Cutout(np.zeros((4, 5, 3), bool)), TypeError,
     "dtype uint8, not bool"),
    ("two-channel image", lambda: quillane.Cutout(np.zeros((4, 5, 2), np.uint8)), ValueError,
     "or (height, width, 4), not (4, 5, 2)"),
    ("image of four dimensions", lambda: quillane.Cutout(np.zeros((4, 5, 3, 1), np.uint8)),
     ValueError, "not (4, 5, 3, 1)"),
    ("channels first", lambda: quillane.Cutout(np.zeros((3, 4, 5), np.uint8)), ValueError,
     "not (3, 4, 5)"),
    ("no rows", lambda: quillane.Cutout(np.zeros((0, 5, 3), np.uint8)), ValueError,
     "at least one pixel"),
    ("no columns", lambda: quillane.Cutout(np.zeros((5, 0, 3), np.uint8)), ValueError,
     "at least one pixel"),
    ("marks not an array", lambda: fresh_cutout().select(None), TypeError, "numpy array"),
    ("marks of another size", lambda: fresh_cutout().select(np.ones((H, W + 1), np.uint8)),
     ValueError, f"shape ({H}, {W}), the image's, not ({H}, {W + 1})"),
    ("marks transposed", lambda: fresh_cutout().select(np.ones((W, H), np.uint8)), ValueError,
     f"not ({W}, {H})"),
    ("marks with channels", lambda: fresh_cutout().select(np.ones((H, W, 1), np.uint8)),
     ValueError, f"not ({H}, {W}, 1)"),
    ("marks of int64", lambda: fresh_cutout().select(np.ones((H, W), np.int64)), TypeError,
     "dtype uint8, not int64"),
    ("no marks at all", lambda: fresh_cutout().select(np.zeros((H, W), np.uint8)), ValueError,
     "no marks"),
    ("marks of other values only", lambda: fresh_cutout().select(marks_with(3)), ValueError,
     "no marks"),
    ("refine band 0", lambda: fresh_cutout().select(disc_marks(W, H), refine_band=0), ValueError,
     "refine_band must be from 1 to 64 pixels, not 0"),
    ("refine band 65", lambda: fresh_cutout().select(disc_marks(W, H), refine_band=65),
     ValueError, "refine_band must be from 1 to 64"),
    ("refine region of another size",
     lambda: fresh_cutout().select(disc_marks(W, H), refine_region=np.zeros((H, W + 1), np.uint8)),
     ValueError, f"refine_region must have shape ({H}, {W}), the image's, not ({H}, {W + 1})"),
    ("refine region of floats",
     lambda: fresh_cutout().select(disc_marks(W, H), refine_region=np.zeros((H, W))),
     TypeError, "dtype uint8, not float64"),
    ("matte before select", lambda: fresh_cutout().matte(), RuntimeError, "select"),
    ("effect before select", lambda: fresh_cutout().fill(), RuntimeError,
     "call select(marks) first"),
    ("cut-out before select", lambda: fresh_cutout().cutout(), RuntimeError, "select"),
    ("composite before select",
     lambda: fresh_cutout().composite(np.zeros((5, 5, 3), np.uint8)), RuntimeError, "select"),
    ("blur of 0", lambda: selected_cutout().blur(0), ValueError, "sigma must be"),
    ("blur of nan", lambda: selected_cutout().blur(math.nan), ValueError, "sigma must be"),
    ("blur above 100", lambda: selected_cutout().blur(100.5), ValueError, "at most 100"),
    ("negative feather", lambda: selected_cutout().remove(feather=-1), ValueError,
     "feather must be"),
    ("infinite feather", lambda: selected_cutout().cutout(feather=math.inf), ValueError,
     "feather must be"),
    ("opacity 256", lambda: selected_cutout().fill(opacity=256), ValueError,
     "opacity must be from 0 to 255, not 256"),
    ("colour component -1", lambda: selected_cutout().fill(colour=(0, -1, 0)), ValueError,
     "colour components must be from 0 to 255"),
    ("colour of two components", lambda: selected_cutout().fill(colour=(0, 0)), TypeError, ""),
    ("background of floats",
     lambda: selected_cutout().composite(np.zeros((5, 5, 3), np.float32)), TypeError,
     "background must have dtype uint8"),
    ("grey background", lambda: selected_cutout().composite(np.zeros((5, 5), np.uint8)),
     ValueError, "background must have shape (height, width, 3 or 4)"),
    ("scale 0", lambda: selected_cutout().composite(np.zeros((5, 5, 3), np.uint8), scale=0),
     ValueError, "scale must be above 0"),
    ("object opacity 300",
     lambda: selected_cutout().composite(np.zeros((5, 5, 3), np.uint8), object_opacity=300),
     ValueError, "object_opacity must be from 0 to 255"),
    ("composite too large",
     lambda: selected_cutout().composite(np.zeros((5, 5, 3), np.uint8), at=(2**30, 2**30)),
     ValueError, "the composite would be"),
    # quillane-cut's limits: 65,535 pixels a side and 268,435,456 in all. Broadcast views take
    # no memory, and are refused before any copy is made.
    ("image wider than 65,535",
     lambda: quillane.Cutout(np.broadcast_to(np.zeros(3, np.uint8), (1, 65536, 3))), ValueError,
     "65536 x 1 pixels is larger than a picture may be (65535 pixels a side and 268435456 in"),
    ("image higher than 65,535",
     lambda: quillane.Cutout(np.broadcast_to(np.zeros(3, np.uint8), (65536, 1, 3))), ValueError,
     "1 x 65536 pixels is larger"),
    ("image of more than 268,435,456 pixels",
     lambda: quillane.Cutout(np.broadcast_to(np.zeros(3, np.uint8), (16385, 16384, 3))),
     ValueError, "16384 x 16385 pixels is larger"),
    ("background wider than 65,535",
     lambda: selected_cutout().composite(np.broadcast_to(np.zeros(4, np.uint8), (1, 65536, 4))),
     ValueError, "background of 65536 x 1 pixels is larger"),
]


@pytest.mark.parametrize("call, error, message",
                         [case[1:] for case in BAD_INPUTS], ids=[case[0] for case in BAD_INPUTS])
def test_wrong_input_raises_with_a_clear_message(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


def test_the_largest_side_is_taken():
    cutout = quillane.Cutout(np.broadcast_to(np.full(3, 7, np.uint8), (1, 65535, 3)))
    assert (cutout.width, cutout.height) == (65535, 1)


# Every method of a Cutout made without __init__ (Cutout.__new__(Cutout)) raises at once: it
# has no image, and its memory was never set up.
UNOPENED_CALLS = {
    "width": lambda c: c.width,
    "height": lambda c: c.height,
    "select": lambda c: c.select(np.ones((H, W), np.uint8)),
    "regions": lambda c: c.regions(),
    "fill": lambda c: c.fill(),
    "blur": lambda c: c.blur(2),
    "remove": lambda c: c.remove(),
    "cutout": lambda c: c.cutout(crop=True),
    "composite": lambda c: c.composite(np.zeros((5, 5, 3), np.uint8)),
    "matte": lambda c: c.matte(),
}


@pytest.mark.parametrize("call", UNOPENED_CALLS.values(), ids=UNOPENED_CALLS.keys())
def test_a_cutout_never_opened_refuses_every_call(call):
    unopened = quillane.Cutout.__new__(quillane.Cutout)
    with pytest.raises(TypeError, match="never opened on an image"):
        call(unopened)
    assert repr(unopened) == "<quillane.Cutout, not opened>"
    # Opened ones beside it work as ever.
    assert quillane.Cutout(disc_image(W, H)).width == W


def rgb_views():
    base = disc_image(2 * W, 2 * H)
    read_only = np.ascontiguousarray(base[::2, ::2])
    read_only.setflags(write=False)
    return [
        ("every other pixel", base[::2, ::2]),
        ("column-major", np.asfortranarray(base[::2, ::2])),
        ("read-only", read_only),
    ]


@pytest.mark.parametrize("image", [view for _, view in rgb_views()],
                         ids=[name for name, _ in rgb_views()])
def test_any_strides_give_the_same_pixels(image):
    marks = disc_marks(W, H)
    reference = quillane.Cutout(np.ascontiguousarray(image))
    cutout = quillane.Cutout(image)
    assert np.array_equal(cutout.select(np.asfortranarray(marks)), reference.select(marks))
    assert np.array_equal(cutout.cutout(), reference.cutout())


# (width, height): a single pixel, single rows and columns, odd sizes
SIZES = [(1, 1), (7, 1), (1, 7), (2, 3), (33, 17), (W, H)]


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("width, height", SIZES)
def test_shapes_and_types_of_every_result(width, height):
    image = disc_image(width, height)
    marks = np.zeros((height, width), np.uint8)
    marks[0, 0] = 2
    marks[height // 2, width // 2] = 1
    cutout = quillane.Cutout(image)
    assert (cutout.width, cutout.height) == (width, height)
    assert repr(cutout) == f"<quillane.Cutout {width} x {height}>"
    if (width, height) == (1, 1):
        with pytest.warns(RuntimeWarning):
            mask = cutout.select(marks)
    elif min(width, height) < 3:
        with pytest.warns(RuntimeWarning, match="sees one region"):
            mask = cutout.select(marks)
    else:
        mask = cutout.select(marks)
    assert mask.shape == (height, width) and mask.dtype == np.uint8
    assert set(np.unique(mask)) <= {0, 255}
    assert mask[marks == 1].min() == 255, "a foreground mark is always selected"
    regions = cutout.regions()
    assert regions.shape == (height, width) and regions.dtype == np.int32
    assert set(np.unique(regions)) == set(range(regions.max() + 1))
    matte = cutout.matte()
    assert matte.shape == (height, width) and matte.dtype == np.uint8
    for picture in (cutout.fill(), cutout.blur(1.5), cutout.remove(), cutout.cutout()):
        assert picture.shape == (height, width, 4) and picture.dtype == np.uint8
    composite = cutout.composite(disc_image(40, 30), at=(3, 4))
    assert composite.dtype == np.uint8 and composite.shape[2] == 4
    assert composite.shape[0] >= 30 and composite.shape[1] >= 40


@pytest.mark.parametrize("value, selected, warning", [
    (1, 255, "only foreground marks: the engine selects every pixel"),
    (2, 0, "only background marks: the engine selects no pixel"),
])
def test_one_kind_of_mark_warns_as_quillane_cut_does(value, selected, warning):
    cutout = quillane.Cutout(disc_image(W, H))
    with pytest.warns(RuntimeWarning, match=warning) as warned:
        mask = cutout.select(marks_with(value))
    assert (mask == selected).all()
    assert warned[0].filename == __file__, "the warning points at the call"


@pytest.mark.parametrize("kind", ["grey", "grey with one channel", "opaque RGBA", "PIL"])
def test_other_image_kinds_are_the_pixels_they_show(kind):
    """A grey image is its value in red, green and blue; an opaque RGBA image cuts as its RGB
    part does; a PIL image as its array."""
    from PIL import Image

    image = disc_image(W, H)
    grey = image[..., 0]
    given, same = {
        "grey": (grey, np.dstack([grey] * 3)),
        "grey with one channel": (grey[..., None], np.dstack([grey] * 3)),
        "opaque RGBA": (np.dstack([image, np.full((H, W), 255, np.uint8)]), image),
        "PIL": (Image.fromarray(image), image),
    }[kind]
    marks = disc_marks(W, H)
    cutout, reference = quillane.Cutout(given), quillane.Cutout(same)
    assert np.array_equal(cutout.select(marks), reference.select(marks))
    assert np.array_equal(cutout.cutout(), reference.cutout())
    assert np.array_equal(cutout.blur(2), reference.blur(2))


def test_marks_may_be_a_pil_image():
    from PIL import Image

    marks = disc_marks(W, H)
    cutout = quillane.Cutout(disc_image(W, H))
    assert np.array_equal(cutout.select(Image.fromarray(marks)), cutout.select(marks))


def test_each_select_refines_or_not_as_it_is_told():
    """Refining is a setting of each select: turned on or off on a cut-out that already holds a
    selection, it gives what a fresh cut-out gives."""
    image, marks = disc_image(W, H), disc_marks(W, H)
    fresh = quillane.Cutout(image)
    refined, refined_matte = fresh.select(marks, refine_band=5), fresh.matte()
    plain_cutout = quillane.Cutout(image)
    plain = plain_cutout.select(marks)
    assert np.array_equal(plain_cutout.matte(), plain), "unrefined, the matte is the mask"
    assert not np.array_equal(refined_matte, plain), "refined, the matte is soft"

    reused = quillane.Cutout(image)
    reused.select(marks)
    assert np.array_equal(reused.select(marks, refine_band=5), refined)
    assert np.array_equal(reused.matte(), refined_matte)
    assert np.array_equal(reused.select(marks), plain)
    assert np.array_equal(reused.matte(), plain)


def test_refine_region_makes_the_matte_hard_or_soft_where_it_says():
    """A refine region of black (below 64) keeps every pixel's hard label: the matte is the
    refined selection; grey between 64 and 191 is the same as no region; it implies refine."""
    image, marks = disc_image(W, H), disc_marks(W, H)
    cutout = quillane.Cutout(image)
    refined_mask = cutout.select(marks, refine_band=5)
    refined_matte = cutout.matte()
    assert not np.array_equal(refined_matte, refined_mask)
    grey = np.full((H, W), 128, np.uint8)
    assert np.array_equal(cutout.select(marks, refine_band=5, refine_region=grey), refined_mask)
    assert np.array_equal(cutout.matte(), refined_matte)
    black = np.full((H, W), 63, np.uint8)
    hard_mask = cutout.select(marks, refine_region=black)
    assert np.array_equal(cutout.matte(), hard_mask), "hard everywhere: no soft pixel"
    # The next select without a region has none.
    cutout.select(marks, refine_band=5)
    assert np.array_equal(cutout.matte(), refined_matte)


# Below three pixels a side the engine sees no edges: a black|white picture marked at both ends
# is one region, and the selection says nothing about the edge between them. That is warned of.
@pytest.mark.parametrize("width, height", [(40, 1), (40, 2), (1, 40), (2, 40)])
def test_pictures_too_narrow_for_edges_warn(width, height):
    image = np.zeros((height, width, 3), np.uint8)
    marks = np.zeros((height, width), np.uint8)
    if width > height:
        image[:, width // 2 :] = 255
        marks[:, 0], marks[:, -1] = 1, 2
    else:
        image[height // 2 :, :] = 255
        marks[0, :], marks[-1, :] = 1, 2
    cutout = quillane.Cutout(image)
    with pytest.warns(RuntimeWarning, match=f"the picture is {width} x {height} pixels: below 3 "
                                            "pixels a side the engine finds no edges"):
        cutout.select(marks)
    assert len(np.unique(cutout.regions())) == 1


@pytest.mark.filterwarnings("error")
def test_three_pixels_a_side_follow_the_edge_without_warning():
    image = np.zeros((3, 40, 3), np.uint8)
    image[:, 20:] = 255
    marks = np.zeros((3, 40), np.uint8)
    marks[:, 0], marks[:, -1] = 1, 2
    mask = quillane.Cutout(image).select(marks)
    assert (mask[:, :19] == 255).all() and (mask[:, 21:] == 0).all()


def rgba_background(width, height, alpha):
    """Colours that differ in every channel and pixel, so that a channel read from the wrong
    place shows."""
    y, x = np.mgrid[0:height, 0:width]
    rgba = np.stack([(3 * x + y) % 256, (5 * y + 7) % 256, (x * y + 11) % 256,
                     np.broadcast_to(alpha, (height, width))], axis=-1)
    return rgba.astype(np.uint8)


def test_an_rgba_background_is_read_as_rgba():
    # Nothing selected: the composite is the background alone, its colours and alpha as given.
    cutout = quillane.Cutout(disc_image(W, H))
    with pytest.warns(RuntimeWarning):
        cutout.select(marks_with(2))
    y, x = np.mgrid[0:30, 0:40]
    background = rgba_background(40, 30, (x + 2 * y) % 256)
    assert np.array_equal(cutout.composite(background), background)
    # An opaque RGBA background gives the composite of the same RGB one.
    cutout = selected_cutout()
    opaque = rgba_background(50, 40, 255)
    assert np.array_equal(cutout.composite(opaque, at=(5, 3), scale=0.3),
                          cutout.composite(np.ascontiguousarray(opaque[..., :3]), at=(5, 3),
                                           scale=0.3))


def test_the_arrays_given_are_copied():
    image = disc_image(W, H)
    marks = disc_marks(W, H)
    cutout = quillane.Cutout(image)
    first = cutout.select(marks)
    image[:] = 0
    first_cut = cutout.cutout()
    assert np.array_equal(cutout.select(marks), first)
    assert np.array_equal(cutout.cutout(), first_cut)
    assert first_cut[..., :3].any()


def test_cropped_cutout_is_the_visible_box():
    cutout = selected_cutout()
    whole = cutout.cutout(feather=3)
    visible = np.argwhere(whole[..., 3] > 0)
    (top, left), (bottom, right) = visible.min(axis=0), visible.max(axis=0)
    assert np.array_equal(cutout.cutout(feather=3, crop=True),
                          whole[top : bottom + 1, left : right + 1])
    assert np.array_equal(cutout.remove(feather=3), whole)


def test_cropped_cutout_without_object_is_empty():
    cutout = quillane.Cutout(disc_image(W, H))
    with pytest.warns(RuntimeWarning):
        cutout.select(marks_with(2))
    assert cutout.cutout(crop=True).shape == (0, 0, 4)


# ---- The stubs say what the module has ----

STUB = pathlib.Path(quillane.__file__).with_name("__init__.pyi")


def stub_methods():
    tree = ast.parse(STUB.read_text())
    cutout = next(node for node in tree.body
                  if isinstance(node, ast.ClassDef) and node.name == "Cutout")
    methods = {}
    for node in cutout.body:
        if isinstance(node, ast.FunctionDef):
            arguments = node.args.args[1:]
            defaults = [None] * (len(arguments) - len(node.args.defaults)) + node.args.defaults
            methods[node.name] = [(a.arg, None if d is None else ast.literal_eval(d))
                                  for a, d in zip(arguments, defaults)]
    return methods


def module_parameters(function):
    """Names and defaults from pybind11's signature line, e.g. 'f(self: X, a: int = 2) -> Y'."""
    signature = function.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1 : signature.rindex(") ->")]
    parts, depth, start = [], 0, 0
    for i, char in enumerate(inside + ","):
        depth += (char in "([{") - (char in ")]}")
        if char == "," and depth == 0:
            parts.append(inside[start:i])
            start = i + 1
    parameters = []
    for part in parts[1:]:
        name, _, default = part.partition("=")
        parameters.append((name.split(":")[0].strip(),
                           ast.literal_eval(default.strip()) if default else None))
    return parameters


def test_stubs_list_every_public_name_with_its_parameters():
    methods = stub_methods()
    public = {name for name in dir(quillane.Cutout) if not name.startswith("_")}
    assert set(methods) - {"__init__"} == public
    for name in public:
        member = getattr(quillane.Cutout, name)
        if isinstance(member, property):
            continue
        assert methods[name] == module_parameters(member), name
    assert methods["__init__"] == module_parameters(quillane.Cutout.__init__)
    tree = ast.parse(STUB.read_text())
    declared = {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    assert declared == {"__version__", "FOREGROUND", "BACKGROUND"}
    assert {name for name in dir(quillane) if not name.startswith("_")} == {
        "Cutout", "FOREGROUND", "BACKGROUND"}
    assert (quillane.FOREGROUND, quillane.BACKGROUND) == (1, 2)
    for name in ("select", "regions", "matte", "fill", "blur", "remove", "cutout", "composite"):
        assert getattr(quillane.Cutout, name).__doc__.count("\n") > 2, f"{name} has a docstring"
