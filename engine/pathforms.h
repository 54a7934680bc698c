#pragma once

#include <QString>
#include <QStringList>

namespace appinstaller {

// The forms of a path an install folder may be given in, judged on the text
// alone: nothing is opened. Both systems' rules are here, so that each can be
// tested on any machine; the guard applies the ones of the system it runs on.
namespace PathForms {

// Absolute on the file system: Qt also takes ":/..." for absolute, a path
// into its own resources, which names no folder on disk.
bool isAbsoluteOnDisk(const QString &path);

// A cleaned path that still climbs above the root ("/../x").
bool climbsAboveRoot(const QString &clean);

// A path with a ".." step: an installer records the folder it made, never
// a way up from another one ("Programs/Other/.." names the folder that
// holds both products).
bool hasUpStep(const QString &path);

// Windows: only "C:/..." and "//server/share/..." are taken. "/x" and "C:x"
// depend on the current drive and folder, "\\?\..." and "\\.\..." reach the
// file system past the names Windows would check, a colon past the drive
// names a stream of a file, an administrative share ("\\host\C$") is a
// whole drive under another name, and Windows drops dots and blanks at the
// end of a name ("C:/Windows." opens "C:/Windows").
bool isWindowsFormInvalid(const QString &path);

// Windows: absolute whatever the current drive and folder ("C:/..." or
// "//server/..."), either separator.
bool isWindowsAbsolute(const QString &path);

// Windows: a path cleaned as Windows cleans one, on any system: '/'
// separators, no "." or "..", a share's leading "//" kept.
QString cleanedWindowsPath(const QString &path);

// Windows: the server of a share path ("//server/share/..."), empty for
// any other path.
QString shareServer(const QString &clean);

// Windows: a server name that may be this machine's without being one of its
// names: an IP address in any spelling ("127.1", "2130706433", "0x7f.1",
// "::1", "0--1.ipv6-literal.net"), a WebDAV form ("host@SSL@443"), a name
// with an empty label ("host.local."), or a name that compatibility forms
// turn into one of those (full-width digits and dots).
bool isAddressLikeServer(const QString &server);

// Windows: a share that may reach this very machine's folders past the rules
// that place them: a server that is address-like, "localhost" or one of
// machineNames (fully qualified or not, any letter case), or a WebDAV share
// ("DavWWWRoot"). Named servers of other machines are left to what the
// share reaches on disk.
bool isLoopbackShare(const QString &clean, const QStringList &machineNames);

} // namespace PathForms

} // namespace appinstaller
