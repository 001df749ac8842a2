// File names as the system passes them (bytes) and as Qt holds them (UTF-16).
#ifndef QUILLANE_IO_FILE_NAME_H
#define QUILLANE_IO_FILE_NAME_H

#include <QByteArray>
#include <QString>
#include <string_view>

namespace io {

// A file name given as bytes (a command-line argument, a line of a list) as a QString for the
// functions of this library. Valid UTF-8 decodes as UTF-8, as QFile::decodeName does; each byte
// that is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, so that
// EncodeFileName gives the very same bytes back and such a file can still be opened.
QString DecodeFileName(std::string_view bytes);

// The bytes of a file name made by DecodeFileName (or any other QString): UTF-8, with each lone
// surrogate U+DC80 to U+DCFF turned back into its byte.
QByteArray EncodeFileName(const QString& name);

}  // namespace io

#endif  // QUILLANE_IO_FILE_NAME_H
