"""Quillane's cut-out for numpy arrays.

A Cutout holds one image. select(marks) computes the selection that follows the object's edges
from foreground and background marks; the effects then make pictures from it. The same image
and marks give the same pixels as the window Corvella and the tool quillane-cut.

Images are (height, width, 3) RGB, (height, width, 4) RGBA or (height, width) grey uint8 arrays,
or objects that expose the array interface (PIL images); pictures come back as (height, width, 4)
uint8 RGBA arrays. Cut-outs may be used in any order and from several threads: the engine's work is
serialised, and the interpreter lock is released while it runs.
"""

from typing import Any, Final, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: Final[str]
FOREGROUND: Final[int]
"""The mark value of the object: 1."""
BACKGROUND: Final[int]
"""The mark value of the background: 2."""

_UInt8Array = npt.NDArray[np.uint8]
# A uint8 array, or an object that exposes one through the array interface (a PIL image).
_UInt8ArrayLike = Union[_UInt8Array, Any]

class Cutout:
    """One image to cut an object out of.

    The image is a (height, width, 3) RGB, (height, width, 4) RGBA or (height, width) grey
    uint8 array (any strides), or an object that exposes one (a PIL image). It is copied:
    changing the array afterwards changes nothing here.
    """

    def __init__(self, image: _UInt8ArrayLike) -> None:
        """Opens the image. Raises TypeError for anything but a uint8 array and ValueError
        for another shape or an empty image."""
    @property
    def width(self) -> int:
        """The image's width in pixels."""
    @property
    def height(self) -> int:
        """The image's height in pixels."""
    def select(
        self,
        marks: _UInt8ArrayLike,
        refine: bool = False,
        refine_band: Optional[int] = None,
        refine_region: Optional[_UInt8ArrayLike] = None,
        foreground_parts_only: bool = False,
        whole_mixed_regions: bool = False,
    ) -> _UInt8Array:
        """Computes the selection from the marks and returns it as a (height, width) uint8
        mask: 255 selected (the object), 0 not, as quillane-cut --mask writes it.

        marks is a (height, width) uint8 array: 1 (FOREGROUND) marks the object, 2
        (BACKGROUND) the background, any other value nothing. The selection becomes the one
        the effects and matte() use. With refine (or a refine_band of 1 to 64 pixels) the
        selection's edge is refined as quillane-cut refines it, and every effect uses the
        refined selection, its soft alpha and the object's own colours. With
        foreground_parts_only only the parts of the selection that hold a foreground mark are
        kept. A pre-segmentation region holding both kinds of marks has its unmarked pixels
        decided by a pixel-level cut, unless whole_mixed_regions asks for the engine's region
        cut as it is (the whole region selected). Raises ValueError when
        no pixel is marked, and warns (RuntimeWarning) when only one kind of mark is given:
        the engine then selects every pixel or none.

        refine_region (None, or a (height, width) uint8 array, as quillane-cut
        --refine-region reads its grey picture) says where the refined edge is soft: 192 and
        above lets the soft matte decide the pixel however far from the border (hair, fur),
        below 64 keeps the refined selection's hard label, values between leave it to the band
        around the border; it implies refine.
        """
    def regions(self) -> npt.NDArray[np.int32]:
        """The engine's pre-segmentation: a (height, width) int32 array holding each pixel's
        region index, from 0 to the number of regions - 1, as quillane-cut --region-map
        writes it. Needs no marks."""
    def matte(self) -> _UInt8Array:
        """The object's 8-bit alpha as a (height, width) uint8 array, as quillane-cut --matte
        writes it: soft along the border when the selection is refined, else the same as the
        mask select() returned."""
    def fill(
        self,
        colour: Tuple[int, int, int] = (255, 255, 255),
        opacity: int = 255,
        feather: float = 2.0,
    ) -> _UInt8Array:
        """The background filled with colour (red, green, blue, each 0 to 255): its alpha
        becomes opacity, and the fill fades in over the selection's border feathered by
        feather pixels. Returns a (height, width, 4) RGBA array, as quillane-cut --fill
        makes it."""
    def blur(self, sigma: float) -> _UInt8Array:
        """The background blurred by a Gaussian of standard deviation sigma pixels (above 0,
        at most 100). Returns a (height, width, 4) RGBA array, as quillane-cut --blur makes
        it."""
    def remove(self, feather: float = 2.0) -> _UInt8Array:
        """The background removed: transparent and white, with the selection's border
        feathered by feather pixels. Returns a (height, width, 4) RGBA array; the same
        picture as cutout(feather)."""
    def cutout(self, feather: float = 2.0, crop: bool = False) -> _UInt8Array:
        """The object on transparency: the picture quillane-cut --cutout writes (the
        background removed, feathered by feather pixels), as a (height, width, 4) RGBA
        array. With crop=True, only the smallest box holding every pixel that is not fully
        transparent (a (0, 0, 4) array when there is none)."""
    def composite(
        self,
        background: _UInt8ArrayLike,
        at: Tuple[int, int] = (0, 0),
        scale: float = 1.0,
        object_opacity: Optional[int] = None,
    ) -> _UInt8Array:
        """The object, cropped to the selection, laid over background (a (height, width, 3
        or 4) uint8 RGB or RGBA array) with its top-left corner at `at` (x, y) and its size
        times scale (aspect kept), at object_opacity (0 to 255; None: opaque), merged into
        one picture as quillane-cut --background makes it. With nothing selected it is the
        background alone. Returns an RGBA array of the merged size."""
