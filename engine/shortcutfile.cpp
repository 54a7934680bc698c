#include "engine/shortcutfile.h"

#include "platform/regularfile.h"

#include <QtEndian>

namespace appinstaller {

namespace {

// Far larger than any shortcut: a bigger file is not one.
constexpr qint64 kMaxSize = 64 * 1024;
constexpr quint32 kHeaderSize = 0x4C;
constexpr quint32 kHasIdList = 0x1;
constexpr quint32 kHasLinkInfo = 0x2;
constexpr quint32 kForceNoLinkInfo = 0x100;
constexpr quint32 kVolumeIdAndLocalBasePath = 0x1;

class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    {
    }

    bool has(qint64 offset, qint64 size) const { return offset >= 0 && size >= 0 && offset + size <= m_data.size(); }

    quint32 u32(qint64 offset) const
    {
        return has(offset, 4) ? qFromLittleEndian<quint32>(m_data.constData() + offset) : 0;
    }
    quint16 u16(qint64 offset) const
    {
        return has(offset, 2) ? qFromLittleEndian<quint16>(m_data.constData() + offset) : 0;
    }

    // A zero-terminated text at offset, before end; empty when unterminated.
    QString ansi(qint64 offset, qint64 end) const
    {
        for (qint64 i = offset; i >= 0 && i < end && i < m_data.size(); ++i) {
            if (m_data.at(int(i)) == 0)
                return QString::fromLocal8Bit(m_data.constData() + offset, int(i - offset));
        }
        return QString();
    }
    QString wide(qint64 offset, qint64 end) const
    {
        for (qint64 i = offset; i >= 0 && i + 1 < end && i + 1 < m_data.size(); i += 2) {
            if (u16(i) == 0) {
                QString text;
                for (qint64 j = offset; j < i; j += 2)
                    text.append(QChar(u16(j)));
                return text;
            }
        }
        return QString();
    }

private:
    const QByteArray &m_data;
};

} // namespace

QString ShortcutFile::target(const QString &path)
{
    // Anything but a regular file is no shortcut: a FIFO or a pipe would
    // block the run, and a link may lead anywhere.
    QByteArray data;
    if (!platform::readRegularFile(path, kMaxSize, data))
        return QString();
    const Reader r(data);
    if (r.u32(0) != kHeaderSize || !r.has(0, kHeaderSize))
        return QString();
    const quint32 flags = r.u32(0x14);
    qint64 at = kHeaderSize;
    if (flags & kHasIdList)
        at += 2 + r.u16(at);
    if (!(flags & kHasLinkInfo) || (flags & kForceNoLinkInfo))
        return QString();
    // The LinkInfo structure: its size, header size, flags and offsets.
    const qint64 size = r.u32(at);
    const quint32 header = r.u32(at + 4);
    if (!r.has(at, size) || header < 0x1C || header >= size || !(r.u32(at + 8) & kVolumeIdAndLocalBasePath))
        return QString();
    const qint64 end = at + size;
    // Newer writers add the same path as UTF-16; the 8-bit one is in the
    // code page of the system that wrote it.
    if (header >= 0x24)
        return r.wide(at + r.u32(at + 0x1C), end) + r.wide(at + r.u32(at + 0x20), end);
    return r.ansi(at + r.u32(at + 0x10), end) + r.ansi(at + r.u32(at + 0x18), end);
}

} // namespace appinstaller
