#include "io/file_name.h"

#include <cstdint>

namespace io {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at the start of `bytes` (its code point in `code`), or
// 0 when it does not start with one: overlong forms, UTF-16 surrogates and code points beyond
// U+10FFFF are not valid.
size_t ValidSequence(std::string_view bytes, char32_t& code) {
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

QString DecodeFileName(std::string_view bytes) {
    QString name;
    name.reserve(qsizetype(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const size_t length = ValidSequence(bytes, code);
        if (length == 0) {
            name.append(QChar(char16_t(kEscapeBase + uint8_t(bytes.front()))));
            bytes.remove_prefix(1);
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            name.append(QChar(QChar::highSurrogate(code)));
            name.append(QChar(QChar::lowSurrogate(code)));
        } else {
            name.append(QChar(char16_t(code)));
        }
        bytes.remove_prefix(length);
    }
    return name;
}

QByteArray EncodeFileName(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;  // of the run of ordinary characters not yet encoded
    const auto flush = [&](qsizetype end) {
        bytes.append(QStringView(name).mid(start, end - start).toUtf8());
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        const bool paired = QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
                            QChar::isLowSurrogate(name.at(i + 1).unicode());
        if (paired) {
            ++i;
            continue;
        }
        // Only the escapes DecodeFileName makes (bytes 0x80 to 0xFF) stand for a byte.
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            flush(i);
            bytes.append(char(unit - kEscapeBase));
            start = i + 1;
        }
    }
    flush(name.size());
    return bytes;
}

}  // namespace io
