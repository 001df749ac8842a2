// numpy arrays to and from the cut-out document's buffers, with the checks that turn a wrong
// array into a Python exception naming the argument and what was expected.
//
// Arrays come in as RGB(A) rows, the document's bitmaps hold blue, green, red (plus an optional
// alpha): the conversions swap the channels. Pixel loops run with the interpreter lock released.
#ifndef QUILLANE_TOOLS_PYTHON_ARRAYS_H
#define QUILLANE_TOOLS_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/bitmap.h"

namespace quillane_python {

namespace py = pybind11;

// Which channel counts an image argument may have: grey (none or one), RGB or RGBA; or RGB or
// RGBA only.
enum class Channels { Any, RgbOrRgba };

// A (height, width, channels) uint8 array as a bitmap: grey as equal blue, green and red, alpha
// from a fourth channel. Objects that expose the array interface (PIL images) are read through
// numpy.asarray. Raises TypeError for anything but a uint8 array and ValueError for another
// shape, an empty image or one larger than a bitmap may be. Any strides are accepted.
imaging::Bitmap BitmapFromArray(const py::object& object, const char* argument, Channels channels);

// A (height, width) uint8 array of marks (or an object exposing one) as the engine's MarkMap;
// raises as above, and
// ValueError when the shape is not (height, width).
std::vector<uint8_t> MarkMapFromArray(const py::object& object, int width, int height);

// A (height, width) uint8 array (or an object exposing one) as its bytes, row-major; raises as
// above, naming `argument`.
std::vector<uint8_t> PlaneFromArray(const py::object& object, const char* argument, int width,
                                    int height);

// A (height, width, 4) RGBA array of the bitmap's pixels (alpha 255 where it has none), or of
// the part of it inside [left, left + width) x [top, top + height).
struct PixelBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
py::array_t<uint8_t> RgbaArray(const imaging::Bitmap& bitmap);
py::array_t<uint8_t> RgbaArray(const imaging::Bitmap& bitmap, PixelBox box);

// A (height, width) array holding a copy of `values` (row-major).
template <typename Value>
py::array_t<Value> PlaneArray(std::span<const Value> values, int width, int height);

}  // namespace quillane_python

#endif  // QUILLANE_TOOLS_PYTHON_ARRAYS_H
