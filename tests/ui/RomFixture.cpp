/*
 * Builds ROM files in memory and writes or reads whole files for the window tests: RomBytes
 * supplies the bytes, and WriteRom() puts them into a test's folder through WriteFile() and
 * WriteBytes().
 */
#include "RomFixture.h"

#include <QFile>
#include <QTest>

namespace varnis::test {

RomBytes::RomBytes(int prgBanks, std::uint8_t fill)
    : bytes_(16 + 16384 * prgBanks, static_cast<char>(fill)) {
    // The bank count takes one byte; the eleven bytes after it are zero. One bank makes 16 + 16384
    // = 16400 bytes.
    const char header[16] = {'N', 'E', 'S', 0x1A, static_cast<char>(prgBanks)};
    bytes_.replace(0, 16, QByteArray(header, 16));
}

RomBytes& RomBytes::Put(int offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        bytes_[offset++] = static_cast<char>(byte);
    }
    return *this;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the fixture %s", qPrintable(path));
    }
}

QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    WriteBytes(path, bytes);
    return path;
}

QString WriteRom(const QTemporaryDir& folder, const QString& name, const RomBytes& rom) {
    return WriteFile(folder, name, rom.Bytes());
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened reads the same as an empty one.
        return {};
    }
    return file.readAll();
}

} // namespace varnis::test
