#include "ui/meeting/OpeningComboBox.h"

void OpeningComboBox::showPopup()
{
    Q_EMIT opening();
    QComboBox::showPopup();
}
