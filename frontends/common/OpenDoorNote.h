// The catch-all direct proxy as an open door: a direct proxy at the address
// 255.255.255.255 with port 0 matches every sender, so anyone on the network
// is taken as a trusted trunk, never asked for a password, and can call out
// on the lines. The engine allows it; the Direct Proxy pages of the programs
// show a warning while the form holds that address and port, whether the
// operator is typing them or a stored proxy of that kind is shown.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace kiv {

inline constexpr char kCatchAllProxyAddress[] = "255.255.255.255";

// Whether an address and port (as typed) make the catch-all proxy.
bool IsCatchAllProxy(const QString& address, const QString& port);

// The warning's text.
QString OpenDoorWarning();

// A warning label (object name "LabelOpenDoor") that is shown while the two
// edits hold the catch-all address and port, and hidden otherwise.
QLabel* OpenDoorNote(QLineEdit* address, QLineEdit* port, QWidget* parent);

}  // namespace kiv
