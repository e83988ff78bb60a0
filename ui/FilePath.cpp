/*
 * Carries file names between raw bytes and QString without loss, and does small path work on the
 * text. BytesOfPath undoes PathFromBytes, so the two must change together: the surrogates one
 * writes are those the other reads.
 */
#include "FilePath.h"

#include "search/rom/Utf8Text.h"

#include <QDir>
#include <QFileInfo>

namespace varnis::ui {

QString PathFromBytes(std::string_view bytes) {
    QString path;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto character = Utf8CharacterAt(bytes, at);
        if (!character) {
            // Byte 0xE9 becomes U+DCE9, and BytesOfPath subtracts 0xDC00 to get 0xE9 back. Only
            // one byte is used up, so decoding resumes at the next.
            path += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        const auto point = static_cast<char32_t>(character->point);
        path += QString::fromUcs4(&point, 1);
        at += character->length;
    }
    return path;
}

std::string BytesOfPath(const QString& path) {
    std::string bytes;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        // A lone low surrogate from PathFromBytes: the byte it holds.
        const bool paired = i > 0 && path[i - 1].isHighSurrogate();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !paired) {
            bytes += static_cast<char>(unit - 0xDC00);
            continue;
        }
        // A surrogate pair is converted whole, since neither half encodes a character alone.
        const qsizetype length =
            path[i].isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        bytes += path.mid(i, length).toUtf8().toStdString();
        i += length - 1;
    }
    return bytes;
}

QString AbsolutePath(const QString& path) {
    return QDir::cleanPath(
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

QString FileNamePart(const QString& path) {
    return QFileInfo(path).fileName();
}

} // namespace varnis::ui
