/*
 * Converts between Python objects and the document's bitmaps and byte planes. The incoming path
 * runs ExposedArray (numpy.asarray for objects that expose the array interface), then the uint8
 * dtype check, then shape and pixel-count checks, and only then Contiguous, which may copy. The
 * outgoing functions allocate the numpy result while holding the interpreter lock. Both directions
 * release the lock for the pixel loops, which touch only raw buffers.
 */
#include "arrays.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "imaging/image_limits.h"

namespace quillane_python {

namespace {

std::string ShapeText(const py::array& array) {
    // The text of the shape tuple as Python prints it, for example "(480, 640, 2)".
    return py::str(array.attr("shape")).cast<std::string>();
}

// An object that exposes the array interface (a PIL image, for one) as numpy.asarray sees it;
// anything else as it is.
py::object ExposedArray(const py::object& object) {
    // A numpy array is returned untouched. Otherwise the first of the three protocols the object
    // has sends it through numpy.asarray.
    if (py::isinstance<py::array>(object)) return object;
    for (const char* protocol : {"__array_interface__", "__array_struct__", "__array__"})
        if (py::hasattr(object, protocol))
            return py::module_::import("numpy").attr("asarray")(object);
    return object;
}

// The object as a uint8 numpy array, as it is (any strides).
py::array Uint8ArrayAsIs(const py::object& object, const std::string& argument,
                         const char* expectedShape) {
    const py::object given = ExposedArray(object);
    if (!py::isinstance<py::array>(given)) {
        throw py::type_error(argument + " must be a numpy array of shape " + expectedShape +
                             " and dtype uint8 (or expose the array interface, as PIL images "
                             "do), not " +
                             py::str(py::type::of(object).attr("__name__")).cast<std::string>());
    }
    const auto array = py::reinterpret_borrow<py::array>(given);
    // Only unsigned one-byte items pass: int8 (kind 'i') and uint16 (itemsize 2) are refused.
    if (array.dtype().kind() != 'u' || array.itemsize() != 1) {
        throw py::type_error(argument + " must have dtype uint8, not " +
                             py::str(array.dtype()).cast<std::string>());
    }
    return array;
}

// The array with C-contiguous rows (a copy when the strides differ).
py::array_t<uint8_t, py::array::c_style> Contiguous(const py::array& array) {
    // ensure returns the same array when it is already C-contiguous uint8 and a copy otherwise; a
    // null result means the copy failed.
    auto contiguous = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!contiguous) throw std::bad_alloc();  // the only way a copy of a uint8 array fails
    return contiguous;
}

// The object as a uint8 numpy array with C-contiguous rows (a copy when the strides differ).
py::array_t<uint8_t, py::array::c_style> Uint8Array(const py::object& object,
                                                    const std::string& argument,
                                                    const char* expectedShape) {
    return Contiguous(Uint8ArrayAsIs(object, argument, expectedShape));
}

void CheckPixelCount(py::ssize_t width, py::ssize_t height, const std::string& argument) {
    // An empty side is refused before the size limits are checked, with its own message.
    if (width == 0 || height == 0) {
        throw py::value_error(argument + " must have at least one pixel, not " +
                              std::to_string(width) + " x " + std::to_string(height));
    }
    // The limits of quillane-cut and the window.
    if (!imaging::WithinImageLimits(width, height)) {
        throw py::value_error(argument + " of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels is larger than a picture may be (" +
                              std::to_string(imaging::kMaxImageSide) + " pixels a side and " +
                              std::to_string(imaging::kMaxImagePixels) + " in all at most)");
    }
}

}  // namespace

