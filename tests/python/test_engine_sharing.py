"""The engine holds one image at a time: cut-outs used in turn, and from several threads at
once, still give each image's own results."""

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quillane
from conftest import disc_image, disc_marks

# Two pictures of one size whose objects differ, and two sets of marks for each: a selection
# computed on the regions of the other picture would differ from its own.
W, H = 140, 100
IMAGES = {
    "a": disc_image(W, H, seed=1),
    "b": np.ascontiguousarray(disc_image(H, W, seed=2, colours=((40, 180, 90), (200, 200, 60)))
                              .transpose(1, 0, 2)),
}
MARKS = {
    "wide": disc_marks(W, H, foreground_half=12),
    "narrow": disc_marks(W, H, foreground_half=3),
}
MARKS["narrow"][45:55, 84:94] = 2  # inside the object: part of it is background


def reference(image, marks):
    """The mask and cut-out of a cut-out used alone, right after opening."""
    cutout = quillane.Cutout(IMAGES[image])
    return cutout.select(MARKS[marks]), cutout.cutout()


@pytest.fixture(scope="module")
def references():
    return {(image, marks): reference(image, marks) for image in IMAGES for marks in MARKS}


def test_references_differ_between_images(references):
    assert not np.array_equal(references["a", "wide"][0], references["b", "wide"][0])
    assert not np.array_equal(references["a", "wide"][0], references["a", "narrow"][0])


def test_two_cutouts_used_alternately(references):
    cutouts = {name: quillane.Cutout(image) for name, image in IMAGES.items()}
    regions = {name: cutout.regions() for name, cutout in cutouts.items()}
    for round_ in range(2):
        for marks in MARKS:
            for name in ("a", "b"):
                mask, cut = references[name, marks]
                assert np.array_equal(cutouts[name].select(MARKS[marks]), mask), (round_, name)
            # The effects read each cut-out's own selection, whatever the engine did since.
            for name in ("a", "b"):
                assert np.array_equal(cutouts[name].cutout(), references[name, marks][1])
                assert np.array_equal(cutouts[name].regions(), regions[name])


def test_calls_from_two_threads(references):
    cutouts = {name: quillane.Cutout(image) for name, image in IMAGES.items()}
    shared = quillane.Cutout(IMAGES["a"])

    def work(name, marks):
        own = cutouts[name].select(MARKS[marks])
        from_shared = shared.select(MARKS[marks])
        return name, marks, own, from_shared

    jobs = [(name, marks) for _ in range(3) for name in IMAGES for marks in MARKS]
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda job: work(*job), jobs))
    for name, marks, own, from_shared in results:
        assert np.array_equal(own, references[name, marks][0]), (name, marks)
        assert np.array_equal(from_shared, references["a", marks][0]), marks


def test_interpreter_runs_other_threads_while_the_engine_works():
    # A counting thread that hands the interpreter lock back after every step, and a switch
    # interval far longer than a call: a call that held the lock throughout would keep the
    # count still (the waiting thread asks for the lock only after the interval), one that
    # releases it lets the count run on while the engine pre-segments and computes.
    image = disc_image(1200, 900, seed=5)
    marks = disc_marks(1200, 900, foreground_half=60)
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1
            time.sleep(0)

    counter = threading.Thread(target=count)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        counter.start()
        advanced = []
        for _ in range(3):
            cutout = quillane.Cutout(image)
            before = counted[0]
            cutout.select(marks)
            advanced.append(counted[0] - before)
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert max(advanced) > 0, advanced


# Cut-outs made and used before a pool of forked processes: Python's multiprocessing forks by
# default on Linux, and the children inherit the engine in whatever state the parent left it.
FORKED = {}


def _select_in_forked_child(marks_name):
    return marks_name, FORKED["first"].select(FORKED[marks_name])


def test_processes_forked_right_after_a_select_use_the_engine():
    import multiprocessing

    # Noise: so many regions that the engine's own thread still works on the second picture's
    # cut graph when its select returns (marks of one kind need no cut) and the pool forks. The
    # children then pre-segment the first picture again, which waits for that thread.
    rng = np.random.default_rng(3)
    height, width = 1500, 2000
    first = quillane.Cutout(rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8))
    second = quillane.Cutout(rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8))
    for name, row in (("top", 500), ("middle", 750)):
        marks = np.zeros((height, width), np.uint8)
        marks[row, 100:600], marks[10, 100:600] = 1, 2
        FORKED[name] = marks
    try:
        expected = {name: first.select(FORKED[name]) for name in ("top", "middle")}
        FORKED["first"] = first
        only_foreground = np.zeros((height, width), np.uint8)
        only_foreground[750, 100:600] = 1
        with pytest.warns(RuntimeWarning):
            second.select(only_foreground)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            pending = pool.map_async(_select_in_forked_child, ["top", "middle"] * 2)
            # A child that hangs never answers: the pool is ended on leaving the block.
            results = pending.get(timeout=180)
        for name, mask in results:
            assert np.array_equal(mask, expected[name]), name
        # The parent goes on as before.
        assert np.array_equal(first.select(FORKED["middle"]), expected["middle"])
    finally:
        FORKED.clear()
