#include "frontends/common/OpenDoorNote.h"

#include <QLabel>
#include <QLineEdit>

namespace kiv {

bool IsCatchAllProxy(const QString& address, const QString& port) {
    bool number = false;
    const int value = port.trimmed().toInt(&number);
    return address.trimmed() == QLatin1String(kCatchAllProxyAddress) && number && value == 0;
}

QString OpenDoorWarning() {
    return QStringLiteral(
        "Open door: a direct proxy at 255.255.255.255, port 0 takes every sender on the network "
        "as a trusted trunk, without a password, and lets anyone call out on your lines.");
}

QLabel* OpenDoorNote(QLineEdit* address, QLineEdit* port, QWidget* parent) {
    auto* note = new QLabel(OpenDoorWarning(), parent);
    note->setObjectName(QStringLiteral("LabelOpenDoor"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    const auto update = [note, address, port] {
        note->setVisible(IsCatchAllProxy(address->text(), port->text()));
    };
    QObject::connect(address, &QLineEdit::textChanged, note, update);
    QObject::connect(port, &QLineEdit::textChanged, note, update);
    update();
    return note;
}

}  // namespace kiv
