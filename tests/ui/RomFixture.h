#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <initializer_list>

namespace varnis::test {

// A synthetic .nes file built up in memory: an iNES header announcing the
// given number of PRG banks, the banks filled with one byte value, and
// bytes placed at chosen file offsets.
class RomBytes final {
public:
    explicit RomBytes(int prgBanks, std::uint8_t fill = 0xFF);

    RomBytes& Put(int offset, std::initializer_list<std::uint8_t> bytes);
    [[nodiscard]] const QByteArray& Bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Writes the bytes as the whole file at path; a fixture that cannot be
// written ends the test program.
void WriteBytes(const QString& path, const QByteArray& bytes);
// Writes the file into folder and returns its full path.
QString WriteFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes);
QString WriteRom(const QTemporaryDir& folder, const QString& name, const RomBytes& rom);
// The file's bytes, to compare before and after a swap.
[[nodiscard]] QByteArray ReadFile(const QString& path);

} // namespace varnis::test
