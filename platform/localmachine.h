#pragma once

#include "platform/fileidentity.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace appinstaller {
namespace platform {

// Windows only: this machine as a share path may reach it, for telling a
// share of this machine from another machine's.
namespace LocalMachine {

// The names the system gives this machine: NetBIOS, DNS host name and fully
// qualified DNS name (what the environment's COMPUTERNAME says is the
// caller's to add).
QStringList names();

// The serial numbers of this machine's own volumes: every drive that is not
// a network one, and the volumes mounted without a drive letter.
QVector<quint64> volumeSerials();

// Which folder a share path reaches: its own, or the nearest one above it
// that is there, up to the share itself. An identity with volume 0 where
// none of them could be opened.
FileIdentity reachedBy(const QString &clean);

} // namespace LocalMachine

} // namespace platform
} // namespace appinstaller
