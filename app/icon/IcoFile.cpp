#include "IcoFile.h"

#include <QBuffer>

#include <cstdint>

namespace ostrid {

namespace {

// Sizes of the file's fixed parts, in bytes.
constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kBitmapHeaderSize = 40;

// Every number in the file is little-endian, whatever the machine's order.
void Put16(QByteArray &out, std::uint16_t value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void Put32(QByteArray &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

// A bitmap entry: the header (its height counts the colour rows and the mask
// rows), the colour rows and the mask rows, both bottom row first, each mask
// row padded to whole 32-bit words; a set mask bit marks a transparent pixel.
QByteArray BitmapEntry(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int maskRowBytes = (size + 31) / 32 * 4;
    QByteArray out;
    Put32(out, kBitmapHeaderSize);
    Put32(out, std::uint32_t(size));
    Put32(out, std::uint32_t(2 * size));
    Put16(out, 1);  // planes
    Put16(out, 32); // bits per pixel
    Put32(out, 0);  // uncompressed
    Put32(out, std::uint32_t(size * size * 4 + maskRowBytes * size));
    for (int field = 0; field < 4; ++field) // resolution and palette: unused
        Put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray mask(maskRowBytes, '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.append(mask);
    }
    return out;
}

QByteArray PngEntry(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return {};
    return out;
}

} // namespace

QByteArray EncodeIco(const std::vector<QImage> &images)
{
    if (images.empty() || images.size() > 0xffff)
        return {};
    std::vector<QByteArray> entries;
    for (const QImage &image : images) {
        if (image.isNull() || image.width() != image.height() || image.width() > 256)
            return {};
        entries.push_back(image.width() == 256 ? PngEntry(image) : BitmapEntry(image));
        if (entries.back().isEmpty())
            return {};
    }

    QByteArray out;
    Put16(out, 0); // reserved
    Put16(out, 1); // an icon, not a cursor
    Put16(out, std::uint16_t(images.size()));
    std::uint32_t offset = kDirectorySize + kEntrySize * std::uint32_t(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // A width or height of 256 is written as 0.
        out.append(char(size & 0xff));
        out.append(char(size & 0xff));
        out.append('\0'); // no palette
        out.append('\0'); // reserved
        Put16(out, 1);    // planes
        Put16(out, 32);   // bits per pixel
        Put32(out, std::uint32_t(entries[i].size()));
        Put32(out, offset);
        offset += std::uint32_t(entries[i].size());
    }
    for (const QByteArray &entry : entries)
        out.append(entry);
    return out;
}

} // namespace ostrid
