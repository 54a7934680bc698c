/*
 * Builds a Windows shortcut in memory, as a fixed-size header, an optional length-prefixed item
 * list, and a LinkInfo block that records the target path. The LinkInfo block places its volume
 * part, an 8-bit path and an empty suffix one after another, and then optionally a UTF-16 copy
 * with its own empty suffix. Offsets into the block are worked out from the sizes of the parts
 * that come before them, and are written into its header as little-endian 32-bit values.
 */
#include "shortcutwriter.h"

#include <QtEndian>

namespace {

// Writes value little-endian at a byte offset. The caller must have sized data to hold offset + 4.
void put(QByteArray &data, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, data.data() + offset);
}

} // namespace

QByteArray shortcutTo(const QString &target, bool wide, int idListSize)
{
    QByteArray header(0x4C, '\0');
    // The header's first field records its own 0x4C-byte length.
    put(header, 0, 0x4C);
    // HasLinkInfo, and HasLinkTargetIDList with a list.
    put(header, 0x14, 0x2 | (idListSize > 0 ? 0x1 : 0));
    QByteArray idList;
    if (idListSize > 0) {
        // Filled with 0x7f bytes after a 2-byte little-endian length. For example, idListSize 6
        // gives 8 bytes: 06 00 and six 7f.
        idList = QByteArray(2 + idListSize, '\x7f');
        qToLittleEndian<quint16>(quint16(idListSize), idList.data());
    }
    const QString &native = target;
    const QByteArray base = native.toLocal8Bit() + '\0';
    QByteArray volume(0x11, '\0');
    put(volume, 0, 0x11);
    put(volume, 12, 0x10);
    // The wide form adds two 32-bit offsets at 0x1C and 0x20, which is why its header is 8 bytes
    // longer.
    const quint32 headerSize = wide ? 0x24 : 0x1C;
    QByteArray info(int(headerSize), '\0');
    const quint32 volumeAt = headerSize;
    const quint32 baseAt = volumeAt + quint32(volume.size());
    // With target "C:\a" in the narrow form: volumeAt 28, baseAt 28 + 17 = 45, base is 5 bytes
    // with its terminator, so suffixAt is 50.
    const quint32 suffixAt = baseAt + quint32(base.size());
    // The extra '\0' after base is the suffix that suffixAt points to, an empty string.
    info += volume + base + '\0';
    if (wide) {
        const quint32 wideAt = quint32(info.size());
        // The UTF-16 path and its 2-byte terminator. For "C:\a" in the wide form, wideAt is 59 and
        // this adds 10 bytes.
        info += QByteArray(reinterpret_cast<const char *>(native.utf16()), native.size() * 2) + QByteArray(2, '\0');
        const quint32 wideSuffixAt = quint32(info.size());
        info += QByteArray(2, '\0');
        put(info, 0x1C, wideAt);
        put(info, 0x20, wideSuffixAt);
    }
    // The first field is the whole block's length, known only now, after every part has been
    // appended. For "C:\a" this is 51 narrow and 71 wide.
    put(info, 0, quint32(info.size()));
    put(info, 4, headerSize);
    put(info, 8, 1);
    put(info, 12, volumeAt);
    put(info, 16, baseAt);
    put(info, 24, suffixAt);
    return header + idList + info + QByteArray(4, '\0');
}
