"""Shared pieces of the module's tests: generated pictures with a clear object, marks for
them, and quillane-cut run on the same pixels and marks."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

QUILLANE_CUT = os.environ.get("QUILLANE_CUT", "quillane-cut")
PHOTOS = pathlib.Path(os.environ.get("QUILLANE_PHOTOS", "../shared/photos"))


def disc_image(width, height, seed=1, colours=((230, 140, 40), (30, 60, 160))):
    """An orange disc on a blue ground with a little deterministic noise, so that the engine
    finds a clear object."""
    y, x = np.mgrid[0:height, 0:width]
    inside = np.hypot(x - width / 2, y - height / 2) < height / 3.5
    image = np.where(inside[..., None], np.array(colours[0]), np.array(colours[1]))
    noise = np.random.default_rng(seed).integers(-4, 5, size=(height, width, 3))
    return np.clip(image + noise, 0, 255).astype(np.uint8)


def disc_marks(width, height, foreground_half=4):
    """Foreground in the middle of the disc, background along the top and left edges."""
    marks = np.zeros((height, width), np.uint8)
    cx, cy, h = width // 2, height // 2, foreground_half
    marks[cy - h : cy + h, cx - h : cx + h] = 1
    marks[:2, :] = 2
    marks[:, :2] = 2
    return marks


def write_netpbm(path, array):
    """A grey (P5) or RGB (P6) file holding the array's bytes exactly."""
    height, width = array.shape[:2]
    magic = b"P5" if array.ndim == 2 else b"P6"
    with open(path, "wb") as file:
        file.write(magic + b"\n%d %d\n255\n" % (width, height))
        file.write(np.ascontiguousarray(array, np.uint8).tobytes())


def read_pgm(path):
    data = pathlib.Path(path).read_bytes()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(fields[4], np.uint8).reshape(height, width)


def read_rgba(path):
    from PIL import Image

    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGBA"))


def run_cut(arguments, cwd):
    """Runs quillane-cut and returns its standard error; fails the test on a non-zero status."""
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run(
        [QUILLANE_CUT, *map(str, arguments)],
        cwd=cwd,
        env=environment,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stderr
    return run.stderr


@pytest.fixture
def disc():
    return disc_image(120, 90)