imaging::Bitmap BitmapFromArray(const py::object& object, const char* argument, Channels channels) {
    const char* expectedShape = channels == Channels::RgbOrRgba
                                    ? "(height, width, 3 or 4)"
                                    : "(height, width), (height, width, 1), (height, width, 3) "
                                      "or (height, width, 4)";
    const py::array given = Uint8ArrayAsIs(object, argument, expectedShape);
    // A grey image is one channel repeated, as the image files' reader makes it.
    const py::ssize_t channelCount = given.ndim() == 2 ? 1 : given.ndim() == 3 ? given.shape(2) : 0;
    const bool channelsFit =
        channelCount == 3 || channelCount == 4 || (channels == Channels::Any && channelCount == 1);
    if (!channelsFit) {
        throw py::value_error(std::string(argument) + " must have shape " + expectedShape +
                              ", not " + ShapeText(given));
    }
    // Before any copy: a view of a huge array may take no memory of its own.
    CheckPixelCount(given.shape(1), given.shape(0), argument);
    const auto array = Contiguous(given);
    const int width = int(array.shape(1));
    const int height = int(array.shape(0));
    const size_t stride = size_t(channelCount);
    // The channel offsets of blue, green and red in a pixel of the array.
    const size_t blue = stride == 1 ? 0 : 2;
    const size_t green = stride == 1 ? 0 : 1;
    const uint8_t* rgb = array.data();

    // `array` is a local that holds its own reference, so `rgb` stays valid after the interpreter
    // lock is released.
    py::gil_scoped_release release;
    imaging::Bitmap bitmap(width, height);
    uint8_t* bgr = bitmap.Data();
    const size_t pixels = bitmap.PixelCount();
    for (size_t p = 0; p < pixels; ++p) {
        bgr[3 * p] = rgb[stride * p + blue];
        bgr[3 * p + 1] = rgb[stride * p + green];
        bgr[3 * p + 2] = rgb[stride * p];
    }
    // Alpha is written only for four channels.
    if (stride == 4) {
        uint8_t* alpha = bitmap.AlphaForWriting();
        for (size_t p = 0; p < pixels; ++p)
            alpha[p] = rgb[4 * p + 3];
    }
    return bitmap;
}

std::vector<uint8_t> PlaneFromArray(const py::object& object, const char* argument, int width,
                                    int height) {
    // For width 640 and height 480 this reads "(480, 640), the image's".
    const std::string expectedShape =
        "(" + std::to_string(height) + ", " + std::to_string(width) + "), the image's";
    const auto array = Uint8Array(object, argument, expectedShape.c_str());
    // Only two dimensions pass: a (height, width, 1) array is refused here even though it holds
    // the same bytes.
    if (array.ndim() != 2 || array.shape(0) != height || array.shape(1) != width) {
        throw py::value_error(std::string(argument) + " must have shape " + expectedShape +
                              ", not " + ShapeText(array));
    }
    // Copies exactly width * height bytes from the contiguous buffer, row by row.
    return {array.data(), array.data() + size_t(width) * size_t(height)};
}

std::vector<uint8_t> MarkMapFromArray(const py::object& object, int width, int height) {
    return PlaneFromArray(object, "marks", width, height);
}

py::array_t<uint8_t> RgbaArray(const imaging::Bitmap& bitmap) {
    // The whole image as its box.
    return RgbaArray(bitmap, {0, 0, bitmap.Width(), bitmap.Height()});
}

py::array_t<uint8_t> RgbaArray(const imaging::Bitmap& bitmap, PixelBox box) {
    // Precondition: the box lies inside the bitmap. The array is allocated while the interpreter
    // lock is held; only the copy loop runs without it.
    py::array_t<uint8_t> array({py::ssize_t(box.height), py::ssize_t(box.width), py::ssize_t(4)});
    uint8_t* rgba = array.mutable_data();
    py::gil_scoped_release release;
    for (int y = 0; y < box.height; ++y) {
        // Three bytes per pixel, so the row starts 3 * left bytes in.
        const uint8_t* bgr = bitmap.Row(box.top + y) + 3 * size_t(box.left);
        uint8_t* out = rgba + 4 * size_t(y) * size_t(box.width);
        for (int x = 0; x < box.width; ++x) {
            out[4 * x] = bgr[3 * x + 2];
            out[4 * x + 1] = bgr[3 * x + 1];
            out[4 * x + 2] = bgr[3 * x];
            // Alpha is read per pixel from the bitmap, for the pixel at its position in the full
            // image.
            out[4 * x + 3] = bitmap.AlphaAt(box.left + x, box.top + y);
        }
    }
    return array;
}

template <typename Value>
py::array_t<Value> PlaneArray(std::span<const Value> values, int width, int height) {
    // Precondition: `values` holds width * height elements, since all of them are copied into an
    // array of that shape.
    py::array_t<Value> array({py::ssize_t(height), py::ssize_t(width)});
    Value* out = array.mutable_data();
    py::gil_scoped_release release;
    std::copy(values.begin(), values.end(), out);
    return array;
}

// The template is defined in this file, so the two element types the module uses, uint8 and int32,
// are instantiated here.
template py::array_t<uint8_t> PlaneArray(std::span<const uint8_t>, int, int);
template py::array_t<int32_t> PlaneArray(std::span<const int32_t>, int, int);

}  // namespace quillane_python
